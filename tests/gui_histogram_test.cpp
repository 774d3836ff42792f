/*
 * Drives the histogram window through the running program: the tests write WAV files, open them,
 * trigger the menu command or a control, and check labels, scroll bar, counts and drawn pixels.
 * They share the fixture's windows and its dialogs object, whose onmodal handler runs while a
 * window is up. A test sets a state, paints through view() or FormPaint, and only then compares.
 * The chart has 512 columns for the 65,536 sample levels, so 128 levels per column show the whole
 * range; the zoom, scroll and jump tests derive their numbers from that.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QMouseEvent>
#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QtTest/QTest>

#include "app/mainwindow.h"
#include "core/measures/dynamicrange.h"
#include "histogram/histogramwindow.h"
#include "platform/paintbox.h"
#include "platform/scrollbar.h"
#include "tests/support/guifixture.h"

namespace {

using HistogramWindow = WindowsTest;

// One painted state of the chart. Position counts columns from level -32768, so lowest = -32768 +
// position * binsize: position 256 at binsize 64 gives -16384.
struct View {
    int binsize;
    int position;
    int lowest;
    int highest;
};

// Calls FormPaint before reading, so the labels are those of the present zoom and scroll position.
// A label that is not a number reads as 0, because toInt gives 0 on failure.
View view() {
    histogramwindow()->FormPaint();
    return {histogramwindow()->binsize, histogramwindow()->ScrollBar1->value(), histogramwindow()->Label5->text().toInt(),
            histogramwindow()->Label6->text().toInt()};
}

// Calls the mouse handler directly, without a Qt event. The expected views show that x counts as a
// column number without taking off the two pixels before the first column, so 258 stands for
// column 258.
void click(int x) { histogramwindow()->PaintBox2MouseDown(Qt::LeftButton, Qt::NoModifier, x, 10); }

void expectview(const View& v, int binsize, int lowest, int highest) {
    EXPECT_EQ(v.binsize, binsize);
    EXPECT_EQ(v.lowest, lowest);
    EXPECT_EQ(v.highest, highest);
}

// A file with silence first, then frames at a few levels, and 40 frames at +-30000.
std::vector<wavgen::TStereoFrame> clippedframes() {
    std::vector<wavgen::TStereoFrame> frames(500, {0, 0});
    // Left runs from -25 to 24 and is 0 once in 50 frames, 40 times in all; right runs from -6 to
    // 0. The first of these frames has left -25, so the silence ends exactly at frame 500.
    for (int i = 0; i < 2000; ++i) frames.push_back({static_cast<short>(i % 50 - 25), static_cast<short>(-(i % 7))});
    for (int i = 0; i < 40; ++i) frames.push_back({30000, -30000});
    // A silent frame at the end still counts, as only the leading silence is left out. In total
    // 500 + 2000 + 40 + 1 = 2,541 frames.
    frames.push_back({0, 0});
    return frames;
}

TEST_F(HistogramWindow, histogramCommandCountsOnceAndShowsTheResults) {
    const auto path = dir.file("clip.wav");
    wavgen::writecdwav(path, clippedframes());
    openfile(path);
    bool mainvisible = true;
    // Runs while the window is shown, when the main window should be hidden. It runs again at the
    // second trigger, so mainvisible must live to the end of the test.
    dialogs.onmodal = [&](QDialog* w) {
        EXPECT_EQ(w, static_cast<QDialog*>(histogramwindow()));
        mainvisible = mainwindow()->isVisible();
    };
    mainwindow()->Histogram1->trigger();
    ASSERT_EQ(dialogs.modals.size(), 1u);
    EXPECT_FALSE(mainvisible);
    EXPECT_TRUE(mainwindow()->isVisible());
    EXPECT_TRUE(trackanalysed());
    EXPECT_EQ(histogramwindow()->Label13->text(), "-30000");
    EXPECT_EQ(histogramwindow()->Label14->text(), "30000");
    EXPECT_EQ(histogramwindow()->Label16->text(), "-30000");
    EXPECT_EQ(histogramwindow()->Label18->text(), "30000");
    EXPECT_EQ(histogramwindow()->track()->left()[32768], 41);  // 40 in the music and the last frame; the lead-in not
    // Under each level its clipped samples per channel, shared over the 2,541 frames the pass
    // went over (the lead-in of 500 included): 40 / 2,541 = 1.574 %.
    EXPECT_EQ(histogramwindow()->MinClipLeft->text(), "L 0 (0 %)");
    // The right channel holds all 40 samples at -30000 and the left none, so a mix-up of the
    // channels would show here.
    EXPECT_EQ(histogramwindow()->MinClipRight->text(), "R 40 (1.57 %)");
    EXPECT_EQ(histogramwindow()->MaxClipLeft->text(), "L 40 (1.57 %)");
    EXPECT_EQ(histogramwindow()->MaxClipRight->text(), "R 0 (0 %)");
    // The lines sit between the levels, inside the box, and the boxes do not overlap.
    EXPECT_LT(histogramwindow()->Label13->geometry().bottom(), histogramwindow()->MinClipLeft->geometry().top());
    EXPECT_LT(histogramwindow()->MinClipRight->geometry().bottom(), histogramwindow()->Label14->geometry().top());
    EXPECT_LT(histogramwindow()->MaxClipRight->geometry().bottom(), histogramwindow()->GroupBox1->contentsRect().bottom());
    EXPECT_LT(histogramwindow()->GroupBox1->geometry().bottom(), histogramwindow()->GroupBox2->geometry().top());
    EXPECT_EQ(mainwindow()->ProgressLabel->text(), "Ready");
    EXPECT_EQ(mainwindow()->ProgressBar1->value(), 0);

    // The second command uses the store as it is: no pass, so no error for a missing file.
    std::filesystem::remove(path);
    mainwindow()->Histogram1->trigger();
    EXPECT_EQ(dialogs.modals.size(), 2u);
    EXPECT_TRUE(shown("error").empty());
}

// Under its boxes, without moving them, the side panel shows the track's DR as core measures
// it on a read of its own, and the sample peak per channel as a plain loop finds it; a track
// too short for a figure shows "DR-" with the reason in the tooltip.
TEST_F(HistogramWindow, showsTheTracksDrAndSamplePeakUnderItsBoxes) {
    wavgen::MusicOptions o;
    // 661,599 frames, about 15 seconds: enough 3-second blocks for a DR figure, and not a whole
    // number of them.
    o.frames = 15 * 44100 + 99;
    o.seed = 41;
    o.loudness = 0.8;
    std::vector<wavgen::TStereoFrame> frames(1000, {0, 0});
    const auto music = wavgen::music(o);
    frames.insert(frames.end(), music.begin(), music.end());
    const std::string path = dir.file("music.wav");
    wavgen::writecdwav(path, frames);
    const QRect box1 = histogramwindow()->GroupBox1->geometry(), box2 = histogramwindow()->GroupBox2->geometry();
    openfile(path);
    mainwindow()->Histogram1->trigger();

    const ondulo::measures::DrResult dr = ondulo::measures::filedr(path, static_cast<ondulo::FrameCount>(frames.size()), 1);
    ASSERT_TRUE(dr.dr);
    // Rounds to one decimal before formatting, with halves away from zero: 11.25 becomes 112.5,
    // then 113, then 11.3.
    const auto decimal = [](double x) { return QString::number(std::round(x * 10) / 10, 'f', 1); };
    EXPECT_EQ(histogramwindow()->DrLabel->text(), QString::fromStdString(ondulo::measures::drtext(dr.dr)));
    EXPECT_EQ(histogramwindow()->DrLabel->toolTip(),
              "left " + decimal(*dr.channels[0].dr) + " dB, right " + decimal(*dr.channels[1].dr) + " dB");
    int peakleft = 0, peakright = 0;
    for (const auto& f : frames) {
        // Widened to int, so a sample of -32768 gives 32768, which a short cannot hold.
        peakleft = std::max(peakleft, std::abs(int{f.left}));
        peakright = std::max(peakright, std::abs(int{f.right}));
    }
    EXPECT_EQ(histogramwindow()->PeakLabel->text(), QString("Peak %1 / %2").arg(peakleft).arg(peakright));
    EXPECT_EQ(histogramwindow()->GroupBox1->geometry(), box1);
    EXPECT_EQ(histogramwindow()->GroupBox2->geometry(), box2);
    for (QLabel* label : {histogramwindow()->DrLabel, histogramwindow()->PeakLabel}) {
        EXPECT_GT(label->geometry().top(), box2.bottom());
        EXPECT_FALSE(label->text().isEmpty());
        EXPECT_LE(label->geometry().bottom(), histogramwindow()->height());
        EXPECT_LE(label->geometry().right(), histogramwindow()->width());
    }

    // Two 3-second blocks take 2 * 3 * 44,100 = 264,600 frames and this file has 2,541. The peak
    // is still shown, as it needs no blocks.
    wavgen::writecdwav(dir.file("short.wav"), clippedframes());
    openfile(dir.file("short.wav"));
    mainwindow()->Histogram1->trigger();
    EXPECT_GT(histogramwindow()->PeakLabel->geometry().left(), histogramwindow()->DrLabel->geometry().right());
    EXPECT_EQ(histogramwindow()->DrLabel->text(), "DR-");
    EXPECT_EQ(histogramwindow()->DrLabel->toolTip(), "shorter than two 3-second blocks");
    EXPECT_EQ(histogramwindow()->PeakLabel->text(), "Peak 30000 / 30000");
}

// The path goes away between open and the first count, so the pass can succeed only on what
// openfile kept, not by opening the name again.
TEST_F(HistogramWindow, aFileRemovedAfterOpenIsCountedFromTheFileThatOpenOpened) {
    const auto path = dir.file("gone.wav");
    wavgen::writecdwav(path, clippedframes());
    openfile(path);
    std::filesystem::remove(path);
    mainwindow()->Histogram1->trigger();
    EXPECT_TRUE(shown("error").empty());
    EXPECT_EQ(dialogs.modals.size(), 1u);
    EXPECT_TRUE(trackanalysed());
    // Every frame after the silent lead-in of 500 counted once per channel.
    std::int64_t left = 0;
    for (const auto count : histogramwindow()->track()->left()) left += count;
    // 2,541 - 500 = 2,041. The sum runs over all levels, so it shows a frame missed or read twice,
    // but not one counted under a wrong level.
    EXPECT_EQ(left, static_cast<std::int64_t>(clippedframes().size()) - 500);
    EXPECT_TRUE(mainwindow()->isVisible());
    EXPECT_EQ(mainwindow()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(mainwindow()->ProgressLabel->text(), "Ready");
    EXPECT_TRUE(mainwindow()->MainMenu1->isEnabled());
}

TEST_F(HistogramWindow, stopDuringThePassKeepsAValidPartialHistogram) {
    const auto path = dir.file("long.wav");
    // Every frame has level 7 and there is no silence, so a single counter tells how far the pass
    // got.
    std::vector<wavgen::TStereoFrame> frames(10000, {7, 7});
    wavgen::writecdwav(path, frames);
    openfile(path);
    QString labelduringpass;
    bool menuenabledduringpass = true;
    // The timer is set before the trigger, which blocks, and fires once the pass handles events.
    // Label and menu are read before the click on Stop, because both go back to normal when the
    // pass ends.
    QTimer::singleShot(0, [&] {
        labelduringpass = mainwindow()->ProgressLabel->text();
        menuenabledduringpass = mainwindow()->MainMenu1->isEnabled();
        mainwindow()->Button1->click();
    });
    mainwindow()->Histogram1->trigger();
    EXPECT_EQ(labelduringpass, "Calculating Histogram");
    EXPECT_FALSE(menuenabledduringpass);
    EXPECT_TRUE(trackanalysed());
    // 99 of the 10,000 frames are counted. The pass keeps them, the track counts as analysed, and
    // the window opens on the partial result.
    EXPECT_EQ(histogramwindow()->track()->left()[32768 + 7], 99);  // stopped at the first progress point
    EXPECT_EQ(dialogs.modals.size(), 1u);
    EXPECT_EQ(mainwindow()->ProgressLabel->text(), "Ready");
    EXPECT_EQ(mainwindow()->ProgressBar1->value(), 0);
    EXPECT_TRUE(mainwindow()->MainMenu1->isEnabled());
}

// Unlike Stop, closing the main window during the pass leaves no window at all: the histogram is
// not shown and the main window does not come back. The 99 counted frames show that the pass ended
// at the same point as with Stop.
TEST_F(HistogramWindow, closingTheMainWindowDuringThePassStopsIt) {
    const auto path = dir.file("long.wav");
    wavgen::writecdwav(path, std::vector<wavgen::TStereoFrame>(10000, {7, 7}));
    openfile(path);
    QTimer::singleShot(0, [&] { mainwindow()->close(); });
    mainwindow()->Histogram1->trigger();
    EXPECT_TRUE(dialogs.modals.empty());
    EXPECT_FALSE(mainwindow()->isVisible());
    EXPECT_EQ(histogramwindow()->track()->left()[32768 + 7], 99);
}

TEST_F(HistogramWindow, zoomClicksBringTheClickedLevelToTheMiddle) {
    histogramwindow()->show();
    expectview(view(), 128, -32768, 32767);

    // Level -32768 + 258 * 128 = 256 goes to the middle of 512 columns of 64 levels. The start
    // would be 256 - 16384 = -16128, column 260, which snaps down to 256, a multiple of 64, so the
    // view starts at -16384.
    click(258);
    View v = view();
    expectview(v, 64, -16384, 16383);
    EXPECT_EQ(v.position, 256);
    // The small step equals the binsize, and the large one is 128 * 64 = 8192.
    EXPECT_EQ(histogramwindow()->ScrollBar1->singleStep(), 64);
    EXPECT_EQ(histogramwindow()->ScrollBar1->pageStep(), 8192);

    histogramwindow()->clean();
    // Centring here would start the view below the lowest level, so the start is held at -32768,
    // and 512 * 64 levels end at -1.
    click(0);
    expectview(view(), 64, -32768, -1);
    histogramwindow()->clean();
    // The last x that still counts. The start is held at column 1024 - 512 = 512, which is level
    // 0.
    click(516);
    v = view();
    expectview(v, 64, 0, 32767);
    EXPECT_EQ(v.position, 512);
    histogramwindow()->clean();
    click(517);  // beyond the box
    expectview(view(), 128, -32768, 32767);
}

TEST_F(HistogramWindow, eightZoomInClicksEndAtOneLevelPerColumn) {
    histogramwindow()->show();
    // Halves down to 1 and stays there; the eighth click only moves the view.
    const int binsizes[] = {64, 32, 16, 8, 4, 2, 1, 1};
    View v{};
    for (int i = 0; i < 8; ++i) {
        // Column 258 is two past the middle one, 256, so a click drifts to the right, less what
        // snapping takes away. From -488 at binsize 2, level -488 + 516 = 28 is centred at binsize
        // 1: 28 - 256 = -228. The eighth click then adds 2.
        if (i == 7) expectview(v, 1, -228, 283);
        click(258);
        v = view();
        EXPECT_EQ(v.binsize, binsizes[i]) << "click " << i + 1;
    }
    expectview(v, 1, -226, 285);
}

TEST_F(HistogramWindow, jumpsToTheLowLevelsAndTheClippingZone) {
    histogramwindow()->show();
    QTest::mouseClick(histogramwindow()->Button1, Qt::LeftButton);
    expectview(view(), 1, 4, 515);
    histogramwindow()->BitBtn2->click();
    EXPECT_TRUE(histogramwindow()->zoomout);
    // A mouse event sent to the paint box itself. Zooming out centres 4 + 258 = 262 at binsize 2:
    // the start -250 is column 16259, snapped to the even 16258, which is level -252.
    QTest::mouseClick(histogramwindow()->PaintBox2, Qt::LeftButton, Qt::NoModifier, QPoint(258, 100));
    expectview(view(), 2, -252, 771);
    histogramwindow()->BitBtn1->click();
    EXPECT_FALSE(histogramwindow()->zoomout);

    // With a minimum found, the view starts 10 levels below it: -20000 gives -20010. Otherwise it
    // ends 11 above the maximum: 20000 gives 20011. Both are held inside the range, so 32767 gives
    // 32256 to 32767.
    struct {
        bool minfound;
        // The rows use -32769 and 32768, one step outside 16 bits, where no level was found.
        int minclip;
        bool maxfound;
        int maxclip;
        int lowest, highest;
    } cases[] = {
        {true, -20000, true, 20000, -20010, -19499},
        {false, -32769, true, 20000, 19500, 20011},
        {false, -32769, true, 32767, 32256, 32767},
        {true, -32768, false, 32768, -32768, -32257},
    };
    // The window shows the clip levels of its track's analysis.
    const auto bytes = wavgen::cdwavbytes(std::vector<wavgen::TStereoFrame>(10));
    const auto show = [&](const ondulo::ClipLevels& clip) {
        auto track = std::make_shared<ondulo::Track>(fileio::ByteSource::inmemory(bytes.data(), bytes.size(), "c.wav"));
        // The levels shown come from the analysis set here, not from the ten frames.
        ondulo::LevelAnalysis found{};
        found.clip = clip;
        track->setanalysis(found);
        histogramwindow()->settrack(track);
    };
    for (const auto& c : cases) {
        histogramwindow()->clean();
        show({c.minclip, c.maxclip, c.minfound, c.maxfound});
        histogramwindow()->Button2->click();
        expectview(view(), 1, c.lowest, c.highest);
    }
    histogramwindow()->clean();
    show({});
    histogramwindow()->Button2->click();  // nothing found: nothing happens
    expectview(view(), 128, -32768, 32767);
}

// Positions count columns, not levels. They are rounded down to a multiple of the binsize and then
// held at the last whole view: at binsize 64 there are 1024 columns, so 1023 becomes 960 and then
// 1024 - 512 = 512.
TEST_F(HistogramWindow, scrollPositionsSnapToTheBinSize) {
    histogramwindow()->show();
    click(258);  // binsize 64, position 256
    struct {
        int set, snapped;
    } cases[] = {{1, 0}, {63, 0}, {64, 64}, {127, 64}, {512, 512}, {1023, 512}};
    for (const auto& c : cases) {
        histogramwindow()->ScrollBar1->setValue(c.set);
        EXPECT_EQ(histogramwindow()->ScrollBar1->value(), c.snapped) << c.set;
        // The window's own start must equal the bar's value even when the value that was set had
        // to be corrected.
        EXPECT_EQ(histogramwindow()->scrollstart, c.snapped) << c.set;
    }
    histogramwindow()->clean();
    histogramwindow()->ScrollBar1->setValue(300);  // at 128 levels per column the view cannot move
    EXPECT_EQ(histogramwindow()->ScrollBar1->value(), 0);
}

// The scroll bar's groove and thumb as the style draws them.
struct Thumb {
    QRect groove, thumb;
};

// Call it again after each move: the rectangles are copies and do not follow the thumb.
Thumb thumb() {
    return {histogramwindow()->ScrollBar1->part(QStyle::SC_ScrollBarGroove),
            histogramwindow()->ScrollBar1->part(QStyle::SC_ScrollBarSlider)};
}

void mouse(QEvent::Type type, const QPoint& at) {
    // An event's buttons are those still down after it, so a release holds none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, histogramwindow()->ScrollBar1->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(histogramwindow()->ScrollBar1, &event);
}

TEST_F(HistogramWindow, scrollThumbShowsThePartOfTheLevelsInView) {
    histogramwindow()->show();
    const int minthumb = histogramwindow()->style()->pixelMetric(QStyle::PM_ScrollBarSliderMin, nullptr, histogramwindow()->ScrollBar1);
    // Columns are 65,536 / binsize: 1024 at 64 and 4096 at 16. The three clicks reach column 1796,
    // snapped to a multiple of 16: 1792.
    const struct {
        const char* view;
        std::function<void()> go;
        int columns;  // column positions of the whole range
        int first;    // first column in view
    } cases[] = {
        {"128 levels per column", [] {}, 512, 0},
        {"64, left half", [] { click(0); }, 1024, 0},
        {"64, middle", [] { click(258); }, 1024, 256},
        {"64, right half", [] { click(516); }, 1024, 512},
        {"16, middle", [] { click(258), click(258), click(258); }, 4096, 1792},
        {"1, low levels", [] { histogramwindow()->Button1->click(); }, 65536, 32772},
        {"1, last view", [] { histogramwindow()->Button1->click(), histogramwindow()->ScrollBar1->setValue(65535); }, 65536, 65024},
    };
    for (const auto& c : cases) {
        histogramwindow()->clean();
        c.go();
        EXPECT_EQ(histogramwindow()->ScrollBar1->value(), c.first) << c.view;
        const auto [groove, t] = thumb();
        // Width: the 512 columns in view over all column positions (the style's minimum at most).
        const int width = std::max(minthumb, groove.width() * 512 / c.columns);
        // Half of the groove at 1024 columns, but only 1/128 of it at 65,536, where the style's
        // minimum takes over if it is larger. One pixel of tolerance covers rounding.
        EXPECT_NEAR(t.width(), width, 1) << c.view;
        // Place: where the view starts, in the room the thumb leaves free.
        const double share = c.columns == 512 ? 0.0 : double(c.first) / (c.columns - 512);
        // At 512 columns nothing can scroll, and the share is set to 0 instead of 0 / 0. For "64,
        // middle" it is 256 / (1024 - 512) = 0.5, so the thumb stands in the centre.
        EXPECT_NEAR(t.left(), groove.left() + share * (groove.width() - t.width()), 1) << c.view;
        EXPECT_EQ(t.top(), groove.top()) << c.view;
    }
}

TEST_F(HistogramWindow, troughMovesByTheLargeChangeAndTheThumbDragsOverTheViewStarts) {
    histogramwindow()->show();
    histogramwindow()->Button1->click();  // one level per column, position 32772, large change 128
    Thumb now = thumb();
    const QPoint trough(now.thumb.right() + 4, now.thumb.center().y());
    mouse(QEvent::MouseButtonPress, trough);
    mouse(QEvent::MouseButtonRelease, trough);
    EXPECT_EQ(histogramwindow()->ScrollBar1->value(), 32772 + 128);

    now = thumb();
    const QPoint grip = now.thumb.center();
    mouse(QEvent::MouseButtonPress, grip);
    mouse(QEvent::MouseMove, QPoint(now.groove.right() + 50, grip.y()));
    mouse(QEvent::MouseButtonRelease, QPoint(now.groove.right() + 50, grip.y()));
    EXPECT_EQ(histogramwindow()->ScrollBar1->value(), 65024);  // the last whole view
    // The thumb touches the end of the groove at the last view start, 65024, not at the last
    // column, 65535.
    EXPECT_EQ(thumb().thumb.right(), thumb().groove.right());
    now = thumb();
    mouse(QEvent::MouseButtonPress, now.thumb.center());
    // A drag keeps the gripped point under the pointer, so the target is the groove's left edge
    // plus the distance of the grip from the thumb's left edge.
    mouse(QEvent::MouseMove, QPoint(now.groove.left() + now.thumb.center().x() - now.thumb.left(), grip.y()));
    mouse(QEvent::MouseButtonRelease, QPoint(0, grip.y()));
    EXPECT_EQ(histogramwindow()->ScrollBar1->value(), 0);
}

TEST_F(HistogramWindow, tabReachesTheScrollBarWhereHomeEndAndTheArrowsWork) {
    histogramwindow()->show();
    histogramwindow()->Button1->click();
    histogramwindow()->Button2->setFocus();
    QTest::keyClick(histogramwindow()->Button2, Qt::Key_Tab);
    // Checked on its own, because the keys below are sent straight to the bar and do not prove
    // that Tab reached it.
    ASSERT_EQ(histogramwindow()->focusWidget(), histogramwindow()->ScrollBar1);
    QTest::keyClick(histogramwindow()->ScrollBar1, Qt::Key_End);
    expectview(view(), 1, 32256, 32767);
    QTest::keyClick(histogramwindow()->ScrollBar1, Qt::Key_Home);
    expectview(view(), 1, -32768, -32257);
    QTest::keyClick(histogramwindow()->ScrollBar1, Qt::Key_Right);
    expectview(view(), 1, -32767, -32256);
    QTest::keyClick(histogramwindow()->ScrollBar1, Qt::Key_Left);
    expectview(view(), 1, -32768, -32257);
}

// Height in pixels of the bar drawn in column k of a chart (from the bottom up).
int barheight(platform::PaintBox* box, int k) {
    const QImage& img = box->image();
    int h = 0;
    // Skips the two pixels before the first column and stops at the first pixel that is not black,
    // so a gap would cut the height short. The test of y comes first, to keep pixelColor inside
    // the image.
    for (int y = img.height() - 1; y >= 0 && img.pixelColor(k + 2, y) == Qt::black; --y) ++h;
    return h;
}

// A track of `path` that holds an analysis, for a test to set its counts.
std::shared_ptr<ondulo::Track> analysedtrack(const std::string& path) {
    wavgen::writecdwav(path, std::vector<wavgen::TStereoFrame>(1, {0, 0}));
    auto track = std::make_shared<ondulo::Track>(fileio::ByteSource(path));
    track->setanalysis({});
    return track;
}

TEST_F(HistogramWindow, barsShareOneScaleRoundedHalfToEven) {
    const auto track = analysedtrack(dir.file("counts.wav"));
    // The window and the test share this track, so counts changed below show at the next FormPaint
    // without another settrack.
    histogramwindow()->settrack(track);
    histogramwindow()->show();
    histogramwindow()->Button1->click();  // one level per column, column k = level k + 4
    auto& L = track->mutableleft();
    auto& R = track->mutableright();
    L.fill(0);
    R.fill(0);
    // y = 256 - 256 * count / 512, where 512 is the largest count of both channels: 3 gives 254.5.
    // The right chart uses the same scale, although its own largest count is 256.
    L[32768 + 4] = 512;  // column 0: top
    L[32768 + 5] = 1;    // 255.5 -> 256: no bar
    R[32768 + 6] = 3;    // 254.5 -> 254: 2 pixels
    R[32768 + 7] = 256;  // half of the height
    histogramwindow()->FormPaint();
    EXPECT_EQ(histogramwindow()->Label1->text(), "512");
    EXPECT_EQ(histogramwindow()->Label3->text(), "512");
    EXPECT_EQ(histogramwindow()->Label2->text(), "0");
    EXPECT_EQ(histogramwindow()->Label4->text(), "0");
    // Lines run from the bottom edge up to y and leave y itself undrawn.
    EXPECT_EQ(barheight(histogramwindow()->PaintBox2, 0), 255);  // y = 0
    EXPECT_EQ(barheight(histogramwindow()->PaintBox2, 1), 0);    // y = 256
    EXPECT_EQ(barheight(histogramwindow()->PaintBox1, 2), 1);    // y = 254
    EXPECT_EQ(barheight(histogramwindow()->PaintBox1, 3), 127);  // y = 128
    EXPECT_EQ(histogramwindow()->PaintBox2->image().pixelColor(1, 255), Qt::white);  // columns start at x = 2

    L.fill(0);
    R.fill(0);
    // With no counts the scale is 0 to 1, not 0 to 0.
    histogramwindow()->FormPaint();  // empty view
    EXPECT_EQ(histogramwindow()->Label1->text(), "1");
    EXPECT_EQ(histogramwindow()->Label2->text(), "0");
    EXPECT_EQ(barheight(histogramwindow()->PaintBox1, 0), 0);

    L.fill(5);
    R.fill(5);
    // Lowest and highest are both 5, a range of zero, which must give no bars.
    histogramwindow()->CheckBox1->setChecked(true);  // floating baseline, every column equal
    histogramwindow()->FormPaint();
    EXPECT_EQ(histogramwindow()->Label1->text(), "5");
    EXPECT_EQ(histogramwindow()->Label2->text(), "5");
    EXPECT_EQ(barheight(histogramwindow()->PaintBox2, 10), 0);

    // The range is now 5 to 9: the 9 fills the chart and the columns at 5 have no height.
    L[32768 + 4] = 9;  // the smallest column is the baseline
    histogramwindow()->FormPaint();
    EXPECT_EQ(histogramwindow()->Label4->text(), "5");
    EXPECT_EQ(barheight(histogramwindow()->PaintBox2, 0), 255);
    EXPECT_EQ(barheight(histogramwindow()->PaintBox2, 1), 0);
}

TEST_F(HistogramWindow, cleanResetsTheViewButKeepsTheResults) {
    histogramwindow()->maxcliplevelp(20000);
    histogramwindow()->mincliplevelp(ondulo::kNoMinClip);
    histogramwindow()->BitBtn2->click();
    histogramwindow()->Button1->click();
    histogramwindow()->clean();
    EXPECT_EQ(histogramwindow()->binsize, 128);
    // 512 columns give positions 0 to 511, although 0 is the only possible view start.
    EXPECT_EQ(histogramwindow()->ScrollBar1->maximum(), 511);
    EXPECT_EQ(histogramwindow()->ScrollBar1->value(), 0);
    EXPECT_EQ(histogramwindow()->Label14->text(), "20000");
    EXPECT_EQ(histogramwindow()->Label13->text(), "no");
    // The zoom direction is not part of the view, so clean leaves it as BitBtn2 set it.
    EXPECT_TRUE(histogramwindow()->zoomout);
}

}  // namespace
