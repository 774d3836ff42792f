/*
 * Drives the Compare files command from the main window through scripted dialogs and checks the
 * viewer that it shows. Test audio is generated, written to wav or FLAC files and opened; a
 * callback then runs while the viewer is modal, because its streams exist only while it is shown.
 * The callbacks turn pages, start searches and read the painted images back pixel by pixel. Events
 * that must happen in the middle of a search are queued with a zero timer first, as the search
 * runs inside the button's click and handles events on its way.
 */
#include <cmath>
#include <filesystem>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>

#include "app/mainwindow.h"
#include "platform/paintbox.h"
#include "platform/ui.h"
#include "tests/support/guifixture.h"
#include "viewers/comparisonviewer.h"

namespace {

using platform::Answer;
using wavgen::TStereoFrame;
using Frames = std::vector<TStereoFrame>;

Frames music(std::int64_t frames, std::uint32_t seed = 4) {
    wavgen::MusicOptions options;
    options.frames = frames;
    options.seed = seed;
    return wavgen::music(options);
}

// Takes `a` by value, so the caller's frames stay as they were. Putting 4410 silent frames before
// m gives a file whose sound starts 4410 frames, or 0.1 s, later.
Frames joined(Frames a, const Frames& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Fixture for the viewer tests. Dialog answers are queued before the command is triggered, since
// the trigger returns only after the viewer has closed again.
class CompareViewer : public WindowsTest {
protected:    // Runs Compare files, choosing `chosen` (nothing: the dialog is cancelled) and answering
    // the boxes with `answers`; `inside` runs while the viewer is shown. True when it was.
    bool compare(std::optional<std::string> chosen, std::deque<Answer> answers = {},
                 std::function<void()> inside = {}) {
        dialogs.files.push_back(chosen ? std::optional<QString>(QString::fromStdString(*chosen)) : std::nullopt);
        dialogs.answers = std::move(answers);
        bool viewershown = false;
        dialogs.onmodal = [&](QDialog* w) {
            // Noted before `inside` runs, because `inside` may close the viewer. The main window
            // has to be hidden for as long as the viewer is shown.
            viewershown = w == comparisonviewer() && w->isVisible() && !mainwindow()->isVisible();
            if (inside) inside();
        };
        // The count of modal windows must grow by exactly one, so a command that ends early or
        // shows a second window gives false.
        const std::size_t before = dialogs.modals.size();
        mainwindow()->Compare2->trigger();
        EXPECT_TRUE(mainwindow()->isVisible());
        return viewershown && dialogs.modals.size() == before + 1;
    }
    // Compares `a` (opened as the current file) with `b` at once and runs `inside` in the viewer.
    void view(const Frames& a, const Frames& b, std::function<void()> inside) {
        // Cancel declines the question that files of different length bring up, so the pair starts
        // at offsets 0 and 0. With equal headers the answer may stay unused; the next compare()
        // replaces the whole queue.
        openfile(write("a.wav", a));
        ASSERT_TRUE(compare(write("b.wav", b), {Answer::Cancel}, std::move(inside)));
    }
    // The width of an image in pixels is also the number of frames on a page, one for each column,
    // so tests use it for page steps as well as for columns.
    int W() const { return comparisonviewer()->Image1->width(); }
    // Lines the viewer's pair up at these offsets, its common frames as they were.
    static void lineup(ondulo::FrameOffset offset1, ondulo::FrameOffset offset2) {
        Tcompvieuwer* v = comparisonviewer();
        // The second value is the distance between the two offsets: lineup(0, 77) passes 77 and
        // makes common frame k frame k of the first file and frame k + 77 of the second. The
        // viewer takes the new range over with takerange().
        v->pair()->lineup({true, offset2 - offset1, offset1, offset2, v->samplecount()});
        v->takerange();
    }
    // Counts pure red pixels, the second file's colour, in columns `from` to `to`, both included.
    // `to` must be below the image's width.
    static int redpixels(platform::PaintBox* image, int from, int to) {
        int n = 0;
        const QImage& img = image->image();
        for (int x = from; x <= to; ++x)
            for (int y = 0; y < img.height(); ++y) n += img.pixel(x, y) == qRgb(255, 0, 0);
        return n;
    }
    // Counts pure black pixels, the first file's colour, in one column.
    static int blackpixels(platform::PaintBox* image, int x) {
        int n = 0;
        for (int y = 0; y < image->image().height(); ++y) n += image->image().pixel(x, y) == qRgb(0, 0, 0);
        return n;
    }
    // Keeps the message boxes in the order they were shown and leaves out entries of another kind,
    // such as errors, which tests read through shown().
    std::vector<platform::ScriptedDialogs::Shown> boxes() const {
        std::vector<platform::ScriptedDialogs::Shown> b;
        for (const auto& s : dialogs.shown)
            if (s.kind == "message") b.push_back(s);
        return b;
    }
};

TEST_F(CompareViewer, layoutMatchesTheDesignAndTheShownWindowFillsTheScreen) {
    auto* v = comparisonviewer();
    struct Control {
        QWidget* widget;
        int left, top, width, height;  // width 0: a label that sizes itself
        QString text;
    };
    // Finds the visible text by trying the widget types in turn. The scroll box and the images
    // fall through to a null QString, which compares equal to the empty text in the table.
    auto text = [](QWidget* w) -> QString {
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
        return {};
    };
    const std::vector<Control> table{
        {v->Label3, 8, 0, 0, 0, "Startposition (sec)"},
        {v->Edit1, 8, 16, 81, 24, "0"},
        {v->Button3, 96, 16, 49, 25, "&Goto"},
        {v->Label4, 8, 56, 0, 0, "Amplification"},
        {v->Label5, 88, 56, 0, 0, "Label5"},
        {v->Button4, 16, 88, 113, 41, "&Next page"},
        {v->Button5, 16, 144, 113, 41, "&one page back"},
        {v->GroupBox1, 8, 200, 137, 169, "Search"},
        {v->Button1, 8, 32, 121, 49, "&Search Difference"},
        {v->Button2, 8, 96, 121, 49, "&Stop search"},
        {v->ScrollBox1, 152, 0, 489, 401, ""},
        {v->Image1, 0, 0, 2048, 105, ""},
        {v->Image2, 0, 208, 2048, 105, ""},
    };
    using platform::scaled;
    // The table holds design units, so positions and sizes pass through scaled() before they are
    // compared. This part must run before the viewer is shown, because showing it changes the
    // sizes of the scroll box and the images.
    for (const Control& c : table) {
        EXPECT_EQ(c.widget->pos(), QPoint(scaled(c.left), scaled(c.top))) << c.widget->objectName().toStdString();
        if (c.width > 0) {
            EXPECT_EQ(c.widget->size(), QSize(scaled(c.width), scaled(c.height))) << c.widget->objectName().toStdString();
        }
        EXPECT_EQ(text(c.widget), c.text) << c.widget->objectName().toStdString();
    }
    // Tab order: Edit1, the scroll box, Goto, Next page, one page back, then the group's buttons.
    std::vector<QWidget*> order;
    const std::vector<QWidget*> tabbed{v->Edit1, v->ScrollBox1, v->Button3, v->Button4, v->Button5, v->Button1, v->Button2};
    // The focus chain is a ring that also holds widgets outside the list, which are skipped. The
    // walk ends after the six other controls are found, or on return to Edit1 if one is missing.
    for (QWidget* w = v->Edit1->nextInFocusChain(); order.size() < tabbed.size() - 1 && w != v->Edit1; w = w->nextInFocusChain())
        if (std::find(tabbed.begin(), tabbed.end(), w) != tabbed.end()) order.push_back(w);
    EXPECT_EQ(order, std::vector<QWidget*>(tabbed.begin() + 1, tabbed.end()));
    EXPECT_EQ(v->Button1->parentWidget(), v->GroupBox1);
    EXPECT_EQ(v->Button2->parentWidget(), v->GroupBox1);
    EXPECT_TRUE(v->Button1->isEnabled());
    EXPECT_FALSE(v->Button2->isEnabled());
    EXPECT_EQ(v->windowTitle(), "Compare Files");

    const Frames m = music(10000);
    view(m, m, [&] {
        // The title has two spaces after "with".
        EXPECT_EQ(v->windowTitle(), QString::fromStdString(dir.file("a.wav") + " compared with  " + dir.file("b.wav")));
        EXPECT_EQ(v->pagestart, 0);
        EXPECT_NE(v->stream1, nullptr);
        EXPECT_NE(v->stream2, nullptr);
        const QRect screen = v->screen()->availableGeometry();
        EXPECT_EQ(v->frameGeometry().width(), screen.width());
        EXPECT_EQ(v->ScrollBox1->x() + v->ScrollBox1->width(), v->width());
        EXPECT_EQ(v->ScrollBox1->height(), v->height() - 10 - viewers::statuslineheight());  // the status line under it
        // Two images of this height and the gap of 6 between them fill the viewport down to the
        // ruler: twice (space / 2 - 3) plus 6 gives the space back, but for a rounding pixel.
        EXPECT_EQ(v->Image1->height(), (v->ScrollBox1->viewport()->height() - v->findChild<QWidget*>("Ruler")->height()) / 2 - 3);  // the ruler under them
        EXPECT_EQ(v->Image2->y(), v->Image1->height() + 6);
        EXPECT_EQ(v->Image2->height(), v->Image1->height());
        // The width does not follow the screen: a page keeps its number of frames and the scroll
        // box shows a part of it where the window is narrower.
        EXPECT_EQ(v->Image1->width(), scaled(2048));
    });
    EXPECT_EQ(v->stream1, nullptr);  // freed on hide
    EXPECT_EQ(v->stream2, nullptr);
}

// Runs one comparison after another in the same viewer, with the current file opened once, so each
// row also checks that nothing of the row before it is left.
TEST_F(CompareViewer, compareAsksWhatTheHeadersCallForAndShowsTheViewerOrNot) {
    const Frames m = music(100000);
    const std::string current = write("a.wav", m);
    const std::string same = write("same.wav", m);
    const std::string shifted = write("shifted.wav", joined(Frames(4410, {0, 0}), m));
    // A constant signal of 60000 frames has no part in common with the music, which leads to the
    // second question.
    const std::string other = write("other.wav", Frames(60000, {3, 3}));
    ondulo::TWavHeader riff = ondulo::TWavHeader::cdaudio(4 * 100000);
    riff.riffsize += 26;  // a chunk after the data
    wavgen::writewav(dir.file("riff.wav"), riff, m);
    // The same audio as ffmpeg writes it: a list chunk before the data.
    const char info[] = "INFOISFT\x0e\0\0\0Lavf59.27.100";
    wavgen::writebytes(dir.file("list.wav"),
                       wavgen::riffbytes({{"fmt ", wavgen::formatbody(ondulo::TWavHeader::cdaudio(0))},
                                          {"LIST", std::vector<unsigned char>(info, info + 26)},
                                          {"data", wavgen::framebytes(m)}}));
    wavgen::writeflac(dir.file("same.flac"), m);
    ondulo::TWavHeader rate = ondulo::TWavHeader::cdaudio(4 * 100000);
    // Only the sample rate differs from the current file's header; the data size is the same, so
    // the refusal comes from the format.
    rate.samplerate = 48000;
    wavgen::writewav(dir.file("48k.wav"), rate, m);

    const QString length = "Search for coexcistend part|Not the same length";
    const QString compatible = "Can not find compatible part|Unable to compare wav file";
    const QString notright = "Not right wav file|Unable to compare wav file";
    struct Case {
        const char* what;
        std::string chosen;
        // Given to the boxes in order. The queue must be empty afterwards, so an answer too many
        // fails the row just as a missing box does.
        std::deque<Answer> answers;
        std::vector<QString> boxes;  // text|caption
        bool shown;
        std::int32_t samplecount, offset1, offset2;
    };
    // Unaligned, the common count is the shorter file's: 100000 against 104410 frames gives
    // 100000. Aligned at 4410 it is 104410 - 4410, again 100000, so the offsets tell the two rows
    // apart.
    const std::vector<Case> cases{
        {"equal headers: the viewer at once", same, {}, {}, true, 100000, 0, 0},
        {"the current file itself", current, {}, {}, true, 100000, 0, 0},
        {"another length, Cancel: unaligned", shifted, {Answer::Cancel}, {length}, true, 100000, 0, 0},
        {"another length, OK: aligned", shifted, {Answer::Ok}, {length}, true, 100000, 0, 4410},
        {"no compatible part, OK: unaligned", other, {Answer::Ok, Answer::Ok}, {length, compatible}, true, 60000, 0, 0},
        {"no compatible part, Cancel: nothing", other, {Answer::Ok, Answer::Cancel}, {length, compatible}, false, 60000, 0, 0},
        // Only the format and the data size count: other chunks make no difference.
        {"same data size, another RIFF size", dir.file("riff.wav"), {}, {}, true, 100000, 0, 0},
        {"the same audio with a list chunk", dir.file("list.wav"), {}, {}, true, 100000, 0, 0},
        {"the same audio as FLAC", dir.file("same.flac"), {}, {}, true, 100000, 0, 0},
        {"a refused file, OK", dir.file("48k.wav"), {Answer::Ok}, {notright}, false, 100000, 0, 0},
        {"a refused file, Cancel", dir.file("48k.wav"), {Answer::Cancel}, {notright}, false, 100000, 0, 0},
    };
    openfile(current);
    for (const Case& c : cases) {
        // Offsets of 0 and 77 are planted first, so a row that expects 0 and 0 passes only if the
        // command resets them. There is no pair to plant them in before the first comparison.
        if (comparisonviewer()->pair()) lineup(0, 77);  // what a previous comparison left
        dialogs.shown.clear();
        EXPECT_EQ(compare(c.chosen, c.answers), c.shown) << c.what;
        std::vector<QString> seen;
        for (const auto& b : boxes()) seen.push_back(b.text + "|" + b.caption);
        EXPECT_EQ(seen, c.boxes) << c.what;
        EXPECT_TRUE(dialogs.answers.empty()) << c.what;
        // The viewer holds the new pair also when it is not shown.
        EXPECT_EQ(comparisonviewer()->filename1, QString::fromStdString(current)) << c.what;
        EXPECT_EQ(comparisonviewer()->filename2, QString::fromStdString(c.chosen)) << c.what;
        EXPECT_EQ(comparisonviewer()->samplecount(), c.samplecount) << c.what;
        EXPECT_EQ(comparisonviewer()->offset1(), c.offset1) << c.what;
        EXPECT_EQ(comparisonviewer()->offset2(), c.offset2) << c.what;
        EXPECT_FALSE(comparisonviewer()->isVisible()) << c.what;
    }
    // The second file is asked for with the filter and the folder of the main window's own open
    // dialog.
    EXPECT_EQ(dialogs.lastfilter, mainwindow()->OpenDialog1.filter);
    EXPECT_EQ(dialogs.lastinitialdir, mainwindow()->OpenDialog1.initialdir);
    EXPECT_TRUE(shown("error").empty());
}

TEST_F(CompareViewer, aFileThatCannotBeReadEndsTheCommandAndTheViewerKeepsWhatItHad) {
    const Frames m = music(60000);
    const std::string current = write("a.wav", m);
    const std::string shifted = write("shifted.wav", joined(Frames(4410, {0, 0}), m));
    // 43 bytes are one short of the 44 that a plain PCM wav header takes, so the file opens but
    // reading the header fails.
    wavgen::writebytes(dir.file("short.wav"), std::vector<unsigned char>(43, 0));
    openfile(current);
    // Gives the viewer a pair with an offset other than 0, so that the failing commands below have
    // something to lose.
    ASSERT_TRUE(compare(shifted, {Answer::Ok}));
    ASSERT_EQ(comparisonviewer()->offset2(), 4410);

    struct Case {
        std::string chosen;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{{dir.file("missing.wav"), "Cannot open file"},
                                           {dir.file("short.wav"), "Stream read error"}}) {
        dialogs.shown.clear();
        EXPECT_FALSE(compare(c.chosen)) << c.error;
        ASSERT_EQ(shown("error").size(), 1u) << c.error;
        // Compares only the beginning, as more text may follow the message.
        EXPECT_TRUE(shown("error")[0].startsWith(c.error)) << shown("error")[0].toStdString();
        EXPECT_EQ(comparisonviewer()->filename2, QString::fromStdString(shifted));
        EXPECT_EQ(comparisonviewer()->offset2(), 4410);
    }
    // The current file moved since Open: it is compared as Open opened it.
    std::filesystem::rename(current, dir.file("moved.wav"));
    dialogs.shown.clear();
    EXPECT_TRUE(compare(shifted, {Answer::Ok}));
    EXPECT_TRUE(shown("error").empty());
    EXPECT_EQ(comparisonviewer()->filename1, QString::fromStdString(current));
    EXPECT_EQ(comparisonviewer()->offset2(), 4410);
}

TEST_F(CompareViewer, aCancelledDialogShowsThePreviousComparisonOrNothingBeforeTheFirst) {
    const Frames m = music(60000);
    const std::string current = write("a.wav", m);
    openfile(current);
    EXPECT_FALSE(compare(std::nullopt));  // no comparison since start: the main window stays
    EXPECT_TRUE(dialogs.shown.empty());

    const std::string shifted = write("shifted.wav", joined(Frames(4410, {0, 0}), m));
    ASSERT_TRUE(compare(shifted, {Answer::Ok}));
    // -1 is no offset the test expects, so the check below also fails when the callback never
    // runs.
    std::int32_t offset2 = -1;
    EXPECT_TRUE(compare(std::nullopt, {}, [&] { offset2 = comparisonviewer()->offset2(); }));
    EXPECT_EQ(offset2, 4410);
    EXPECT_EQ(comparisonviewer()->filename2, QString::fromStdString(shifted));

    openfile(current);  // Open cleans the offsets, the pair stays
    EXPECT_TRUE(compare(std::nullopt, {}, [&] { offset2 = comparisonviewer()->offset2(); }));
    EXPECT_EQ(offset2, 0);
    EXPECT_EQ(comparisonviewer()->filename2, QString::fromStdString(shifted));
}

TEST_F(CompareViewer, theSecondFileIsDrawnRedUnderTheFirstSoOnlyDifferencesShowRed) {
    const Frames m = music(20000);
    Frames changed = m;
    // Only the right channel changes, and that is the one drawn in Image2; Image1 must therefore
    // stay without red.
    changed[500].right = static_cast<ondulo::SampleValue>(m[500].right + 8000);
    view(m, changed, [&] {
        auto* v = comparisonviewer();
        v->FormPaint();
        EXPECT_EQ(redpixels(v->Image1, 0, W() - 1), 0);
        EXPECT_GT(redpixels(v->Image2, 499, 500), 0);  // the two segments at frame 500
        // Frame 500 is joined to 499 and to 501, so its change can colour columns 499 to 501 and
        // none beyond them.
        for (int x = 0; x < W(); ++x)
            if (x < 499 || x > 501) {
                EXPECT_EQ(redpixels(v->Image2, x, x), 0) << x;
            }
        // Black next to the change shows that the first file was painted too, and over the second.
        EXPECT_GT(blackpixels(v->Image2, 499), 0);
    });
    view(m, m, [&] {
        comparisonviewer()->FormPaint();
        EXPECT_EQ(redpixels(comparisonviewer()->Image1, 0, W() - 1) + redpixels(comparisonviewer()->Image2, 0, W() - 1), 0);
    });
}

TEST_F(CompareViewer, offsetsMoveEachFileAndTheAmplificationComesFromBoth) {
    const Frames m = music(20000);
    Frames quiet(20000, {100, -100});
    // One sample of -16384 on the first page sets the scale: 32768 / 16384 is 2. The samples of
    // 100 alone would allow a far larger amplification.
    quiet[1000] = {0, -16384};
    // The first file is the second with 100 loud frames in front. Their samples of 30000 leave
    // room for an amplification of 1 only, as twice 30000 is beyond 16 bits.
    view(joined(Frames(100, {30000, 30000}), m), m, [&] {
        auto* v = comparisonviewer();
        lineup(100, 0);  // common frame 0 is frame 100 of the first file and frame 0 of the second
        v->FormPaint();
        EXPECT_EQ(redpixels(v->Image1, 0, W() - 1) + redpixels(v->Image2, 0, W() - 1), 0);
        lineup(0, 0);
        v->FormPaint();
        EXPECT_EQ(v->Label5->text(), "1");  // the first file's 30000 on the page
        EXPECT_GT(redpixels(v->Image1, 0, 99), 0);
    });
    view(Frames(20000, {100, -100}), quiet, [&] {
        comparisonviewer()->FormPaint();
        EXPECT_EQ(comparisonviewer()->Label5->text(), "2");  // the quiet first file at the second's amplification
    });
}

TEST_F(CompareViewer, navigationHasNoLowerBoundAndShowsTheStartWithFifteenDigits) {
    const Frames m = music(100000);
    view(m, m, [&] {
        auto* v = comparisonviewer();
        // 44101 / 44100 is 1.0000226757..., which needs the 15 digits to show how far it lies past
        // one second.
        v->pagestart = 44101;
        v->FormPaint();
        EXPECT_EQ(v->Edit1->text(), "1.00002267573696");
        // 1.5 s at 44100 frames a second is frame 66150.
        v->Edit1->setText("1.5");
        QTest::keyClick(v->Edit1, Qt::Key_Return);
        v->FormPaint();
        EXPECT_EQ(v->pagestart, 66150);
        v->Button4->click();
        EXPECT_EQ(v->pagestart, 66150 + W());
        // 2.25 s is frame 99225, with only 775 frames left after it. A page that starts there
        // would run past the end, so painting moves the start back.
        v->Edit1->setText("2.25");
        v->Button3->click();
        v->FormPaint();
        EXPECT_EQ(v->pagestart, 100000 - W());  // pulled back to the last page

        v->pagestart = 0;
        // Going back from frame 0 gives a negative page start, and painting does not correct it as
        // it does at the end of the files.
        v->Button5->click();
        v->FormPaint();
        EXPECT_EQ(v->pagestart, -W());
        EXPECT_EQ(v->Edit1->text().left(1), "-");
        v->Edit1->setText("-1E12");  // held to the 32-bit frame range
        v->Button3->click();
        v->FormPaint();
        EXPECT_EQ(v->pagestart, std::numeric_limits<std::int32_t>::min());
        lineup(-500, 0);  // frames before the first file's start are left out, never read
        // With the first file's offset at -500, columns 0 to 499 of this page would need its
        // frames -500 to -1.
        v->pagestart = 0;
        v->FormPaint();
        // Far too large for a frame number, so it has to be limited before the conversion;
        // painting then moves the start back to the last page.
        v->Edit1->setText("1E30");
        v->Button3->click();
        v->FormPaint();
        EXPECT_EQ(v->pagestart, 100000 - W());
    });
    EXPECT_TRUE(shown("error").empty());
}

// Typed text must outlive repaints that do not come from a change of page, or the user would lose
// it before confirming it.
TEST_F(CompareViewer, aTimeTypedWhileControlsRedrawStaysInTheFieldAndEnterOrGotoGoesThere) {
    const Frames m = music(200000);
    view(m, m, [&] {
        auto* v = comparisonviewer();
        typeinto(v->Edit1, "1.5");
        // Hovering and scrolling make the controls redraw. The wait after them lets the pending
        // paint events run, without which the check of the field would prove nothing.
        QTest::mouseMove(v->Button4);
        QTest::mouseMove(v->Button5);
        for (int i = 0; i < 5; ++i)
            v->ScrollBox1->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QTest::qWait(100);
        EXPECT_EQ(v->Edit1->text(), "1.5");
        EXPECT_EQ(v->pagestart, 0);
        QTest::keyClick(v->Edit1, Qt::Key_Return);
        QTest::qWait(100);
        EXPECT_EQ(v->pagestart, 66150);
        EXPECT_EQ(v->Edit1->text(), "1.5");

        // The field takes an expression: 2*1 is 2 s, frame 88200, and the repaint then writes the
        // page's start, 2, over the typed text.
        typeinto(v->Edit1, "2*1");
        QTest::mouseClick(v->Button3, Qt::LeftButton);
        QTest::qWait(100);
        EXPECT_EQ(v->pagestart, 88200);
        EXPECT_EQ(v->Edit1->text(), "2");
    });
    EXPECT_TRUE(shown("ok").empty());  // no expression error on the way
    EXPECT_TRUE(shown("error").empty());
}

TEST_F(CompareViewer, minimizedAndRestoredTheViewerKeepsItsPageAndPaintsItAnew) {
    const Frames m = music(200000);
    view(m, m, [&] {
        auto* v = comparisonviewer();
        v->Button4->click();
        QTest::qWait(50);
        // Kept only to compare the address after the restore; the viewer owns the reader.
        const ondulo::FrameReader* first = v->stream1.get();
        // This 3 is never confirmed. The full repaint after the restore writes the start of the
        // page, W() frames in, over it, and the page itself does not move.
        typeinto(v->Edit1, "3");
        v->setWindowState(Qt::WindowMinimized);
        QTest::qWait(50);
        v->setWindowState(Qt::WindowNoState);
        QTest::qWait(50);
        EXPECT_EQ(v->pagestart, W());
        EXPECT_EQ(v->stream1.get(), first);  // the same stream, not opened again
        EXPECT_EQ(v->Edit1->text().toStdString(), ondulo::pagestarttext(W(), 15));
    });
}

TEST_F(CompareViewer, theLastCommonFrameGetsItsPixelInTheLastColumnOfTheLastPage) {
    struct Case {
        ondulo::SampleValue first, second;  // the last frame's samples, both channels
        QRgb colour;                        // at the top of the last column
    };
    // Silent files but for their last frames: amplification 2 puts 16384 in the top row.
    for (const Case& c : std::vector<Case>{{16384, 16384, qRgb(0, 0, 0)}, {0, 16384, qRgb(255, 0, 0)}}) {
        // The files are silent up to frame 9998, so anything at the top of the last column comes
        // from frame 9999.
        Frames a(10000, {0, 0}), b(10000, {0, 0});
        a.back() = {c.first, c.first};
        b.back() = {c.second, c.second};
        view(a, b, [&] {
            auto* v = comparisonviewer();
            v->Edit1->setText("1E12");
            v->Button3->click();
            v->FormPaint();
            // From this start, column W() - 1 is frame 9999, the last one. In the second case the
            // first file is silent there, so its black does not cover the red.
            ASSERT_EQ(v->pagestart, 10000 - W());
            EXPECT_EQ(v->Image1->image().pixel(W() - 1, 0), c.colour) << c.first;
            EXPECT_EQ(v->Image2->image().pixel(W() - 1, 0), c.colour) << c.first;
        });
    }
}

// A pair that differs at the given common frames in the left channel.
Frames differingat(const Frames& m, std::vector<int> frames) {
    // Flipping the bit 0x4000 changes a sample by 16384 up or down, which cannot leave the 16-bit
    // range and cannot give the same value again. The right channel is untouched.
    Frames f = m;
    for (int k : frames) f[static_cast<std::size_t>(k)].left = static_cast<ondulo::SampleValue>(m[static_cast<std::size_t>(k)].left ^ 0x4000);
    return f;
}

TEST_F(CompareViewer, searchShowsTheDifferenceAfterThePage150FramesIntoItsPage) {
    const Frames m = music(200000);
    struct Case {
        const char* what;
        std::vector<int> differences;
        std::int32_t pagestart;  // -1: the last page
        bool box;
    };
    // The search starts at the first frame after the page, so a difference at 1000 is passed over.
    // One at 60000 gives page start 59850. One at 199999 would give 199849, too near the end for a
    // full page, hence the last page.
    const std::vector<Case> cases{
        {"identical files", {}, 0, true},
        {"a difference after the page", {1000, 60000}, 60000 - 150, false},
        {"a difference within the page is not found", {1000}, 0, true},
        {"a difference within the last page", {199999}, -1, false},
    };
    for (const Case& c : cases) {
        dialogs.shown.clear();
        view(m, differingat(m, c.differences), [&] {
            auto* v = comparisonviewer();
            v->Button1->click();
            EXPECT_EQ(v->pagestart, c.pagestart < 0 ? 200000 - W() : c.pagestart) << c.what;
            EXPECT_TRUE(v->Button1->isEnabled());
            EXPECT_FALSE(v->Button2->isEnabled());
            EXPECT_EQ(v->cursor().shape(), Qt::ArrowCursor);
            // The difference must now lie at column 150, with the segment from column 149 leading
            // to it. Image2 has no red because only the left channel differs.
            if (c.pagestart == 60000 - 150) {
                v->FormPaint();
                EXPECT_GT(redpixels(v->Image1, 149, 150), 0) << c.what;
                EXPECT_EQ(redpixels(v->Image2, 0, W() - 1), 0) << c.what;
            }
        });
        const auto b = boxes();
        ASSERT_EQ(b.size(), c.box ? 1u : 0u) << c.what;
        if (c.box) {
            EXPECT_EQ(b[0].text, "No difference found");
            EXPECT_EQ(b[0].caption, "Result Search");
        }
    }
}

TEST_F(CompareViewer, noDifferenceFoundSaysWhichFileRanOutOrHoldsSoundTheOtherLacks) {
    const Frames m = music(200000);
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
    struct Case {
        const char* what;
        Frames second;
        std::int32_t headerframes;     // the second file's header
        std::int64_t shrinkto;         // when >= 0: the second file is cut to this while the search runs
        std::vector<std::string> lines;  // after "No difference found"
    };
    // Silence after the compared part is not reported, while the same number of frames with sound
    // is; these two files differ in nothing else.
    Frames silentmore = m;
    silentmore.resize(201000, {0, 0});
    Frames soundmore = m;
    soundmore.insert(soundmore.end(), m.begin(), m.begin() + 1000);
    // Times in the lines have seven digits: 100000 / 44100 is 2.267574, 1000 / 44100 is 0.02267574
    // and 200000 / 44100 is 4.535147.
    const std::vector<Case> cases{
        {"equal files", m, 200000, -1, {}},
        {"cut with its header unchanged", Frames(m.begin(), m.begin() + 100000), 200000, -1,
         {b + " ends 100,000 frames (2.267574 s) before " + a + ": " + a + " from 2.267574 s on is not silent"}},
        {"1000 silent frames more", silentmore, 201000, -1, {}},
        {"1000 frames of sound more", soundmore, 201000, -1,
         {b + " goes on 1,000 frames (0.02267574 s) after the compared part: " + b + " from 4.535147 s on is not silent"}},
        {"cut while the search runs", m, 200000, 100000,
         {b + " ended during the comparison: 100,000 frames of it, from 2.267574 s on, could not be read",
          b + " ends 100,000 frames (2.267574 s) before " + a + ": " + a + " from 2.267574 s on is not silent"}},
    };
    openfile(write("a.wav", m));
    for (const Case& c : cases) {
        // The header's size is set apart from the frames written. A file of 100000 frames that
        // claims 200000 has the same header as the first one, so no question about the length
        // comes up and the shortage shows only in the search.
        wavgen::writewav(b, ondulo::TWavHeader::cdaudio(4 * c.headerframes), c.second);
        dialogs.shown.clear();
        ASSERT_TRUE(compare(b, {Answer::Cancel}, [&] {
            // The timer cannot fire until the click below handles events, so the file is cut after
            // the search has begun. The click returns only when the search is over, which keeps
            // the captured variables alive.
            if (c.shrinkto >= 0)
                QTimer::singleShot(0, [&] { std::filesystem::resize_file(b, ondulo::byteoffsetofframe(c.shrinkto)); });
            comparisonviewer()->Button1->click();
            EXPECT_EQ(comparisonviewer()->pagestart, 0) << c.what;
        })) << c.what;
        const auto shownboxes = boxes();
        ASSERT_FALSE(shownboxes.empty()) << c.what;
        QString expected = QStringLiteral("No difference found");
        for (const std::string& line : c.lines) expected += "\n" + QString::fromStdString(line);
        // Takes the last box, since files with different headers bring up the question about the
        // length before the result.
        EXPECT_EQ(shownboxes.back().text, expected) << c.what;
        EXPECT_EQ(shownboxes.back().caption, "Result Search") << c.what;
    }
}

TEST_F(CompareViewer, compareOffersToLineUpFilesWithAReadOffset) {
    // Two rips of a track of 2 s, read d frames apart: the same length and header, the
    // neighbouring tracks' sound at the edges.
    const std::size_t n = 88200, margin = 1000;
    // Holds 1000 frames more on either side than a rip needs, so a rip moved by up to 1000 frames
    // still has real sound at its edges.
    const Frames album = music(static_cast<std::int64_t>(n + 2 * margin), 9);
    // A rip starts at album frame 1000 - d. With d = 6 it starts at 994, so its frame k + 6 is
    // frame k of rip(0): offsets 0 and 6, with 88200 - 6 = 88194 frames in common. With d = -6 the
    // offsets change places.
    auto rip = [&](long d) { return Frames(album.begin() + static_cast<long>(margin) - d, album.begin() + static_cast<long>(margin + n) - d); };
    const std::string current = write("a.wav", rip(0));
    const QString question = "The files line up with a read offset of %1 frames. Compare them lined up?|Read offset";
    struct Case {
        const char* what;
        long d;
        std::deque<Answer> answers;
        std::vector<QString> boxes;
        std::int32_t samplecount, offset1, offset2;
    };
    const std::vector<Case> cases{
        {"6 frames late, OK: lined up", 6, {Answer::Ok}, {question.arg(6)}, 88194, 0, 6},
        {"6 frames early, OK: lined up", -6, {Answer::Ok}, {question.arg(-6)}, 88194, 6, 0},
        {"Cancel: as before", 6, {Answer::Cancel}, {question.arg(6)}, 88200, 0, 0},
        {"no offset: no question", 0, {}, {}, 88200, 0, 0},
    };
    openfile(current);
    for (const Case& c : cases) {
        const std::string chosen = write("b.wav", rip(c.d));
        dialogs.shown.clear();
        // Read while the viewer is shown and checked afterwards; -1 marks a callback that never
        // ran.
        std::int32_t samplecount = -1, offset1 = -1, offset2 = -1;
        EXPECT_TRUE(compare(chosen, c.answers, [&] {
            samplecount = comparisonviewer()->samplecount();
            offset1 = comparisonviewer()->offset1();
            offset2 = comparisonviewer()->offset2();
        })) << c.what;
        std::vector<QString> seen;
        for (const auto& box : boxes()) seen.push_back(box.text + "|" + box.caption);
        EXPECT_EQ(seen, c.boxes) << c.what;
        EXPECT_EQ(samplecount, c.samplecount) << c.what;
        EXPECT_EQ(offset1, c.offset1) << c.what;
        EXPECT_EQ(offset2, c.offset2) << c.what;
    }
    // Lined up, the search finds no difference and tells of the neighbours' frames.
    dialogs.shown.clear();
    // Two boxes are expected, the question about the offset and the result. The line break after
    // the result's first line shows that a remark on the frames at the edges follows.
    ASSERT_TRUE(compare(write("b.wav", rip(6)), {Answer::Ok}, [&] { comparisonviewer()->Button1->click(); }));
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_TRUE(boxes()[1].text.startsWith("No difference found\n")) << boxes()[1].text.toStdString();
}

TEST_F(CompareViewer, stopEndsTheSearchAtAProgressPointWithoutABoxOrARepaint) {
    const Frames m = music(200000);
    view(m, m, [&] {
        auto* v = comparisonviewer();
        v->pagestart = 1234;
        // Button2 is disabled until a search runs, and a click on a disabled button does nothing.
        // The queued click works because its event is handled within the search, after the button
        // has been enabled.
        QTimer::singleShot(0, v->Button2, &QPushButton::click);
        v->Button1->click();
        // A stopped search leaves the page where it was; only the field shows how far it got.
        EXPECT_EQ(v->pagestart, 1234);
        // The first progress point, 22050 steps into the scan, shown with 7 digits.
        EXPECT_EQ(v->Edit1->text().toStdString(), ondulo::pagestarttext(1234 + W() + 22049, 7));
        EXPECT_TRUE(v->Button1->isEnabled());
    });
    EXPECT_TRUE(boxes().empty());
}

TEST_F(CompareViewer, theFieldKeepsTheProgressTimeAfterStopAndShowsTheLastOneUnderTheEndBox) {
    const Frames m = music(300000);
    view(m, m, [&] {
        auto* v = comparisonviewer();
        v->pagestart = 1234;
        // Stops the first search at its first progress point, while the second one further down
        // runs to the end of the files.
        QTimer::singleShot(0, v->Button2, &QPushButton::click);
        v->Button1->click();
        // The window's controls redraw (buttons enabled again, hover): the field stays.
        QTest::mouseMove(v->Button4);
        QTest::mouseMove(v->Button1);
        QTest::qWait(100);
        EXPECT_EQ(v->Edit1->text().toStdString(), ondulo::pagestarttext(1234 + W() + 22049, 7));
        EXPECT_EQ(v->Edit1->cursorPosition(), 0);

        v->pagestart = 0;
        int last = -1;  // the last progress point: every 22050th common frame from W on
        // With W() at 2048 the points are 24097, 46147 and so on up to 288697; the next, 310747,
        // lies beyond the 300000 frames.
        for (int k = W() + 22049; k < 300000; k += 22050) last = k;
        v->Button1->click();
        // The box has been shown; the repaint that it asks for has not run yet.
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(v->Edit1->text().toStdString(), ondulo::pagestarttext(last, 7));
        // Lets the outstanding repaint run, which replaces the progress time with the start of the
        // page, still frame 0.
        QTest::qWait(50);
        EXPECT_EQ(v->Edit1->text(), "0");
    });
}

TEST_F(CompareViewer, theStartFieldShowsTheBeginningOfTheNumber) {
    const Frames m = music(200000);
    view(m, differingat(m, {100000}), [&] {
        auto* v = comparisonviewer();
        v->Button4->click();  // 2048 / 44100 has more digits than the field shows
        QTest::qWait(50);
        EXPECT_EQ(v->Edit1->text().toStdString(), ondulo::pagestarttext(W(), 15));
        // QLineEdit puts the cursor at the end when text is set, which would scroll a long number
        // to its last digits. At position 0 the leading digits are in view.
        EXPECT_EQ(v->Edit1->cursorPosition(), 0);
        v->Button1->click();
        QTest::qWait(50);
        EXPECT_EQ(v->pagestart, 100000 - 150);
        EXPECT_EQ(v->Edit1->text().toStdString(), ondulo::pagestarttext(100000 - 150, 15));
        EXPECT_EQ(v->Edit1->cursorPosition(), 0);
    });
}

TEST_F(CompareViewer, aFindOutOfTheBoxsViewIsScrolledIntoIt) {
    const Frames m = music(200000);
    struct Case {
        const char* what;
        int difference;
        bool scrolledright;
        int findcolumn;  // -1: W - 1, on the last page
    };
    // Each row starts with the find out of view: column 150 lies left of a box scrolled to its
    // right end, and column W() - 1 lies right of a box at its left end.
    const std::vector<Case> cases{
        {"at x = 150, the box scrolled right", 60000, true, 150},
        {"on the last page, right of the view", 199999, false, -1},
    };
    for (const Case& c : cases) {
        view(m, differingat(m, {c.difference}), [&] {
            auto* v = comparisonviewer();
            QScrollBar* bar = v->ScrollBox1->horizontalScrollBar();
            bar->setValue(c.scrolledright ? bar->maximum() : 0);
            v->Button1->click();
            QTest::qWait(20);
            const int x = c.findcolumn < 0 ? W() - 1 : c.findcolumn;
            EXPECT_GT(redpixels(v->Image1, x - 1, x), 0) << c.what;
            // Translates the image column to the visible part of the scroll box, so a value from 0
            // up to the viewport's width means that the find can be seen.
            const int inview = v->Image1->mapTo(v->ScrollBox1->viewport(), QPoint(x, 0)).x();
            EXPECT_GE(inview, 0) << c.what;
            EXPECT_LT(inview, v->ScrollBox1->viewport()->width()) << c.what;
        });
    }
}

TEST_F(CompareViewer, tabReachesTheScrollBoxWhichShowsFocusAndEndScrollsToTheRight) {
    const Frames m = music(20000);
    view(m, m, [&] {
        auto* v = comparisonviewer();
        QScrollArea* box = v->ScrollBox1;
        // Makes sure that there is something to scroll; with a view as wide as the image, End and
        // PageUp would have no effect to check.
        box->resize(W() / 4, box->height());  // a view of a quarter page on any screen
        typeinto(v->Edit1, "");  // the window active, the focus in the field
        QTest::keyClick(v->Edit1, Qt::Key_Tab);
        ASSERT_TRUE(box->hasFocus());
        // The focus shows as a frame in the highlight colour, so one pixel on the left edge at
        // half height is enough.
        EXPECT_EQ(QColor(box->grab().toImage().pixel(0, box->height() / 2)), box->palette().color(QPalette::Highlight));
        QTest::keyClick(box, Qt::Key_End);
        EXPECT_EQ(box->horizontalScrollBar()->value(), box->horizontalScrollBar()->maximum());
        QTest::keyClick(box, Qt::Key_PageUp);
        // PageUp moves sideways here, by one width of the view.
        EXPECT_EQ(box->horizontalScrollBar()->value(), box->horizontalScrollBar()->maximum() - box->viewport()->width());
    });
}

TEST_F(CompareViewer, pagesTurnedAndPaintedDuringASearchDoNotMoveIt) {
    const Frames m = music(200000);
    view(m, differingat(m, {150000}), [&] {
        auto* v = comparisonviewer();
        bool searchingseen = false;
        // Runs inside the search. One page on and two back leave pagestart at -W(), and FormPaint
        // moves both readers, so the search has to keep its own position and its own limits.
        QTimer::singleShot(0, [&] {
            searchingseen = !v->Button1->isEnabled() && v->Button2->isEnabled() && v->Button4->isEnabled();
            v->Button4->click();
            v->Button5->click();
            v->Button5->click();
            v->FormPaint();  // reads both streams in the middle of the search
        });
        v->Button1->click();
        EXPECT_TRUE(searchingseen);
        // The result counts from the difference, 150000 - 150, and replaces the page that was
        // turned to meanwhile.
        EXPECT_EQ(v->pagestart, 150000 - 150);
    });
}

TEST_F(CompareViewer, closingDuringASearchWaitsForItsEnd) {
    const Frames m = music(200000);
    bool visibleafterclose = false;
    view(m, m, [&] {
        auto* v = comparisonviewer();
        // The search is still using the streams when close() and Escape arrive, and hiding the
        // viewer would free them. The request has to wait, so the viewer is still visible with its
        // stream here and hidden once the click returns.
        QTimer::singleShot(0, [&] {
            v->close();
            QTest::keyClick(v, Qt::Key_Escape);
            visibleafterclose = v->isVisible() && v->stream1 != nullptr;
        });
        v->Button1->click();
        EXPECT_FALSE(v->isVisible());
    });
    EXPECT_TRUE(visibleafterclose);
    EXPECT_TRUE(mainwindow()->isVisible());
}

TEST_F(CompareViewer, aFileRemovedAfterCompareIsShownAgainAndSearchedFromTheFileCompareOpened) {
    const Frames m = music(60000);
    Frames changed = m;
    // Flipping the lowest bit changes the sample by 1, the smallest difference there is.
    changed[30000].left = static_cast<ondulo::SampleValue>(m[30000].left ^ 1);
    openfile(write("a.wav", m));
    const std::string b = write("b.wav", changed);
    ASSERT_TRUE(compare(b));
    // Removed after the viewer was hidden and its streams freed, so showing it again cannot depend
    // on finding the file by name.
    std::filesystem::remove(b);
    bool visible = false;
    dialogs.files.push_back(std::nullopt);  // Compare cancelled: the last comparison again
    // Replaces the hook that compare() set, as the command is triggered directly here. Handling
    // events first lets the viewer paint from the removed file before the search reads it.
    dialogs.onmodal = [&](QDialog* w) {
        QCoreApplication::processEvents();
        visible = w->isVisible();
        comparisonviewer()->Button1Click();  // Search Difference
    };
    mainwindow()->Compare2->trigger();
    EXPECT_TRUE(visible);
    EXPECT_TRUE(shown("error").empty());
    // Frame 30000 lies behind the first page, so the search reaches it and stops the usual lead-in
    // before it.
    EXPECT_EQ(comparisonviewer()->pagestart, 30000 - ondulo::kDifferenceLeadIn);
    EXPECT_TRUE(mainwindow()->isVisible());
    EXPECT_EQ(comparisonviewer()->stream1, nullptr);
    EXPECT_EQ(comparisonviewer()->stream2, nullptr);
}

}  // namespace
