// What the windows show around their pictures: viewers that fit the screen and follow the
// window's size, a list's totals in their own line, boxes wide enough for their titles, a
// histogram that says when it is partial, finds marked where they are, and overview marks in
// the channel they concern.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>

#include "app/mainwindow.h"
#include "histogram/histogramwindow.h"
#include "platform/dialogs.h"
#include "platform/paintbox.h"
#include "platform/ui.h"
#include "tests/support/guifixture.h"
#include "viewers/cliplist.h"
#include "viewers/comparisonviewer.h"
#include "viewers/differencelist.h"
#include "viewers/pagedraw.h"
#include "viewers/waveformviewer.h"

namespace {

using wavgen::TStereoFrame;
using Frames = std::vector<TStereoFrame>;

Frames music(ondulo::FrameIndex frames, std::uint32_t seed = 4) {
    wavgen::MusicOptions o;
    o.frames = frames;
    o.seed = seed;
    return wavgen::music(o);
}

class WindowFit : public WindowsTest {
protected:
    static int pixels(platform::PaintBox* image, int x, QRgb colour) {
        int n = 0;
        for (int y = 0; y < image->image().height(); ++y) n += image->image().pixel(x, y) == colour;
        return n;
    }
    // The page as both viewers lay it out in their window: the scroll box to the window's
    // right edge and the status line short of its bottom, each image half of what the box
    // holds above the ruler.
    template <typename Viewer>
    static void expectpagefits(const Viewer* v) {
        EXPECT_EQ(v->ScrollBox1->x() + v->ScrollBox1->width(), v->width());
        EXPECT_EQ(v->ScrollBox1->height(), v->height() - 10 - viewers::statuslineheight());  // the status line under it
        EXPECT_EQ(v->Image1->height(), (v->ScrollBox1->viewport()->height() - v->template findChild<QWidget*>("Ruler")->height()) / 2 - 3);  // the ruler under them
        EXPECT_EQ(v->Image2->y(), v->Image1->height() + 6);
        EXPECT_EQ(v->Image2->height(), v->Image1->height());
    }
};

TEST_F(WindowFit, viewersLayTheirPageOutAgainWhenTheWindowIsResized) {
    const Frames m = music(60000);
    openfile(write("a.wav", m));
    for (const QSize size : {QSize(900, 700), QSize(700, 420), QSize(1200, 800)}) {
        run(mainwindow()->Oscilloscoop1, [&](QDialog*) {
            waveformviewer()->resize(size);
            QTest::qWait(20);
            EXPECT_EQ(waveformviewer()->size(), size);
            expectpagefits(waveformviewer());
            // The page is drawn for the new height: its centre line lies in the middle.
            waveformviewer()->FormPaint();
            const int h = waveformviewer()->Image1->height();
            EXPECT_GT(pixels(waveformviewer()->Image1, 0, qRgb(0, 0, 0)), 0);
            EXPECT_EQ(waveformviewer()->Image1->image().height(), h);
        });
    }
    dialogs.files.push_back(QString::fromStdString(write("b.wav", m)));
    run(mainwindow()->Compare2, [&](QDialog*) {
        comparisonviewer()->resize(800, 500);
        QTest::qWait(20);
        expectpagefits(comparisonviewer());
    });
}

TEST_F(WindowFit, aViewerShownBeforeItHasAFrameTakesTheFrameOfAWindowShownEarlier) {
    const QRect area = mainwindow()->screen()->availableGeometry();
    openfile(write("a.wav", music(60000)));
    const QMargins frame = platform::framemargins(mainwindow());
    run(mainwindow()->Oscilloscoop1, [&](QDialog*) {
        // Whatever frame the window system gives: the whole window within the screen.
        EXPECT_TRUE(area.contains(waveformviewer()->frameGeometry())) << waveformviewer()->frameGeometry().height();
        EXPECT_EQ(waveformviewer()->frameGeometry().size(), area.size());
        EXPECT_EQ(platform::framemargins(waveformviewer()), frame);
    });
}

// Every place the totals line takes, while the scan runs too, with the buttons' top then.
class SizesSeen : public QObject {
public:
    SizesSeen(QWidget* watched, QWidget* below) : watched_(watched), below_(below) { watched->installEventFilter(this); }
    std::vector<std::pair<QRect, int>> seen;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == watched_ && event->type() == QEvent::Resize)
            seen.emplace_back(watched_->geometry(), below_->geometry().top());
        return false;
    }

private:
    QWidget* watched_;
    QWidget* below_;
};

TEST_F(WindowFit, theTotalsOfAListKeepALineOfTheirOwnAboveTheButtons) {
    wavgen::MusicOptions o;
    o.frames = 441000;
    o.seed = 5;
    o.loudness = 1.3;
    o.clipat = 30000;
    openfile(write("clipped.wav", wavgen::music(o)));
    SizesSeen totals(cliplist()->Totals, cliplist()->ButtonView);
    run(mainwindow()->ClipList1, [&](QDialog*) {
        for (const int width : {900, 500}) {
            cliplist()->resize(width, 500);
            QTest::qWait(20);
            const QRect shown = cliplist()->Totals->geometry();
            EXPECT_GT(shown.top(), cliplist()->Table->geometry().bottom()) << width;
            EXPECT_LE(shown.right(), cliplist()->width()) << width;
            // Every line of the text in sight.
            EXPECT_GE(shown.height(), cliplist()->Totals->heightForWidth(shown.width())) << width;
        }
    });
    ASSERT_FALSE(totals.seen.empty());
    for (const auto& [r, buttonstop] : totals.seen) {
        EXPECT_LT(r.bottom(), buttonstop) << r.height();
        EXPECT_GT(r.width(), cliplist()->width() / 2) << r.width();
    }
}

TEST_F(WindowFit, aListShowsWhollyOnAScreenSmallerThanItsDesignSize) {
    const QRect area = mainwindow()->screen()->availableGeometry();
    openfile(write("a.wav", music(50000)));
    run(mainwindow()->ClipList1, [&](QDialog*) {
        EXPECT_TRUE(area.contains(cliplist()->frameGeometry())) << area.width() << "x" << area.height();
        EXPECT_LT(cliplist()->Totals->geometry().bottom(), cliplist()->height());
        EXPECT_LT(cliplist()->ButtonStop->geometry().right(), cliplist()->width());
    });
}

TEST_F(WindowFit, messageBoxesAreWideEnoughForTheirTitleBesideATitleBarsButtons) {
    for (const QString& caption : {QStringLiteral("Result Search"), QStringLiteral("Not the same length"),
                                   QStringLiteral("Unable to compare wav file")}) {
        std::unique_ptr<QMessageBox> box(platform::makemessagebox(QStringLiteral("No"), caption, nullptr));
        box->show();
        QTest::qWait(10);
        QFont bold = box->font();
        bold.setBold(true);
        EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance(caption) + platform::scaled(100))
            << caption.toStdString();
    }
}

TEST_F(WindowFit, aHistogramOfAStoppedPassSaysItIsPartialInItsTitle) {
    const auto path = write("long.wav", Frames(10000, {7, 7}));
    openfile(path);
    QTimer::singleShot(0, [] { mainwindow()->Button1->click(); });
    QString title;
    run(mainwindow()->Histogram1, [&](QDialog*) { title = histogramwindow()->windowTitle(); });
    // The frames counted are the frames at level 7: the file has nothing else.
    EXPECT_EQ(title, "Histogram (partial: stopped at " +
                         QString::fromStdString(ondulo::secondstext(histogramwindow()->track()->left()[32768 + 7])) + " s)");
    EXPECT_LT(histogramwindow()->track()->left()[32768 + 7], 10000);
    // A whole pass says nothing more.
    openfile(path);
    run(mainwindow()->Histogram1, [&](QDialog*) { title = histogramwindow()->windowTitle(); });
    EXPECT_EQ(title, "Histogram");
}

TEST_F(WindowFit, aFindIsMarkedAtItsColumnAndTheComparisonTellsItsSamples) {
    const QRgb mark = viewers::findmarkcolour().rgb();
    // A difference of 3 units on loud music: less than a pixel at the page's scale.
    const Frames a = music(100000);
    Frames b = a;
    b[50000].left = static_cast<ondulo::SampleValue>(a[50000].left - 3);
    openfile(write("a.wav", a));
    dialogs.files.push_back(QString::fromStdString(write("b.wav", b)));
    QString told;
    int markedcolumns = 0, markat150 = 0;
    ondulo::PageStart page = -1;
    run(mainwindow()->Compare2, [&](QDialog*) {
        comparisonviewer()->Button1Click();  // Search Difference
        comparisonviewer()->FormPaint();
        page = comparisonviewer()->pagestart;
        told = comparisonviewer()->FindLabel->text();
        markat150 = pixels(comparisonviewer()->Image1, 150, mark);
        for (int x = 0; x < comparisonviewer()->Image1->width(); ++x) markedcolumns += pixels(comparisonviewer()->Image2, x, mark) > 0;
        // A page turn drops the mark.
        comparisonviewer()->Button4Click();
        comparisonviewer()->FormPaint();
        EXPECT_EQ(pixels(comparisonviewer()->Image1, 150, mark), 0);
        EXPECT_EQ(comparisonviewer()->FindLabel->text(), "");
    });
    EXPECT_EQ(page, 50000 - 150);
    EXPECT_GT(markat150, comparisonviewer()->Image1->height() / 2);  // the line, where no trace lies over it
    EXPECT_EQ(markedcolumns, 1);
    EXPECT_EQ(told, QStringLiteral("Difference at\n%1 s:\nL %2, %3: 3\nR %4, %4: 0")
                        .arg(QString::fromStdString(ondulo::secondstext(50000)))
                        .arg(a[50000].left)
                        .arg(b[50000].left)
                        .arg(a[50000].right));

    // A clip find at x = 100.
    wavgen::MusicOptions o;
    o.frames = 100000;
    o.seed = 5;
    o.loudness = 1.3;
    o.clipat = 30000;
    openfile(write("c.wav", wavgen::music(o)));
    int markat100 = 0, redat100 = 0;
    markedcolumns = 0;
    run(mainwindow()->Oscilloscoop1, [&](QDialog*) {
        waveformviewer()->Button4Click();  // a page on: the search starts after it
        waveformviewer()->Button1Click();
        waveformviewer()->FormPaint();
        markat100 = pixels(waveformviewer()->Image1, 100, mark) + pixels(waveformviewer()->Image2, 100, mark);
        redat100 = pixels(waveformviewer()->Image1, 100, qRgb(255, 0, 0)) + pixels(waveformviewer()->Image2, 100, qRgb(255, 0, 0));
        for (int x = 0; x < waveformviewer()->Image1->width(); ++x) markedcolumns += pixels(waveformviewer()->Image1, x, mark) > 0;
    });
    EXPECT_GT(markat100, waveformviewer()->Image1->height() / 2);
    EXPECT_GT(redat100, 0);  // the clipped sample of the find, drawn over the mark
    EXPECT_EQ(markedcolumns, 1);
}

TEST_F(WindowFit, theStripMarksARunInItsChannelAndTheSelectionLeavesItsTicksInSight) {
    // Quiet sound with clipped runs in the left channel only in one stretch, and in the right
    // channel only in another.
    const ondulo::FrameIndex n = 300000;
    Frames f(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < f.size(); ++k)
        f[k] = {static_cast<ondulo::SampleValue>(k % 200), static_cast<ondulo::SampleValue>(-static_cast<int>(k % 150))};
    for (std::size_t run = 100000; run < 110000; run += 200)
        for (std::size_t k = run; k < run + 6; ++k) f[k].left = 32767;
    for (std::size_t run = 200000; run < 210000; run += 200)
        for (std::size_t k = run; k < run + 6; ++k) f[k].right = -32768;
    openfile(write("runs.wav", f));
    run(mainwindow()->ClipList1, [&](QDialog*) {
        ASSERT_EQ(cliplist()->list().runs.size(), 100u);
        cliplist()->Table->selectRow(0);
        const QImage strip = cliplist()->Strip->grab().toImage();
        const std::vector<ondulo::StripColumn>& columns = cliplist()->Strip->columns();
        const int width = static_cast<int>(columns.size()), half = strip.height() / 2;
        ASSERT_EQ(strip.width(), width);
        const QRgb red = qRgb(255, 0, 0);
        int leftonly = 0, rightonly = 0;
        for (int x = 0; x < width; ++x) {
            // The pixel's frames, as in the overview; a plain loop over them.
            const ondulo::FrameIndex C = ondulo::kOverviewColumns;
            const ondulo::FrameIndex c0 = x * C / width, c1 = std::max((x + 1) * C / width, c0 + 1);
            bool left = false, right = false;
            for (ondulo::FrameIndex k = c0 * n / C; k < c1 * n / C; ++k) {
                left = left || f[static_cast<std::size_t>(k)].left == 32767;
                right = right || f[static_cast<std::size_t>(k)].right == -32768;
            }
            const ondulo::StripColumn& c = columns[static_cast<std::size_t>(x)];
            EXPECT_EQ(c.markedleft, left) << x;
            EXPECT_EQ(c.markedright, right) << x;
            EXPECT_EQ(c.marked, left || right) << x;
            leftonly += left && !right;
            rightonly += right && !left;
            // The tick of each marked channel at its edge (inside the focus frame), the
            // selection's column included; none at the other's.
            EXPECT_EQ(strip.pixel(x, 3) == red, left) << x;
            EXPECT_EQ(strip.pixel(x, strip.height() - 4) == red, right) << x;
            // No red in the half of a channel that has no run there.
            int redinright = 0;
            for (int y = half + 1; y < strip.height(); ++y) redinright += strip.pixel(x, y) == red;
            if (!right) {
                EXPECT_EQ(redinright, 0) << x;
            }
        }
        EXPECT_GT(leftonly, 0);
        EXPECT_GT(rightonly, 0);
    });
}

}  // namespace
