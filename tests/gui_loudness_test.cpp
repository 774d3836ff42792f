// The loudness window and the overs list, driven as a user drives them.
#include <cmath>
#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

#include <ebur128.h>

#include "app/mainwindow.h"
#include "core/measures/loudness.h"
#include "core/measures/trackframes.h"
#include "loudness/loudnesswindow.h"
#include "tests/support/guifixture.h"
#include "viewers/overslist.h"
#include "viewers/waveformviewer.h"

namespace {

using wavgen::TStereoFrame;
using Frames = std::vector<TStereoFrame>;

// Gives the same sine in both channels, with its level relative to 32767: -23 dB gives an
// amplitude of about 2320.
Frames sine1k(ondulo::FrameIndex frames, double db) {
    const double a = 32767.0 * std::pow(10.0, db / 20);
    Frames f(static_cast<std::size_t>(frames));
    for (ondulo::FrameIndex k = 0; k < frames; ++k) {
        const auto v = static_cast<ondulo::SampleValue>(std::lround(a * std::sin(2 * M_PI * 1000.0 * static_cast<double>(k) / 44100)));
        f[static_cast<std::size_t>(k)] = {v, v};
    }
    return f;
}

// Silence with bursts of a sine at fs/4 with a 45 degree phase whose samples reach -0.5 dBFS:
// the wave between them reaches about +2.5 dBTP. Left only, right only or both.
struct Burst {
    // The burst covers kBurstFrames frames from this one; a channel whose flag is false stays at
    // zero there.
    ondulo::FrameIndex first;
    bool left, right;
};
// Bursts start on a frame that is a multiple of 4 and end on a half period: neither edge
// overshoots the +2.5 dBTP by more than a tenth of a dB.
constexpr ondulo::FrameIndex kBurstFrames = 4410;
// About 30935. The samples sit 45 degrees either side of the crest, so the wave peaks at 30935 *
// sqrt(2), about 43749, which is 2.51 dB above 32768.
const int kTilted = static_cast<int>(std::lround(32768 * std::pow(10.0, -0.5 / 20)));

// Each burst must fit inside the requested length, since the index is not checked: a burst at
// 400000 needs at least 404410 frames.
Frames tiltedbursts(ondulo::FrameIndex frames, const std::vector<Burst>& bursts) {
    Frames f(static_cast<std::size_t>(frames));
    for (const Burst& b : bursts)
        for (ondulo::FrameIndex k = b.first; k < b.first + kBurstFrames; ++k) {
            // Two samples up, then two down, make one period of four frames. The phase follows the
            // absolute frame number, so a burst begins on the first of two positive samples only
            // if its start is a multiple of 4. As 4410 leaves a remainder of 2, the last two
            // samples are positive as well.
            const auto v = static_cast<ondulo::SampleValue>(k % 4 < 2 ? kTilted : -kTilted);
            f[static_cast<std::size_t>(k)] = {static_cast<ondulo::SampleValue>(b.left ? v : 0),
                                              static_cast<ondulo::SampleValue>(b.right ? v : 0)};
        }
    return f;
}

// Formats one double the way the window's labels are expected to read, so both sides are compared
// as rounded text and not as floating-point values.
std::string printed(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Common ground for the tests below: it writes a track to disk, opens the loudness window through
// the menu, and hands each modal window to a handler supplied by the test.
class Loudness : public WindowsTest {
protected:
    std::string write(const std::string& name, const Frames& frames) {
        const auto path = dir.file(name);
        wavgen::writecdwav(path, frames);
        return path;
    }
    // Runs Loudness from the menu and, once its measure has ended, `inside` with each window
    // shown (the overs list once its list is there).
    void run(std::function<void(QDialog*)> inside) {
        dialogs.onmodal = [inside](QDialog* w) {
            if (w == mainwindow()->loudnesswindow()) {
                // Both conditions are needed: before the measure has started the window is not
                // measuring either, and only the changed status text tells that moment from the
                // end.
                EXPECT_TRUE(QTest::qWaitFor([w] {
                    auto* l = mainwindow()->loudnesswindow();
                    return !l->measuring() && l->Status->text() != "Not measured yet.";
                }, 20000)) << "the measure starts once the window shows";
            }
            // A window that is neither the loudness window nor a list, such as the waveform
            // viewer, goes straight to the handler without a wait.
            if (auto* list = dynamic_cast<viewers::ListWindow*>(w)) {
                EXPECT_TRUE(QTest::qWaitFor([list] { return list->scanned(); }, 20000));
            }
            inside(w);
        };
        // The tests read the flags set by their handlers right after this call, so they rely on
        // the windows being shown and handled before the trigger returns.
        mainwindow()->Loudness1->trigger();
    }
};

// Checks each figure against two sources: libebur128 run here on the same frames, and values
// worked out by hand where a case has them. The hand values catch an error that both measures
// would share.
TEST_F(Loudness, shouldShowTheFiguresThatLibebur128GivesForTheOpenFile) {
    struct Case {
        const char* what;
        Frames frames;
        // Null where there is no hand figure; the comparison is then skipped and libebur128 alone
        // gives the expected value.
        const char* integrated;  // by hand
        double truepeakdb;       // by hand
        std::size_t overs;
    };
    const std::vector<Case> cases{
        {"the standard's first case: a -23 dBFS 1 kHz sine", sine1k(20 * 44100, -23.0), "-23.0 LUFS", -23.0, 0},
        {"an fs/4 sine at -0.5 dBFS with a 45 degree phase",
         tiltedbursts(10 * 44100, {{44100, true, true}, {200000, true, true}, {400000, true, true}}), nullptr,
         20 * std::log10(kTilted * std::sqrt(2.0) / 32768), 3},
    };
    for (const Case& c : cases) {
        openfile(write("track.wav", c.frames));
        ebur128_state* st =
            ebur128_init(2, 44100, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
        // The cast relies on a frame being two 16-bit samples, left then right, with no padding.
        // The count is in frames, not samples.
        ebur128_add_frames_short(st, reinterpret_cast<const short*>(c.frames.data()), c.frames.size());
        double integrated = 0, range = 0, peak = 0, tp[2];
        ebur128_loudness_global(st, &integrated);
        ebur128_loudness_range(st, &range);
        // One channel is enough, because each case that reaches this point puts the same samples
        // in both; the window is expected to show this value for L and R alike.
        ebur128_sample_peak(st, 0, &peak);
        for (unsigned ch = 0; ch < 2; ++ch) ebur128_true_peak(st, ch, &tp[ch]);
        ebur128_destroy(&st);
        bool shown = false;
        run([&](QDialog* w) {
            auto* l = mainwindow()->loudnesswindow();
            ASSERT_EQ(w, l);
            shown = true;
            const auto text = [](QLabel* label) { return label->text().toStdString(); };
            // libebur128 gives minus infinity when no block passes its gate, and then there is no
            // number to compare.
            if (std::isfinite(integrated)) {
                EXPECT_EQ(text(l->Integrated), printed("%.1f LUFS", integrated)) << c.what;
                // The gain brings the track to -18 LUFS, so -23.0 LUFS would give +5.00 dB.
                EXPECT_EQ(text(l->ReplayGain), printed("%+.2f dB", -18.0 - integrated)) << c.what;
            }
            if (c.integrated) {
                EXPECT_EQ(text(l->Integrated), c.integrated) << c.what;
            }
            EXPECT_EQ(text(l->Range), printed("%.1f LU", range)) << c.what;
            // The library returns the peak as a linear value with full scale at 1, so it is turned
            // into decibels here: 30935 / 32768 gives -0.50 dBFS. The ReplayGain peak below is
            // shown linear, as returned.
            const std::string sp = printed("%.2f dBFS", 20 * std::log10(peak));
            EXPECT_EQ(text(l->SamplePeak), "L " + sp + "   R " + sp) << c.what;
            EXPECT_EQ(text(l->TruePeak), printed("L %+.2f dBTP", 20 * std::log10(tp[0])) +
                                             printed("   R %+.2f dBTP", 20 * std::log10(tp[1])))
                << c.what;
            // The tolerance leaves room for the slight overshoot at the burst edges and for the
            // error of estimating a peak between samples.
            EXPECT_NEAR(20 * std::log10(tp[0]), c.truepeakdb, 0.15) << c.what;
            EXPECT_EQ(text(l->ReplayGainPeak), printed("%.6f", peak)) << c.what;
            EXPECT_EQ(text(l->Overs), std::to_string(c.overs) + (c.overs == 1 ? " over" : " overs") + " above +0.0 dBTP")
                << c.what;
            EXPECT_EQ(text(l->Status), "") << c.what;
            // The first case has no overs and still expects the button enabled: it depends on a
            // finished measure, not on the count.
            EXPECT_TRUE(l->ButtonOvers->isEnabled());
        });
        EXPECT_TRUE(shown) << c.what;
        // The track keeps the measure: shown again, the window reads nothing.
        ASSERT_TRUE(mainwindow()->track->loudnessmeasured(0.0));
        const ondulo::LoudnessMeasure* kept = &*mainwindow()->track->loudness();
        run([&](QDialog*) {});
        EXPECT_EQ(&*mainwindow()->track->loudness(), kept);
    }
}

// Uses one burst in both channels, one on the left and one on the right, so that a swapped or
// merged channel shows up in the list as well as on the strip.
TEST_F(Loudness, shouldListTheOversWithTheirChannelsAndMarkThemOnTheStrip) {
    const ondulo::FrameIndex n = 400000;
    const std::vector<Burst> bursts{{30000, true, true}, {150000, true, false}, {320000, false, true}};
    const Frames f = tiltedbursts(n, bursts);
    openfile(write("overs.wav", f));
    // The overs as the measure gives them when run directly on the same frames.
    ondulo::measures::Loudness direct({true, 0.0});
    const std::vector<unsigned char> bytes = wavgen::framebytes(f);
    direct.frames(0, bytes.data(), f.size());
    const std::vector<ondulo::measures::OverRun> overs = direct.result().overs;
    // Must hold before the loop over the rows below, which indexes the overs and the bursts with
    // the same number.
    ASSERT_EQ(overs.size(), bursts.size());
    bool listed = false;
    run([&](QDialog* w) {
        if (w == mainwindow()->loudnesswindow()) {
            // The click opens the list, which comes back into this same handler as a second window
            // and is checked by the part below. The flag tested at the end proves that this
            // happened.
            mainwindow()->loudnesswindow()->ButtonOvers->click();
            return;
        }
        TOversList* list = mainwindow()->overslist();
        ASSERT_EQ(w, list);
        listed = true;
        // An ASSERT inside a lambda leaves only the lambda, so the rest of the test still runs
        // after a failure here.
        ASSERT_EQ(list->Model->rowCount(), 3);
        const char* channels[] = {"both", "left", "right"};
        for (int r = 0; r < 3; ++r) {
            const ondulo::measures::OverRun& o = overs[static_cast<std::size_t>(r)];
            // Each over lies at its burst (the filter rings a few frames past its end).
            EXPECT_GE(o.frame, bursts[static_cast<std::size_t>(r)].first - 16) << r;
            EXPECT_LE(o.frame + o.length, bursts[static_cast<std::size_t>(r)].first + kBurstFrames + 16) << r;
            const auto cell = [&](int c) { return list->Model->data(list->Model->index(r, c), Qt::DisplayRole).toString(); };
            EXPECT_EQ(cell(1).toLongLong(), o.frame) << r;
            EXPECT_EQ(cell(2).toLongLong(), o.length) << r;
            EXPECT_EQ(cell(3), channels[r]) << r;
            EXPECT_EQ(cell(4).toStdString(), printed("%+.2f", o.peakdbtp)) << r;
        }
        EXPECT_TRUE(list->Totals->text().startsWith("Overs above +0.0 dBTP: 3")) << list->Totals->text().toStdString();
        // The strip: a pixel is marked where its frames hold an over, in that over's channels.
        list->Strip->repaint();
        const std::vector<ondulo::StripColumn>& columns = list->Strip->columns();
        const int width = list->Strip->width();
        ASSERT_EQ(static_cast<int>(columns.size()), width);
        for (int x = 0; x < width; ++x) {
            const ondulo::FrameIndex C = ondulo::kOverviewColumns;
            // Pixels map to overview columns first and to frames second, both by integer division.
            // On a strip twice as wide as the overview, pixel 0 would get c0 = 0 and 1 * C / width
            // = 0; the max lifts c1 to 1 so that a pixel always covers at least one column.
            const ondulo::FrameIndex c0 = x * C / width, c1 = std::max((x + 1) * C / width, c0 + 1);
            const ondulo::FrameIndex first = c0 * n / C, end = c1 * n / C;
            bool left = false, right = false;
            // Both ranges are half open, so an over that ends exactly where the pixel's frames
            // begin does not mark it. The flags are combined because several overs may fall within
            // one pixel.
            for (const ondulo::measures::OverRun& o : overs)
                if (o.frame < end && o.frame + o.length > first) {
                    left = left || o.left;
                    right = right || o.right;
                }
            const ondulo::StripColumn& c = columns[static_cast<std::size_t>(x)];
            EXPECT_EQ(c.markedleft, left) << "pixel " << x;
            EXPECT_EQ(c.markedright, right) << "pixel " << x;
            EXPECT_TRUE(c.filled) << "pixel " << x;
        }
    });
    EXPECT_TRUE(listed);
}

// Follows the keyboard path through three windows, all handled by the one lambda: the loudness
// window opens the list, and the list opens the viewer once for each key that accepts a row.
TEST_F(Loudness, enterOnAnOverShowsItInTheWaveformViewer) {
    const std::vector<Burst> bursts{{30000, true, true}, {150000, true, true}, {320000, true, true}};
    openfile(write("overs.wav", tiltedbursts(400000, bursts)));
    std::vector<ondulo::FrameIndex> shown;
    bool viewerbeforelist = false, listed = false;
    run([&](QDialog* w) {
        if (w == mainwindow()->loudnesswindow()) {
            // Alt+O opens the list, as the button does.
            w->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(w));
            QTest::keyClick(w, Qt::Key_O, Qt::AltModifier);
            // The access key clicks a moment later; the list is shown from there.
            EXPECT_TRUE(QTest::qWaitFor([&] { return listed; }, 20000));
            return;
        }
        if (w == waveformviewer()) {
            // The list has to be out of sight by the time the viewer appears, or it would cover
            // what the user asked to see.
            viewerbeforelist = !mainwindow()->overslist()->isVisible();
            waveformviewer()->FormPaint();
            shown.push_back(waveformviewer()->markedfind);
            // The page begins a fixed lead-in before the over, so the marked frame is not at the
            // very edge.
            EXPECT_EQ(waveformviewer()->pagestart, shown.back() - ondulo::kClipLeadIn);
            return;
        }
        TOversList* list = mainwindow()->overslist();
        listed = true;
        list->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(list));
        list->Table->setFocus();
        // The first Down moves from row 0 to row 1, and the second goes on to row 2, which holds
        // only if the list kept its place after showing the viewer. Return is the main key and
        // Enter the one on the keypad; both must work.
        QTest::keyClick(list->Table, Qt::Key_Down);
        QTest::keyClick(list->Table, Qt::Key_Return);
        QTest::keyClick(list->Table, Qt::Key_Down);
        QTest::keyClick(list->Table, Qt::Key_Enter);
    });
    const ondulo::LoudnessMeasure& m = *mainwindow()->track->loudness();
    ASSERT_EQ(m.result.overs.size(), 3u);
    EXPECT_EQ(shown, (std::vector<ondulo::FrameIndex>{m.result.overs[1].frame, m.result.overs[2].frame}));
    EXPECT_TRUE(viewerbeforelist);
}

// Takes one window through four measures: at 0 dBTP, at 3, at 1 but stopped, and at 1 to the end.
// The burst peaks near +2.5 dBTP, so it counts as an over at 0 and 1 but not at 3.
TEST_F(Loudness, shouldMeasureAgainForANewThresholdAndShowNoFigureOnceStopped) {
    const std::vector<Burst> bursts{{30000, true, true}};
    openfile(write("overs.wav", tiltedbursts(30 * 44100, bursts)));
    bool stopped = false;
    // The measure runs inside the click that starts it, so the test can press Stop only from a
    // signal sent along the way.
    QObject::connect(mainwindow()->loudnesswindow()->ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
        auto* l = mainwindow()->loudnesswindow();
        // The threshold test lets the measures at 0 and 3 run through, and the flag keeps the last
        // one, again at 1, from being stopped too.
        if (value > 0 && !stopped && l->overthreshold == 1.0 && l->ButtonStop->isEnabled()) {
            stopped = true;
            QTest::mouseClick(l->ButtonStop, Qt::LeftButton);
        }
    });
    run([&](QDialog* w) {
        auto* l = mainwindow()->loudnesswindow();
        ASSERT_EQ(w, l);
        EXPECT_EQ(l->Threshold->text(), "0.0");
        EXPECT_EQ(l->Overs->text(), "1 over above +0.0 dBTP");
        // A threshold above the bursts' true peak, typed as an expression: no over.
        typeinto(l->Threshold, "1+2");
        QTest::keyClick(l->Threshold, Qt::Key_Return);
        EXPECT_EQ(l->Threshold->text(), "3.0");
        // Checked after the measure has ended: controls that are disabled meanwhile must not push
        // the focus elsewhere.
        EXPECT_EQ(QApplication::focusWidget(), l->Threshold) << "the field keeps the focus through the measure";
        EXPECT_EQ(l->Overs->text(), "0 overs above +3.0 dBTP");
        // Stopped at 1 dBTP: no figure, in words; the overs list cannot open.
        l->Threshold->setText("1");
        l->ButtonMeasure->click();
        EXPECT_TRUE(stopped);
        for (QLabel* figure : {l->Integrated, l->Range, l->SamplePeak, l->TruePeak, l->ReplayGain, l->ReplayGainPeak, l->Overs})
            EXPECT_EQ(figure->text(), "not measured") << figure->objectName().toStdString();
        EXPECT_TRUE(l->Status->text().startsWith("Stopped at ")) << l->Status->text().toStdString();
        EXPECT_FALSE(l->ButtonOvers->isEnabled());
        EXPECT_TRUE(l->ButtonMeasure->isEnabled());
        EXPECT_FALSE(l->ButtonStop->isEnabled());
        // Measured again to its end, the figures are back.
        l->ButtonMeasure->click();
        // The text in the field is still 1, so this repeats the stopped measure with the same
        // threshold.
        EXPECT_EQ(l->Overs->text(), "1 over above +1.0 dBTP");
        EXPECT_TRUE(l->ButtonOvers->isEnabled());
    });
}

TEST_F(Loudness, shouldMoveThroughItsControlsWithTabAnswerItsAccessKeysAndCloseWithEscape) {
    openfile(write("track.wav", sine1k(3 * 44100, -10.0)));
    QStringList bar;
    for (QAction* a : mainwindow()->MainMenu1->actions()) bar << a->text();
    // A missing Loudness entry gives -1, which cannot match, as the right side is at least 0.
    EXPECT_EQ(bar.indexOf("Lo&udness"), bar.indexOf("Clip &list") + 1);
    bool closed = false;
    run([&](QDialog* w) {
        auto* l = mainwindow()->loudnesswindow();
        if (w != l) return;
        w->activateWindow();
        // Keyboard focus is reported only for the active window. If activation fails, the lambda
        // returns early, the flag stays false and the check after the run fails too.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        // Alt+T goes to the threshold; Tab then reaches Measure and the overs list (Stop is
        // greyed and passed), and comes back to the threshold.
        QTest::keyClick(w, Qt::Key_T, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), l->Threshold);
        for (QWidget* next : std::vector<QWidget*>{l->ButtonMeasure, l->ButtonOvers, l->Threshold}) {
            // The key goes to whichever widget has the focus now, so each step starts where the
            // last one ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
        }
        QTest::keyClick(w, Qt::Key_Escape);
        closed = !w->isVisible();
    });
    EXPECT_TRUE(closed);
    // Escape must close the loudness window alone and not reach the main window behind it.
    EXPECT_TRUE(mainwindow()->isVisible());
}

}  // namespace
