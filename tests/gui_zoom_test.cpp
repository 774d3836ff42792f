/*
 * Drives the waveform and comparison windows at several zooms and checks page starts, drawn pixels
 * and read-out text against values worked out here from the generated frames. The fixture writes
 * those frames to WAV files, opens them and triggers the menu command that shows the window. A
 * test's checks run as a callback from dialogs.onmodal, while the window is up. Inside it, a new
 * zoom or page is followed by FormPaint before pixels are read, because the images hold what was
 * last painted. Two plain tests at the end need no fixture: ruler steps and the About text.
 */
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "app/about.h"
#include "app/mainwindow.h"
#include "platform/paintbox.h"
#include "tests/support/guifixture.h"
#include "viewers/comparisonviewer.h"
#include "viewers/waveformviewer.h"

namespace {

using wavgen::TStereoFrame;
using Frames = std::vector<TStereoFrame>;

Frames music(std::int64_t frames, std::uint32_t seed = 7) {
    wavgen::MusicOptions options;
    options.frames = frames;
    options.seed = seed;
    return wavgen::music(options);
}

// The lookup goes by object name, so renaming the label in the window makes this return null.
QLabel* readout(QWidget* v) { return v->findChild<QLabel*>("Readout"); }

// The mouse moved over point (x, y) of an image, as the window system reports it to the
// window, the point scrolled into view first.
void hover(QWidget* image, int x, int y) {
    QWidget* window = image->window();
    // Scrolling comes first because mapTo depends on where the scroll box has put the image;
    // mapped earlier, the point would be off by the scrolled distance.
    window->findChild<QScrollArea*>("ScrollBox1")->ensureVisible(image->x() + x, image->y() + y, 20, 20);
    QTest::mouseMove(window->windowHandle(), image->mapTo(window, QPoint(x, y)));
}
QPushButton* zoombutton(QWidget* v, const char* name) { return v->findChild<QPushButton*>(name); }

// Ctrl+wheel over the scroll box's view at its left edge, one notch (in when `in`).
void ctrlwheel(QScrollArea* box, bool in) {
    const QPointF at(1, 1);
    // Qt counts wheel turns in eighths of a degree, so 120 is the 15 degrees of one usual notch.
    QWheelEvent wheel(at, box->viewport()->mapToGlobal(at), QPoint(), QPoint(0, in ? 120 : -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers at once, so the caller can check the zoom on its next line.
    QApplication::sendEvent(box->viewport(), &wheel);
}

// The rows of column x that are neither white nor the grey that joins two columns' bars:
// first and last, and whether one is red.
struct Column {
    // Both stay -1 when the column holds nothing but white and the joining grey.
    int top = -1, bottom = -1;
    bool red = false;
};
Column columnof(const QImage& img, int x) {
    Column c;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb p = img.pixel(x, y);
        if (p == qRgb(255, 255, 255) || p == viewers::joincolour().rgb()) continue;
        // Rows are scanned downwards, so top keeps the first match while bottom is overwritten
        // until the last. A gap between them goes unnoticed.
        if (c.top < 0) c.top = y;
        c.bottom = y;
        c.red = c.red || p == qRgb(255, 0, 0);
    }
    return c;
}

class Zoom : public WindowsTest {
protected:
    void viewwave(const Frames& frames, std::function<void()> inside) {
        const auto path = dir.file("wave.wav");
        wavgen::writecdwav(path, frames);
        openfile(path);
        // Set before the trigger, since the command brings up the window from which the callback
        // is called.
        dialogs.onmodal = [inside](QDialog*) { inside(); };
        mainwindow()->Oscilloscoop1->trigger();
    }
    void viewpair(const Frames& a, const Frames& b, std::function<void()> inside) {
        wavgen::writecdwav(dir.file("a.wav"), a);
        wavgen::writecdwav(dir.file("b.wav"), b);
        openfile(dir.file("a.wav"));
        dialogs.files.push_back(QString::fromStdString(dir.file("b.wav")));
        // Cancel leaves the pair not lined up, so frame k of one file is compared with frame k of
        // the other.
        dialogs.answers = {platform::Answer::Cancel};
        dialogs.onmodal = [inside](QDialog*) { inside(); };
        mainwindow()->Compare2->trigger();
    }
};

TEST_F(Zoom, keysAndCtrlWheelStepTheZoomAndAColumnSpansItsFramesRedWhereOneClips) {
    Frames frames = music(300'000);
    const std::size_t clipped = 123'457;
    frames[clipped].left = 32000;
    // Proves that the callback ran; otherwise a window that never opened would skip every check
    // and the test would still pass.
    bool ran = false;
    viewwave(frames, [&] {
        ran = true;
        auto* v = mainwindow()->waveformviewer();
        // The limits are set by hand so that the planted sample of 32000 lies above the upper one.
        v->minclip = -30000;
        v->maxclip = 30000;
        EXPECT_EQ(v->zoom(), 1);
        zoombutton(v, "ZoomIn")->click();  // in as far as it goes
        EXPECT_EQ(v->zoom(), 1);
        QTest::keyClick(v->ScrollBox1, Qt::Key_Minus);
        EXPECT_EQ(v->zoom(), 2);
        QTest::keyClick(v->ScrollBox1, Qt::Key_Minus);
        EXPECT_EQ(v->zoom(), 4);
        QTest::keyClick(v->ScrollBox1, Qt::Key_Plus);
        EXPECT_EQ(v->zoom(), 2);
        ctrlwheel(v->ScrollBox1, false);
        EXPECT_EQ(v->zoom(), 4);
        ctrlwheel(v->ScrollBox1, true);
        EXPECT_EQ(v->zoom(), 2);
        // Typed into the start field, + and - are text.
        QTest::keyClick(v->Edit1, Qt::Key_Minus);
        EXPECT_EQ(v->zoom(), 2);

        const int W = v->Image1->width();
        for (const ondulo::FramesPerColumn Z : {std::int64_t{2}, std::int64_t{64}, ondulo::wholefilezoom(300'000, W)}) {
            v->setzoom(Z, 0);
            v->FormPaint();
            // Read back after the paint, so the expected columns follow the page that was really
            // drawn.
            const ondulo::FrameIndex first = v->pagestart;
            // The plain loop: every column's frames, and the page's peak for its scale.
            std::vector<std::array<int, 4>> ranges;
            int peak = 1;
            for (int x = 0; x < W; ++x) {
                // Lowest and highest left, then lowest and highest right. Each pair starts
                // reversed, so the first frame replaces both ends.
                std::array<int, 4> r{32767, -32768, 32767, -32768};
                // Column x covers Z frames from first + x * Z, the end excluded; the bound on the
                // file length cuts short a last column that is only partly filled.
                for (ondulo::FrameIndex k = first + x * Z; k < first + (x + 1) * Z && k < 300'000; ++k) {
                    const TStereoFrame& f = frames[static_cast<std::size_t>(k)];
                    r = {std::min<int>(r[0], f.left), std::max<int>(r[1], f.left), std::min<int>(r[2], f.right),
                         std::max<int>(r[3], f.right)};
                }
                for (int s : r) peak = std::max(peak, std::abs(s));
                ranges.push_back(r);
            }
            const ondulo::PageScale scale(v->Image1->height(), ondulo::amplification(peak));
            EXPECT_EQ(v->Label3->text(), QString::number(ondulo::amplification(peak))) << Z;
            // Whole division gives the column holding the frame: with the page at 0 and zoom 64,
            // 123457 / 64 is column 1929. A result of W or more means that no column on this page
            // may be red.
            const int redcolumn = static_cast<int>((static_cast<ondulo::FrameIndex>(clipped) - first) / Z);
            for (int x = 0; x < W; ++x) {
                if (first + x * Z >= 300'000) {
                    EXPECT_EQ(columnof(v->Image1->image(), x).top, scale.centre()) << Z << " " << x;  // only the line
                    continue;
                }
                const auto& r = ranges[static_cast<std::size_t>(x)];
                const Column left = columnof(v->Image1->image(), x), right = columnof(v->Image2->image(), x);
                // The bar always takes in the centre line. When all samples of a column are above
                // zero it still reaches down to the centre, and when all are below it reaches up
                // to it.
                ASSERT_EQ(left.top, std::min(scale.y(r[1]), scale.centre())) << Z << " " << x;
                ASSERT_EQ(left.bottom, std::max(scale.y(r[0]), scale.centre())) << Z << " " << x;
                ASSERT_EQ(right.top, std::min(scale.y(r[3]), scale.centre())) << Z << " " << x;
                ASSERT_EQ(right.bottom, std::max(scale.y(r[2]), scale.centre())) << Z << " " << x;
                ASSERT_EQ(left.red, x == redcolumn) << Z << " " << x;
                ASSERT_FALSE(right.red) << Z << " " << x;
            }
        }
        zoombutton(v, "ZoomOut")->click();  // the whole file is in view: out as far as it goes
        EXPECT_EQ(v->zoom(), ondulo::wholefilezoom(300'000, W));
        EXPECT_EQ(v->findChild<QLabel*>("ZoomLabel")->text(),
                  QStringLiteral("%1 frames per pixel").arg(ondulo::wholefilezoom(300'000, W)));
        zoombutton(v, "ZoomIn")->click();
        // Only a smaller zoom is asked for, as the step down from the whole-file zoom depends on
        // the image width.
        EXPECT_LT(v->zoom(), ondulo::wholefilezoom(300'000, W));
    });
    EXPECT_TRUE(ran);
}

TEST_F(Zoom, pagesTurnByTheZoomedPageAndAFindZoomsBackInToShowIt) {
    Frames frames(600'000, TStereoFrame{0, 0});
    // Ten loud left samples in silence give the search a single place to find.
    for (std::size_t k = 400'000; k < 400'010; ++k) frames[k] = {32767, 0};
    viewwave(frames, [&] {
        auto* v = mainwindow()->waveformviewer();
        v->minclip = -30000;
        v->maxclip = 30000;
        const int W = v->Image1->width();
        v->setzoom(8, 0);
        v->FormPaint();
        v->Button4->click();
        v->FormPaint();
        // One page is W columns of 8 frames, so the step grows with the zoom.
        EXPECT_EQ(v->pagestart, 8 * W);
        v->Button5->click();
        v->FormPaint();
        EXPECT_EQ(v->pagestart, 0);
        v->Edit1->setText("2");
        v->Button3->click();  // Goto keeps the zoom
        v->FormPaint();
        // Two seconds at 44100 frames per second, which is also a whole number of columns: 88200 /
        // 8 = 11025.
        EXPECT_EQ(v->pagestart, 88200);
        EXPECT_EQ(v->zoom(), 8);
        EXPECT_EQ(v->Edit1->text(), "2");

        v->Button1->click();
        EXPECT_EQ(v->zoom(), 1);
        // The find leaves 100 frames before the clip: the page starts at 399900, so at zoom 1
        // frame 400000 is in column 100, the one tested for red below.
        EXPECT_EQ(v->pagestart, 400'000 - 100);
        v->FormPaint();
        EXPECT_TRUE(columnof(v->Image1->image(), 100).red);
    });
}

TEST_F(Zoom, theReadOutTellsTheTimeTheFrameAndTheSamplesUnderTheMouse) {
    Frames frames = music(50'000);
    viewwave(frames, [&] {
        auto* v = mainwindow()->waveformviewer();
        v->FormPaint();
        struct Case {
            QWidget* image;
            int x;
        };
        // At zoom 1 with the page at the start of the file, the column number is also the frame
        // number.
        for (const Case& c : {Case{v->Image1, 0}, Case{v->Image1, 441}, Case{v->Image2, 1000}}) {
            hover(c.image, c.x, 5);
            const TStereoFrame& f = frames[static_cast<std::size_t>(c.x)];
            EXPECT_EQ(readout(v)->text(), QStringLiteral("%1 s   frame %2   L %3   R %4")
                                               .arg(QString::number(c.x / 44100.0, 'f', 4))
                                               .arg(c.x)
                                               .arg(f.left)
                                               .arg(f.right));
        }
        // Spells out the last case as fixed text, independent of the formatting above: 1000 /
        // 44100 rounds to 0.0227.
        EXPECT_TRUE(readout(v)->text().startsWith("0.0227 s   frame 1000   L "));
        v->setzoom(4, 0);
        v->FormPaint();
        hover(v->Image1, 10, 5);
        int lmin = 32767, lmax = -32768, rmin = 32767, rmax = -32768;
        // Column 10 at zoom 4 covers frames 40 to 43, and the time shown is that of the first: 40
        // / 44100 rounds to 0.0009.
        for (std::size_t k = 40; k < 44; ++k) {
            lmin = std::min<int>(lmin, frames[k].left);
            lmax = std::max<int>(lmax, frames[k].left);
            rmin = std::min<int>(rmin, frames[k].right);
            rmax = std::max<int>(rmax, frames[k].right);
        }
        EXPECT_EQ(readout(v)->text(),
                  QStringLiteral("0.0009 s   frames 40 to 43   L %1 to %2   R %3 to %4").arg(lmin).arg(lmax).arg(rmin).arg(rmax));
    });
}

TEST_F(Zoom, aComparisonColumnHoldingADifferingFrameIsRedAndTheReadOutTellsBothFiles) {
    const Frames a = music(100'000);
    Frames b = a;
    // The read-out gives first minus second, so adding 3 to the second file's sample must show as
    // -3.
    b[70'000].left = static_cast<std::int16_t>(b[70'000].left + 3);
    viewpair(a, b, [&] {
        auto* v = mainwindow()->comparisonviewer();
        const int W = v->Image1->width();
        // The second page shows the whole file; on the first the difference lies after the page.
        for (const ondulo::FramesPerColumn Z : {std::int64_t{64}, std::int64_t{16}}) {
            v->pagestart = 0;
            v->setzoom(Z, 0);
            v->FormPaint();
            const int x = static_cast<int>((70'000 - v->pagestart) / Z);
            for (int c = 0; c < W; ++c) {
                ASSERT_EQ(columnof(v->Image1->image(), c).red, c == x) << Z << " " << c;
                // Both images turn red in that column, though only a left sample differs.
                ASSERT_EQ(columnof(v->Image2->image(), c).red, c == x) << Z << " " << c;
            }
            hover(v->Image2, x, 5);
            EXPECT_TRUE(readout(v)->text().endsWith("   differ")) << readout(v)->text().toStdString();
        }
        v->Button1->click();  // the search zooms back in to the difference
        EXPECT_EQ(v->zoom(), 1);
        // The comparison leaves 150 frames before its find, hence the hover over column 150 below.
        EXPECT_EQ(v->pagestart, 70'000 - 150);
        v->FormPaint();
        hover(v->Image1, 150, 5);
        // The marker %3 stands twice because the right samples are equal; one arg call fills both
        // places.
        EXPECT_EQ(readout(v)->text(), QStringLiteral("1.5873 s   frame 70000   L %1 / %2 (-3)   R %3 / %3 (0)")
                                          .arg(a[70'000].left)
                                          .arg(b[70'000].left)
                                          .arg(a[70'000].right));
    });
}

TEST(TimeRuler, labelledTicksStayAtLeastAHundredPixelsApart) {
    struct Case {
        ondulo::FramesPerColumn zoom;
        double step;
    };
    // A step's width is step * 44100 / zoom pixels. At zoom 1, 0.005 s gives 220.5 while 0.002 s
    // would give only 88.2; at zoom 441 one second gives exactly 100, which is still enough.
    for (const Case& c : {Case{1, 0.005}, Case{8, 0.02}, Case{64, 0.2}, Case{441, 1}, Case{4096, 10}, Case{10'000, 30}})
        EXPECT_DOUBLE_EQ(viewers::TimeRuler::labelstep(c.zoom), c.step) << c.zoom;
}

TEST(About, showsTheVersionTheBuildWasMadeAs) {
    TAboutform about;
    EXPECT_EQ(about.Version->text(), QStringLiteral("Version ") + QStringLiteral(ONDULO_VERSION));
}

}  // namespace
