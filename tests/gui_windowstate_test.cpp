// The windows work on the Track and Pair the main window hands them: what they show comes
// from there, and after Open every window works on the new file.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "app/mainwindow.h"
#include "histogram/histogramwindow.h"
#include "platform/paintbox.h"
#include "tests/support/guifixture.h"
#include "tests/support/runcli.h"
#include "viewers/cliplist.h"
#include "viewers/comparisonviewer.h"
#include "viewers/differencelist.h"
#include "viewers/waveformviewer.h"

namespace {

using json = nlohmann::json;
using platform::Answer;
using Frames = std::vector<wavgen::TStereoFrame>;

Frames music(std::int64_t frames, std::uint32_t seed) {
    wavgen::MusicOptions options;
    options.frames = frames;
    options.seed = seed;
    return wavgen::music(options);
}

// `m` with the left sample of each of `frames` changed.
Frames changedat(Frames m, const std::vector<std::size_t>& frames) {
    for (std::size_t k : frames) m[k].left = static_cast<ondulo::SampleValue>(m[k].left ^ 0x0100);
    return m;
}

class WindowState : public WindowsTest {
protected:
    // Compare files with `chosen`, the boxes answered with `answers`; `inside` runs in the viewer.
    void compare(const std::string& chosen, std::deque<Answer> answers, std::function<void()> inside = {}) {
        dialogs.files.push_back(QString::fromStdString(chosen));
        dialogs.answers = std::move(answers);
        run(mainwindow()->Compare2, [inside](QDialog*) {
            if (inside) inside();
        });
    }
    // The first frame of every range the difference list shows.
    static std::vector<ondulo::FrameIndex> listedranges() {
        std::vector<ondulo::FrameIndex> firsts;
        for (const ondulo::FrameRun& r : differencelist()->list().report.ranges) firsts.push_back(r.first);
        return firsts;
    }
};

TEST_F(WindowState, theHistogramWindowShowsTheAnalysisTheTrackHoldsWithoutAPassOfItsOwn) {
    // Every sample of the file is at level 1; the analysis handed to the track says otherwise,
    // so what the window shows can only come from the track.
    openfile(write("ones.wav", Frames(5000, {1, 1})));
    const std::shared_ptr<ondulo::Track> track = mainwindow()->track;
    ASSERT_TRUE(track);
    track->mutableleft().fill(0);
    track->mutableright().fill(0);
    track->mutableleft()[32768 + 7] = 512;
    track->mutableright()[32768 - 3] = 100;
    track->mutableleft()[32768 + 20000] = 30;
    ondulo::LevelAnalysis analysis;
    analysis.pass.framescounted = 642;
    analysis.clip = {ondulo::kNoMinClip, 20000, false, true};
    analysis.extremes = {true, -3, 20000};
    track->setanalysis(analysis);

    bool shown = false;
    run(mainwindow()->Histogram1, [&](QDialog* w) {
        shown = w == histogramwindow();
        THistogram* h = histogramwindow();
        EXPECT_EQ(h->track(), track);
        EXPECT_EQ(h->Label13->text(), "no");
        EXPECT_EQ(h->Label14->text(), "20000");
        EXPECT_EQ(h->Label16->text(), "-3");
        EXPECT_EQ(h->Label18->text(), "20000");
        EXPECT_EQ(h->windowTitle(), "Histogram");
        h->Button1->click();  // one level per column: the tallest bar in view is 512
        h->FormPaint();
        EXPECT_EQ(h->Label1->text(), "512");
    });
    EXPECT_TRUE(shown);
    // No pass ran: level 1, all the file holds, was never counted.
    EXPECT_EQ(track->left()[32768 + 1], 0);
    EXPECT_EQ(track->right()[32768 + 1], 0);
    EXPECT_EQ(track->cliplevels.maxclip, 20000);
}

TEST_F(WindowState, afterOpenEveryWindowWorksOnTheNewTrackAndTheNextComparison) {
    const Frames a = music(60000, 3), c = music(50000, 5);
    openfile(write("a.wav", a));
    compare(write("a2.wav", changedat(a, {1000, 30000})), {});
    run(mainwindow()->DifferenceList1, [](QDialog*) {});
    EXPECT_EQ(listedranges(), (std::vector<ondulo::FrameIndex>{1000, 30000}));
    const std::shared_ptr<ondulo::Pair> first = mainwindow()->pair;

    const std::string cpath = write("c.wav", c);
    openfile(cpath);
    const std::shared_ptr<ondulo::Track> now = mainwindow()->track;
    ASSERT_TRUE(now);
    EXPECT_EQ(now->path(), cpath);
    EXPECT_FALSE(mainwindow()->DifferenceList1->isEnabled());  // the old pair is not listed again
    EXPECT_EQ(histogramwindow()->track(), now);
    EXPECT_EQ(waveformviewer()->track, now);

    // Each command works on the new file.
    run(mainwindow()->Histogram1, [](QDialog*) {});
    EXPECT_EQ(histogramwindow()->track(), now);
    EXPECT_TRUE(now->analysed());
    run(mainwindow()->Oscilloscoop1, [&](QDialog*) { EXPECT_EQ(waveformviewer()->stream->fileframes(), 50000); });
    run(mainwindow()->ClipList1, [&](QDialog*) {
        EXPECT_EQ(cliplist()->filename, QString::fromStdString(cpath));
        EXPECT_EQ(cliplist()->list().samplecount, 50000);
    });

    compare(write("c2.wav", changedat(c, {4000})), {});
    ASSERT_NE(mainwindow()->pair, first);
    EXPECT_EQ(mainwindow()->pair->firsttrack(), now);
    EXPECT_EQ(comparisonviewer()->pair(), mainwindow()->pair);
    run(mainwindow()->DifferenceList1, [](QDialog*) {});
    EXPECT_EQ(differencelist()->pair(), mainwindow()->pair);
    EXPECT_EQ(listedranges(), (std::vector<ondulo::FrameIndex>{4000}));
    EXPECT_EQ(differencelist()->list().range.samplecount, 50000);
}

// Search Difference from a page finds what `ondulo-cli compare --from` finds from the frame
// after that page, for a pair lined up at a read offset and for one that is not.
TEST_F(WindowState, theViewersNextDifferenceIsWhatCompareFindsFromTheSameFrame) {
    const std::size_t n = 88200, margin = 1000;
    const Frames album = music(static_cast<std::int64_t>(n + 2 * margin), 9);
    const long d = 6;
    const Frames first(album.begin() + static_cast<long>(margin), album.begin() + static_cast<long>(margin + n));
    Frames second(album.begin() + static_cast<long>(margin) - d, album.begin() + static_cast<long>(margin + n) - d);
    // Common frame k of the lined-up pair is frame k + d of the second file.
    second = changedat(second, {2000 + d, 2001 + d, 40000 + d, 80000 + d});
    const std::string a = write("a.wav", first), b = write("b.wav", second);
    openfile(a);

    struct Case {
        const char* what;
        std::deque<Answer> answers;
        std::vector<std::string> flags;
    };
    const std::vector<Case> cases{
        {"lined up at the read offset", {Answer::Ok}, {"--find-offset"}},
        {"not lined up", {Answer::Cancel}, {}},
    };
    int finds = 0, ends = 0;
    for (const Case& c : cases) {
        dialogs.shown.clear();
        compare(b, c.answers, [&] {
            Tcompvieuwer* v = comparisonviewer();
            const int W = v->Image1->width();
            for (const ondulo::FrameIndex page : {ondulo::FrameIndex{0}, ondulo::FrameIndex{1990},
                                                  ondulo::FrameIndex{30000}, ondulo::FrameIndex{85000}}) {
                dialogs.shown.clear();
                v->pagestart = static_cast<ondulo::PageStart>(page);
                v->markedfind = -1;
                v->Button1Click();
                std::vector<std::string> args{"compare", "--json", "--from", std::to_string(page + W)};
                args.insert(args.end(), c.flags.begin(), c.flags.end());
                args.insert(args.end(), {a, b});
                const json cli = json::parse(runcli(args).lines().at(0));
                EXPECT_EQ(cli["offset2"].get<std::int64_t>(), v->offset2()) << c.what;
                EXPECT_EQ(cli["samplecount"].get<std::int64_t>(), v->samplecount()) << c.what;
                ++(cli["difference"].get<bool>() ? finds : ends);
                if (cli["difference"].get<bool>()) {
                    EXPECT_EQ(v->markedfind, cli["frame"].get<ondulo::FrameIndex>()) << c.what << " from " << page;
                    EXPECT_TRUE(shown("message").empty()) << c.what << " from " << page;
                } else {
                    EXPECT_EQ(v->markedfind, -1) << c.what << " from " << page;
                    ASSERT_EQ(shown("message").size(), 1u) << c.what << " from " << page;
                    EXPECT_TRUE(shown("message")[0].startsWith("No difference found")) << c.what;
                }
            }
        });
    }
    EXPECT_GE(finds, 5);
    EXPECT_GE(ends, 1);
}

}  // namespace
