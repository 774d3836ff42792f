/*
 * Checks the waveform viewer by writing synthetic audio, opening it through the main window and
 * running test code while the viewer is shown. That code runs inside the modal callback, because
 * the viewer's stream exists only while it is visible. Opening a file resets the viewer and the
 * analysis pass sets the clip levels, so tests that need their own page or levels set them inside
 * the callback. Expected positions follow from one frame per image column, a page of W() frames
 * and a find placed 100 frames into its page. Searches handle events while they run, which lets
 * zero-delay timers act in the middle of one.
 */
#include <filesystem>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QScreen>
#include <QtTest/QTest>

#include "app/mainwindow.h"
#include "histogram/histogramwindow.h"
#include "platform/paintbox.h"
#include "platform/ui.h"
#include "tests/support/guifixture.h"
#include "viewers/waveformviewer.h"

namespace {

using wavgen::TStereoFrame;

// Fixture that brings a list of frames into the viewer. view() goes the whole way through file,
// Open and Search Clipping, while again() skips Open and so keeps the viewer's page. The callbacks
// may capture a test's locals by reference, since the trigger returns only after the modal window
// is done.
class WaveViewer : public WindowsTest {
protected:
    // Opens `frames` as the current file and runs Search Clipping; `inside` runs while the
    // viewer is shown.
    void view(const std::vector<TStereoFrame>& frames, std::function<void()> inside) {
        // Each call in a test overwrites the same file, and opening it anew starts the viewer from
        // a clean state.
        const auto path = dir.file("wave.wav");
        wavgen::writecdwav(path, frames);
        openfile(path);
        // Has to be installed before the trigger, which runs the pass and the modal window before
        // it returns.
        dialogs.onmodal = [inside](QDialog*) { inside(); };
        mainwindow()->Oscilloscoop1->trigger();
    }
    // Runs Search Clipping again on the current file.
    void again(std::function<void()> inside) {
        dialogs.onmodal = [inside](QDialog*) { inside(); };
        mainwindow()->Oscilloscoop1->trigger();
    }
    // Matches pure opaque red exactly; a blended shade would not count.
    static bool isred(QRgb p) { return p == qRgb(255, 0, 0); }
    // Red pixels in columns [from, to] of an image.
    static int redpixels(platform::PaintBox* image, int from, int to) {
        // Both ends are included, and the columns must lie inside the image because pixel()
        // accepts valid positions only.
        int n = 0;
        const QImage& img = image->image();
        for (int x = from; x <= to; ++x)
            for (int y = 0; y < img.height(); ++y) n += isred(img.pixel(x, y));
        return n;
    }
    // The page length in frames as well as the image width in pixels, as each frame takes one
    // column.
    int W() const { return waveformviewer()->Image1->width(); }
    // What the window shows after a paint.
    QString amplification() {
        // Paints directly instead of waiting for a queued repaint, so the label is current when it
        // is read.
        waveformviewer()->FormPaint();
        return waveformviewer()->Label3->text();
    }
};

TEST_F(WaveViewer, searchClippingRunsThePassFirstThenShowsTheViewerInPlaceOfTheMainWindow) {
    // Silence, then a quiet wave from -20 to 19, then 40 frames at 30000 and -30000. The loud
    // frames give the pass one upper level from the left channel and one lower level from the
    // right.
    std::vector<TStereoFrame> frames(300, {0, 0});
    for (int i = 0; i < 2000; ++i) frames.push_back({static_cast<short>(i % 40 - 20), 3});
    for (int i = 0; i < 40; ++i) frames.push_back({30000, -30000});
    bool mainvisible = true;
    QString filenameseen;
    view(frames, [&] {
        mainvisible = mainwindow()->isVisible();
        // Read while the viewer is up, together with the main window's visibility, because hiding
        // it changes the state.
        filenameseen = waveformviewer()->filename;
    });
    EXPECT_TRUE(trackanalysed());
    EXPECT_FALSE(mainvisible);
    EXPECT_TRUE(mainwindow()->isVisible());
    EXPECT_EQ(filenameseen, QString::fromStdString(dir.file("wave.wav")));
    EXPECT_EQ(waveformviewer()->minclip, -30000);
    EXPECT_EQ(waveformviewer()->maxclip, 30000);
    EXPECT_FALSE(waveformviewer()->isVisible());
    EXPECT_EQ(waveformviewer()->stream, nullptr);  // freed on hide
}

TEST_F(WaveViewer, layoutFillsTheScreenWithTwoHalfHeightImagesInAScrollBox) {
    view(std::vector<TStereoFrame>(10000, {1, 1}), [&] {
        auto* v = waveformviewer();
        EXPECT_EQ(v->windowTitle(), "View the Wav. file");
        EXPECT_EQ(v->Label1->text(), "startposition (sec.)");
        EXPECT_EQ(v->Button3->text(), "&Goto");
        EXPECT_EQ(v->Button4->text(), "&Next page");
        EXPECT_EQ(v->Button5->text(), "&one page back");
        EXPECT_EQ(v->GroupBox1->title(), "Search for clipping");
        EXPECT_EQ(v->Label4->text(), "Minimum length of ");
        EXPECT_EQ(v->Label5->text(), "clipping zone");
        EXPECT_EQ(v->Label6->text(), "samples");
        EXPECT_EQ(v->Button1->text(), "Search for &Clipping");
        EXPECT_EQ(v->Button2->text(), "&Stop search");
        EXPECT_EQ(v->Edit2->text(), "3");  // Open cleans the viewer
        EXPECT_TRUE(v->Button1->isEnabled());
        EXPECT_FALSE(v->Button2->isEnabled());
        EXPECT_NE(v->stream, nullptr);

        const QRect screen = v->screen()->availableGeometry();
        EXPECT_EQ(v->frameGeometry().width(), screen.width());
        EXPECT_EQ(v->ScrollBox1->x() + v->ScrollBox1->width(), v->width());
        EXPECT_EQ(v->ScrollBox1->height(), v->height() - 10 - viewers::statuslineheight());  // the status line under it
        const int client = v->ScrollBox1->viewport()->height();
        // With a client height of 620 and a ruler of 20, each image is 600 / 2 - 3 = 297 high. The
        // second then starts at 303 and ends at 600, exactly where the ruler begins.
        EXPECT_EQ(v->Image1->height(), (client - v->findChild<QWidget*>("Ruler")->height()) / 2 - 3);  // the ruler under them
        EXPECT_EQ(v->Image2->y(), v->Image1->height() + 6);
        EXPECT_EQ(v->Image2->height(), v->Image1->height());
        EXPECT_EQ(v->Image1->width(), platform::scaled(2048));
        // The page must be wider than the view, otherwise there would be nothing to scroll.
        EXPECT_LT(v->ScrollBox1->viewport()->width(), v->Image1->width());
    });
}

TEST_F(WaveViewer, amplificationComesFromTheLoudestSampleOfThePage) {
    struct Case {
        TStereoFrame loudest;
        const char* shown;
    };
    // The factor is 32768 divided by the largest magnitude in either channel, cut to a whole
    // number: 16384 gives 2, but 16385 gives 1.99988 and so 1. Silence counts as a peak of 1,
    // which avoids a division by zero and yields 32768.
    for (const Case& c : std::vector<Case>{{{0, 0}, "32768"}, {{16384, 0}, "2"}, {{0, -16384}, "2"},
                                           {{-32768, 0}, "1"}, {{0, 32767}, "1"}, {{16385, 0}, "1"}}) {
        std::vector<TStereoFrame> frames(5000, {0, 0});
        // Frame 100 lies on the first page; a peak on a later page would not affect the factor.
        frames[100] = c.loudest;
        view(frames, [&] { EXPECT_EQ(amplification(), c.shown) << c.shown; });
    }
    // A silent page moves the trace by half the image for a sample of 1.
    std::vector<TStereoFrame> frames(5000, {0, 0});
    frames[50] = {1, 0};
    view(frames, [&] {
        waveformviewer()->FormPaint();
        const QImage& img = waveformviewer()->Image1->image();
        // Rounds halves to the even number: a height of 298 gives 148.5 and so row 148, a height
        // of 300 gives 149.5 and so row 150.
        const int centre = static_cast<int>(std::nearbyint(img.height() / 2.0 - 0.5));
        // The line to frame 50 begins at column 49, which still lies on the centre row.
        EXPECT_EQ(img.pixel(49, centre), qRgb(0, 0, 0));            // where the trace starts
        EXPECT_EQ(img.pixel(50, 0), qRgb(0, 0, 0));                 // the sample of 1 at the top
    });
}

TEST_F(WaveViewer, samplesOnOrBeyondTheClipLevelsAreRedAndOneLevelInsideBlack) {
    // Pairs on each side of a level: 30000 touches it and 29999 does not, with the same for the
    // negative side in the right channel. Frame 50 lies beyond both levels.
    std::vector<TStereoFrame> frames(5000, {0, 0});
    frames[10] = {30000, 0};
    frames[20] = {29999, 0};
    frames[30] = {0, -30000};
    frames[40] = {0, -29999};
    frames[50] = {31000, -31000};
    view(frames, [&] {
        auto* v = waveformviewer();
        // Replaces the levels found by the pass, which has already run by now.
        v->minclip = -30000;
        v->maxclip = 30000;
        v->FormPaint();
        // A segment takes its colour from the frame at its end, so the red of frame 10 shows in
        // column 9.
        EXPECT_GT(redpixels(v->Image1, 9, 9), 0);   // the segment that ends at x = 10
        EXPECT_EQ(redpixels(v->Image1, 10, 10), 0); // the segment after it is black again
        EXPECT_EQ(redpixels(v->Image1, 19, 20), 0);
        EXPECT_GT(redpixels(v->Image2, 29, 29), 0);
        EXPECT_EQ(redpixels(v->Image2, 39, 40), 0);
        EXPECT_GT(redpixels(v->Image1, 49, 49), 0);
        EXPECT_GT(redpixels(v->Image2, 49, 49), 0);
        // Covers the remaining columns up to the next clipped frame, including those around 29999,
        // so that no stray red goes unnoticed.
        EXPECT_EQ(redpixels(v->Image1, 0, 8) + redpixels(v->Image1, 11, 48), 0);

        // One step outside the 16-bit range of -32768 to 32767 on both sides, so no sample can
        // reach either level.
        v->minclip = -32769;  // no levels: nothing is red
        v->maxclip = 32768;
        v->FormPaint();
        EXPECT_EQ(redpixels(v->Image1, 0, W() - 1) + redpixels(v->Image2, 0, W() - 1), 0);
    });
}

TEST_F(WaveViewer, navigationKeepsThePageInsideTheFileAndGotoRoundsToFrames) {
    const int frames = 100000;
    view(std::vector<TStereoFrame>(frames, {5, 5}), [&] {
        auto* v = waveformviewer();
        v->Edit1->setText("1.5");
        v->Button3->click();
        v->FormPaint();
        // 1.5 seconds times 44100 frames.
        EXPECT_EQ(v->pagestart, 66150);
        EXPECT_EQ(v->Edit1->text(), "1.5");
        v->Edit1->setText("1");
        QTest::keyClick(v->Edit1, Qt::Key_Return);  // Enter in the field runs Goto
        v->FormPaint();
        EXPECT_EQ(v->pagestart, 44100);
        EXPECT_EQ(v->Edit1->text(), "1");

        v->Button4->click();
        v->FormPaint();
        EXPECT_EQ(v->pagestart, 44100 + W());
        // Far more pages than the file has: with W() at 2048, forty of them add 81920 frames to
        // 46148, well past 100000. The page has to stop at the end instead of running beyond it.
        for (int i = 0; i < 40; ++i) v->Button4->click();
        v->FormPaint();
        EXPECT_EQ(v->pagestart, frames - W());  // the last page ends with the last frame

        // One frame short of a full page, so that going back would land on -1 and has to be held
        // at 0.
        v->pagestart = W() - 1;
        v->Button5->click();
        EXPECT_EQ(v->pagestart, 0);
        v->Edit1->setText("-3");
        v->Button3->click();
        v->FormPaint();
        EXPECT_EQ(v->pagestart, 0);
        // About 4.4E16 frames, far beyond a 32-bit integer, so the limit has to be applied before
        // any narrowing.
        v->Edit1->setText("1E12");
        v->Button3->click();
        v->FormPaint();
        EXPECT_EQ(v->pagestart, frames - W());
    });
    // The page survives closing and showing the viewer again for the same file.
    again([&] { EXPECT_EQ(waveformviewer()->pagestart, frames - W()); });
    EXPECT_TRUE(shown("error").empty());
}

TEST_F(WaveViewer, aTimeTypedWhileControlsRedrawStaysInTheFieldAndEnterOrGotoGoesThere) {
    view(std::vector<TStereoFrame>(200000, {5, 5}), [&] {
        auto* v = waveformviewer();
        typeinto(v->Edit1, "1.5");
        // More redraws of controls only: hover over the buttons, scroll steps of the box.
        QTest::mouseMove(v->Button4);
        QTest::mouseMove(v->Button5);
        for (int i = 0; i < 5; ++i)
            v->ScrollBox1->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        // Lets the queued redraws run; a handler that rewrote the field on each of them would wipe
        // out the typed time here.
        QTest::qWait(100);
        EXPECT_EQ(v->Edit1->text(), "1.5");
        // Typing alone does not move the page; that takes Enter or Goto.
        EXPECT_EQ(v->pagestart, 0);
        QTest::keyClick(v->Edit1, Qt::Key_Return);
        QTest::qWait(100);
        EXPECT_EQ(v->pagestart, 66150);
        EXPECT_EQ(v->Edit1->text(), "1.5");

        // The field takes expressions: 2*1 goes to second 2, frame 88200, and the text is replaced
        // by the result.
        typeinto(v->Edit1, "2*1");
        QTest::mouseClick(v->Button3, Qt::LeftButton);
        QTest::qWait(100);
        EXPECT_EQ(v->pagestart, 88200);
        EXPECT_EQ(v->Edit1->text(), "2");
    });
    // Expression errors arrive as boxes of kind "ok", other faults as "error", so both kinds are
    // checked.
    EXPECT_TRUE(shown("ok").empty());  // no expression error on the way
    EXPECT_TRUE(shown("error").empty());
}

TEST_F(WaveViewer, theWindowsOwnRepaintsShowThePageStartAgain) {
    view(std::vector<TStereoFrame>(200000, {5, 5}), [&] {
        auto* v = waveformviewer();
        v->pagestart = 44100;
        v->Button4->click();  // Next page: 44100 + W
        QTest::qWait(50);
        // Built with the formatter from the production code, since W() depends on the screen's
        // scaling and the text cannot be written out here.
        const QString start = QString::fromStdString(ondulo::pagestarttext(44100 + W(), 7));
        EXPECT_EQ(v->Edit1->text(), start);
        EXPECT_EQ(v->Edit1->cursorPosition(), 0);  // the field shows the number's beginning

        typeinto(v->Edit1, "9");
        // Restoring a minimised window paints all of it, unlike the redraws of single controls,
        // and so discards the unconfirmed 9.
        v->setWindowState(Qt::WindowMinimized);
        v->setWindowState(Qt::WindowNoState);
        QTest::qWait(50);
        EXPECT_EQ(v->Edit1->text(), start);  // restored: painted anew

        typeinto(v->Edit1, "9");
        v->resize(v->width() - 20, v->height());
        QTest::qWait(50);
        EXPECT_EQ(v->Edit1->text(), start);
        // The window's size affects neither the page nor its length, so the start is where Next
        // page left it.
        EXPECT_EQ(v->pagestart, 44100 + W());
    });
}

TEST_F(WaveViewer, theFilesLastFrameGetsItsPixelInTheLastColumnOfTheLastPage) {
    struct Case {
        std::int32_t maxclip;
        QRgb colour;
    };
    // A silent file whose last frame is 16384: amplification 2 puts that frame in the top row.
    std::vector<TStereoFrame> frames(10000, {0, 0});
    // The peak of 16384 gives a factor of 2, and 2 * 16384 = 32768 is full scale, hence the top
    // row.
    frames.back() = {16384, 16384};
    // A level of 32768 is out of reach and leaves the last pixel black; at 16384 the frame touches
    // the level and turns red.
    for (const Case& c : std::vector<Case>{{32768, qRgb(0, 0, 0)}, {16384, qRgb(255, 0, 0)}}) {
        view(frames, [&] {
            auto* v = waveformviewer();
            v->maxclip = c.maxclip;
            // Enough pages to pass the end of 10000 frames, so the page is held at 10000 - W() and
            // frame 9999 falls into column W() - 1.
            for (int i = 0; i < 5; ++i) v->Button4->click();
            v->FormPaint();
            ASSERT_EQ(v->pagestart, 10000 - W());
            EXPECT_EQ(v->Image1->image().pixel(W() - 1, 0), c.colour) << c.maxclip;
            EXPECT_EQ(v->Image2->image().pixel(W() - 1, 0), c.colour) << c.maxclip;
        });
    }
}

TEST_F(WaveViewer, aFileShorterThanAPageIsDrawnFromFrameZeroWithoutTheFramesItLacks) {
    std::vector<TStereoFrame> frames(100, {0, 0});
    // The last frame swings down, away from the upper level, so its segment is not made red by
    // that level.
    frames[99] = {-32768, 0};
    view(frames, [&] {
        waveformviewer()->maxclip = 0;  // everything from 0 up is red
        waveformviewer()->FormPaint();
        EXPECT_EQ(waveformviewer()->pagestart, 0);
        // Columns 0 to 97 hold the segments that end at frames 1 to 98, all silent and therefore
        // on the level of 0.
        EXPECT_GT(redpixels(waveformviewer()->Image1, 0, 97), 0);
        // If missing frames were drawn as silence they would be red here, because 0 touches the
        // level. No red means that nothing is drawn for them.
        EXPECT_EQ(redpixels(waveformviewer()->Image1, 100, W() - 1), 0);
    });
}

// A file with clipped runs at the given frames, each 10 frames long.
std::vector<TStereoFrame> clippedat(int length, std::vector<int> starts) {
    // A start plus 10 must not exceed the length, since the frames are written without a bounds
    // check. The background of 100 and -100 stays far inside the usual levels.
    std::vector<TStereoFrame> frames(static_cast<std::size_t>(length), {100, -100});
    for (int k : starts)
        for (int i = k; i < k + 10; ++i) frames[static_cast<std::size_t>(i)] = {30000, -30000};
    return frames;
}

TEST_F(WaveViewer, searchShowsTheFoundRunAHundredFramesIntoItsPage) {
    view(clippedat(200000, {50, 150000}), [&] {
        auto* v = waveformviewer();
        v->minclip = -30000;
        v->maxclip = 30000;
        v->Button1->click();  // the run at 50 lies inside the visible page: not found
        // The search starts after the visible part of the page, skips the run at 50 and finds the
        // one at 150000. The page then begins at 149900, which puts the find in column 100 and its
        // red segment in column 99.
        EXPECT_EQ(v->pagestart, 150000 - 100);
        v->FormPaint();
        EXPECT_GT(redpixels(v->Image1, 99, 99), 0);
        EXPECT_EQ(v->Edit2->text(), "3");
        EXPECT_TRUE(v->Button1->isEnabled());
        EXPECT_FALSE(v->Button2->isEnabled());
        EXPECT_EQ(v->cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(v->samplecount, 200000);

        // Starts from the page of the last find, past the run that it shows. A search that finds
        // nothing returns to the start of the file.
        v->Button1->click();  // nothing after it
        EXPECT_EQ(v->pagestart, 0);
    });
    ASSERT_EQ(shown("message").size(), 1u);
    EXPECT_EQ(dialogs.shown.back().text, "No clipping found");
    EXPECT_EQ(dialogs.shown.back().caption, "Result Search");
}

TEST_F(WaveViewer, searchTakesTheMinimumLengthFromItsFieldHeldToOneToFortyOne) {
    struct Case {
        const char* typed;
        const char* shown;
        int pagestart;  // where the search ends up
    };
    // A lone clipped sample at 5000, a run of 15 frames at 90000: 28 samples near the
    // level follow its first frame.
    auto frames = clippedat(100000, {});
    // Clipped in one channel for one frame, so it satisfies a minimum length of 1 but not of 2.
    frames[5000] = {30000, 0};
    for (int k = 90000; k < 90015; ++k) frames[static_cast<std::size_t>(k)] = {30000, 30000};
    // The length counts samples of both channels, not frames: 15 frames hold 30 samples, of which
    // 28 follow the first frame. So 20 is still found, while 41 is not and ends on page 0. Values
    // below 1 become 1 and values above 41 become 41; 2*3 is evaluated to 6.
    for (const Case& c : std::vector<Case>{{"0", "1", 4900}, {"1", "1", 4900}, {"2", "2", 89900},
                                           {"20", "20", 89900}, {"41", "41", 0}, {"100", "41", 0}, {"2*3", "6", 89900}}) {
        view(frames, [&] {
            waveformviewer()->Edit2->setText(c.typed);
            waveformviewer()->Button1->click();
            EXPECT_EQ(waveformviewer()->Edit2->text(), c.shown) << c.typed;
            EXPECT_EQ(waveformviewer()->pagestart, c.pagestart) << c.typed;
        });
    }
}

TEST_F(WaveViewer, aFindBeforeFrameHundredShowsThePageFromFrameZero) {
    view(clippedat(10000, {}), [&] {
        auto* v = waveformviewer();
        // Left samples of 100 are on this level and right samples of -100 lie below it, so the
        // first frame examined is a hit.
        v->minclip = 100;  // every frame touches this level
        v->maxclip = 32768;
        v->Button1->click();
        // The find is the very frame where the search starts, which is the smaller of the box
        // width and the page, so this also pins down the starting point.
        EXPECT_EQ(v->pagestart, std::min(v->ScrollBox1->width(), W()) - 100);
        v->pagestart = 0;
        // With a box 50 wide the search starts and finds at frame 50. A page start of 50 - 100 =
        // -50 has to be raised to 0.
        v->ScrollBox1->resize(50, v->ScrollBox1->height());
        v->Button1->click();
        EXPECT_EQ(v->pagestart, 0);
    });
}

TEST_F(WaveViewer, aBoxWiderThanThePageStartsTheSearchRightAfterThePage) {
    view(clippedat(100000, {3000, 50000}), [&] {
        auto* v = waveformviewer();
        v->minclip = -30000;
        v->maxclip = 30000;
        ASSERT_LT(W(), 2900);
        // With W() at 2048 the box would be 3048 wide. A search that started there would miss the
        // beginning of the run at 3000, so it has to start at the page's end. The assertion above
        // keeps that run outside the page.
        v->ScrollBox1->resize(W() + 1000, v->ScrollBox1->height());
        v->Button1->click();
        EXPECT_EQ(v->pagestart, 3000 - 100);
    });
}

TEST_F(WaveViewer, aFindOutOfTheBoxsViewIsScrolledIntoIt) {
    struct Case {
        const char* what;
        int run;           // the clipped run's first frame
        bool scrolledright;  // the box scrolled fully right before the search
        int findcolumn;    // where the find is drawn; -1: W - 50
    };
    // The run at 60000 gets a page from 59900 and so column 100. For the run at 99950 a start of
    // 99850 would pass the end of the file, so the page is held at 100000 - W() and the find lands
    // in column W() - 50.
    const std::vector<Case> cases{
        {"at x = 100, the box scrolled right", 60000, true, 100},
        {"at x = 100, the box at the left stays", 60000, false, 100},
        {"on the last page, right of the view", 100000 - 50, false, -1},
    };
    for (const Case& c : cases) {
        view(clippedat(100000, {c.run}), [&] {
            auto* v = waveformviewer();
            v->minclip = -30000;
            v->maxclip = 30000;
            QScrollBar* bar = v->ScrollBox1->horizontalScrollBar();
            bar->setValue(c.scrolledright ? bar->maximum() : 0);
            v->Button1->click();
            QTest::qWait(20);
            const int x = c.findcolumn < 0 ? W() - 50 : c.findcolumn;
            EXPECT_GT(redpixels(v->Image1, x - 1, x - 1), 0) << c.what;  // the segment that ends at the find
            // Converts the image column to a position in the visible part of the box, which takes
            // the current scroll position into account.
            const int inview = v->Image1->mapTo(v->ScrollBox1->viewport(), QPoint(x, 0)).x();
            EXPECT_GE(inview, 0) << c.what;
            EXPECT_LT(inview, v->ScrollBox1->viewport()->width()) << c.what;
            // Column 100 is already in view with the box at the left, so the search must not
            // scroll.
            if (!c.scrolledright && c.findcolumn >= 0) {
                EXPECT_EQ(bar->value(), 0) << c.what;
            }
        });
    }
}

TEST_F(WaveViewer, theScrollBoxShowsFocusAndScrollsByKeys) {
    view(std::vector<TStereoFrame>(10000, {5, 5}), [&] {
        auto* v = waveformviewer();
        QScrollArea* box = v->ScrollBox1;
        // A quarter-page view leaves about three quarters to scroll, so a page step in either
        // direction fits without hitting a limit.
        box->resize(W() / 4, box->height());  // a view of a quarter page on any screen
        QScrollBar* bar = box->horizontalScrollBar();
        const QColor highlight = box->palette().color(QPalette::Highlight);
        // Grabs the box anew on each call and takes its leftmost pixel at half height, which
        // belongs to the frame around it.
        auto frame = [&] { return QColor(box->grab().toImage().pixel(0, box->height() / 2)); };
        EXPECT_NE(frame(), highlight);
        typeinto(v->Edit1, "");  // the window active, the focus in the field
        QTest::keyClick(v->Edit1, Qt::Key_Backtab);  // the box comes before the field
        ASSERT_TRUE(box->hasFocus());
        EXPECT_EQ(frame(), highlight);

        const int view = box->viewport()->width();
        struct Step {
            Qt::Key key;
            int from;
            int to;
        };
        const int right = bar->maximum();
        ASSERT_GT(right, view);
        // Page keys move by the width of the view and arrows by 20 pixels; a page up from 10 is
        // held at 0. Each row sets its own starting point, so the order does not matter.
        for (const Step& s : std::vector<Step>{{Qt::Key_End, 0, right},
                                               {Qt::Key_Home, right, 0},
                                               {Qt::Key_PageDown, 0, view},
                                               {Qt::Key_PageUp, right, right - view},
                                               {Qt::Key_PageUp, 10, 0},
                                               {Qt::Key_Right, 0, 20},
                                               {Qt::Key_Left, 30, 10}}) {
            bar->setValue(s.from);
            QTest::keyClick(box, s.key);
            EXPECT_EQ(bar->value(), s.to) << s.key << " from " << s.from;
        }
        // Tab must still leave the box, even though it handles other keys itself.
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_FALSE(box->hasFocus());
        EXPECT_NE(frame(), highlight);
    });
}

TEST_F(WaveViewer, stopKeepsThePageAndShowsNoBox) {
    view(clippedat(200000, {}), [&] {
        auto* v = waveformviewer();
        v->pagestart = 1234;
        // Queued before the search starts, because the click on the search button does not return
        // until the search has ended. The timer fires when the search handles events.
        QTimer::singleShot(0, v->Button2, &QPushButton::click);
        v->Button1->click();
        // Unlike a search that ran to the end without a find, a stopped one does not go back to
        // page 0.
        EXPECT_EQ(v->pagestart, 1234);
        EXPECT_TRUE(v->Button1->isEnabled());
        QTest::qWait(50);  // the repaint that the stop asks for shows the page start
        EXPECT_EQ(v->Edit1->text().toStdString(), ondulo::pagestarttext(1234, 7));
    });
    EXPECT_TRUE(shown("message").empty());
}

TEST_F(WaveViewer, aSearchWithoutAFindLeavesTheLastProgressTimeInTheFieldUnderTheBox) {
    const int frames = 300000;
    view(clippedat(frames, {}), [&] {
        auto* v = waveformviewer();
        const int S = std::min(v->ScrollBox1->width(), W());
        // Counting starts at frame S, so the 22050th frame read has index S + 22049. With S at
        // 1000 the points are 23049, 45099 and so on, and the last one below 300000 is 287649.
        int last = -1;  // the last progress point: every 22050th frame read
        for (int k = S + 22049; k < frames; k += 22050) last = k;
        v->Button1->click();
        // The box has been shown; the repaint it asks for has not run yet.
        ASSERT_EQ(shown("message").size(), 1u);
        EXPECT_EQ(v->Edit1->text().toStdString(), ondulo::pagestarttext(last, 7));
        EXPECT_EQ(v->Edit1->cursorPosition(), 0);
        // Once events run, the pending repaint replaces the progress time with the start of the
        // page, which is 0 again.
        QTest::qWait(50);
        EXPECT_EQ(v->Edit1->text(), "0");
    });
}

TEST_F(WaveViewer, pagesTurnedDuringASearchDoNotMoveItAndALaterFindWins) {
    view(clippedat(200000, {150000}), [&] {
        auto* v = waveformviewer();
        v->minclip = -30000;
        v->maxclip = 30000;
        bool searchingseen = false;
        // Acts in the middle of the search: turning pages changes pagestart, and painting reads
        // from the same stream. The search must keep its own position, or it would go on from the
        // wrong frame and miss the run.
        QTimer::singleShot(0, [&] {
            searchingseen = !v->Button1->isEnabled() && v->Button4->isEnabled();
            v->Button4->click();
            v->Button4->click();
            v->FormPaint();  // reads the viewer's stream in the middle of the search
        });
        v->Button1->click();
        EXPECT_TRUE(searchingseen);
        // The find overrides the pages turned meanwhile.
        EXPECT_EQ(v->pagestart, 150000 - 100);
    });
}

TEST_F(WaveViewer, closingDuringASearchStopsItAndWaitsForItsEnd) {
    bool visibleafterclose = false;
    view(clippedat(200000, {150000}), [&] {
        auto* v = waveformviewer();
        v->minclip = -30000;
        v->maxclip = 30000;
        // Both ways of closing are tried while the search runs. The window has to stay open and
        // keep its stream, because the search is still reading from it.
        QTimer::singleShot(0, [&] {
            v->close();
            QTest::keyClick(v, Qt::Key_Escape);
            visibleafterclose = v->isVisible() && v->stream != nullptr;
        });
        v->Button1->click();
        // The request stops the search at its next progress point; then the window closes.
        EXPECT_FALSE(v->isVisible());
        // The run at 150000 lies many progress points ahead, so the search ends before reaching it
        // and the page stays put.
        EXPECT_EQ(v->pagestart, 0);
    });
    EXPECT_TRUE(visibleafterclose);
    EXPECT_TRUE(mainwindow()->isVisible());
    EXPECT_TRUE(shown("message").empty());
}

TEST_F(WaveViewer, enterInTheLengthFieldStartsNoSearch) {
    view(clippedat(200000, {150000}), [&] {
        auto* v = waveformviewer();
        v->minclip = -30000;
        v->maxclip = 30000;
        // In a dialog, Enter can press a default button. A search started that way would move the
        // page to 149900, and a close would hide the window; the checks below exclude both.
        QTest::keyClick(v->Edit2, Qt::Key_Return);
        EXPECT_EQ(v->pagestart, 0);
        EXPECT_TRUE(v->isVisible());
    });
    EXPECT_TRUE(shown("message").empty());
}

TEST_F(WaveViewer, aFileRemovedAfterOpenIsShownAndSearchedFromTheFileThatOpenOpened) {
    const auto path = dir.file("wave.wav");
    wavgen::writecdwav(path, clippedat(200000, {150000}));
    openfile(path);
    mainwindow()->Histogram1->trigger();
    // On POSIX systems a removed file stays readable through a handle that is already open,
    // whereas opening it again by name would fail.
    std::filesystem::remove(path);
    bool visible = false;
    dialogs.onmodal = [&](QDialog* w) {
        QCoreApplication::processEvents();
        visible = w->isVisible();
        waveformviewer()->minclip = -30000;
        waveformviewer()->maxclip = 30000;
        waveformviewer()->Button1Click();  // Search for Clipping
    };
    mainwindow()->Oscilloscoop1->trigger();
    EXPECT_TRUE(visible);
    EXPECT_TRUE(shown("error").empty());
    // The same 100 frames of lead-in that the other tests write out as a number.
    EXPECT_EQ(waveformviewer()->pagestart, 150000 - ondulo::kClipLeadIn);
    EXPECT_TRUE(mainwindow()->isVisible());
    EXPECT_EQ(waveformviewer()->stream, nullptr);
}

TEST_F(WaveViewer, aNameThatIsNotUtf8IsReadByItsOwnBytes) {
    // The bytes FF and 80 do not form valid UTF-8, so an ordinary conversion to QString would lose
    // them. The path therefore goes through pathfrombytes() and openpath() instead of the
    // fixture's openfile().
    const std::string path = dir.file("clipped \xff\x80.wav");
    wavgen::writecdwav(path, clippedat(5000, {100}));
    mainwindow()->openpath(platform::pathfrombytes(path));
    bool open = false;
    dialogs.onmodal = [&](QDialog*) {
        open = waveformviewer()->stream != nullptr;
        waveformviewer()->Button1->click();
    };
    mainwindow()->Oscilloscoop1->trigger();
    EXPECT_TRUE(trackanalysed());
    EXPECT_TRUE(open);
    EXPECT_EQ(waveformviewer()->pagestart, 0);  // the run at 100 lies in the page: no clipping after it
    EXPECT_TRUE(shown("error").empty());
}

TEST_F(WaveViewer, badTextInTheLengthFieldLeavesTheViewerIdle) {
    view(clippedat(5000, {}), [&] {
        waveformviewer()->Edit2->setText("1E30");  // beyond the integer range
        waveformviewer()->Button1->click();
        // The error interrupts the click handler, so the buttons and the cursor must not be left
        // in their searching state.
        EXPECT_TRUE(waveformviewer()->Button1->isEnabled());
        EXPECT_FALSE(waveformviewer()->Button2->isEnabled());
        EXPECT_EQ(waveformviewer()->cursor().shape(), Qt::ArrowCursor);
    });
    EXPECT_EQ(shown("error").size(), 1u);
}

// The same audio as FLAC: Open takes it, the pass finds the same clip levels, and a page in
// the middle of the file (not at the start of a FLAC block) shows the same pixels.
TEST_F(WaveViewer, aFlacFileShowsThePixelsOfTheSameAudioInAWavFile) {
    wavgen::MusicOptions options;
    options.frames = 300000;
    options.loudness = 1.3;
    options.clipat = 30000;
    const auto m = wavgen::music(options);
    wavgen::writecdwav(dir.file("m.wav"), m);
    wavgen::writeflac(dir.file("m.flac"), m);
    struct Page {
        QImage upper, lower;
        QString amplification;
    };
    // Returns what the viewer drew for one file. The local variable hides the fixture's shown()
    // inside this lambda.
    auto page = [&](const std::string& path) {
        openfile(path);
        EXPECT_EQ(mainwindow()->samplecount, 300000) << path;
        Page shown;
        dialogs.onmodal = [&](QDialog*) {
            waveformviewer()->pagestart = 196001;  // in a loud passage
            waveformviewer()->FormPaint();
            // Takes deep copies, since the same two images are painted again for the second file.
            shown = {waveformviewer()->Image1->image().copy(), waveformviewer()->Image2->image().copy(), waveformviewer()->Label3->text()};
        };
        mainwindow()->Oscilloscoop1->trigger();
        return shown;
    };
    const Page wav = page(dir.file("m.wav"));
    const Page flac = page(dir.file("m.flac"));
    EXPECT_TRUE(dialogs.shown.empty());
    int red = 0;  // the page holds clipped samples
    // Guards against a hollow comparison: without red pixels the equality below would say nothing
    // about the clip levels of the two files.
    for (int x = 0; x < wav.upper.width(); ++x)
        for (int y = 0; y < wav.upper.height(); ++y) red += isred(wav.upper.pixel(x, y));
    EXPECT_GT(red, 0);
    EXPECT_EQ(flac.upper, wav.upper);
    EXPECT_EQ(flac.lower, wav.lower);
    EXPECT_EQ(flac.amplification, wav.amplification);
}

}  // namespace
