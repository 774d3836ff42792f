#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/intake/filestream.h"
#include "core/reports/albumcheck.h"
#include "tests/support/album.h"
#include "tests/support/gatestream.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using namespace ondulo;

namespace {

struct Expected {
    const char* shown;
    bool secondrip;
    Verdict verdict;
};

TEST(AlbumCheck, shouldCheckEveryRowAsCheckingItsTrackAloneDoesOnAnyNumberOfThreads) {
    TempDir dir;
    const TestAlbum album = writetestalbum(dir.path().string());
    const AlbumPlan plan = planalbum({album.first}, {album.second}, false);
    const std::vector<Expected> expected{{"01 Clipped.wav", false, Verdict::Clipped},
                                         {"02 Pair.wav", false, Verdict::Differs},
                                         {"03 Refused.wav", false, Verdict::Refused},
                                         {"04 Extra.wav", true, Verdict::Unpaired}};
    ASSERT_EQ(plan.rows.size(), expected.size());
    TrackCheckOptions options;
    options.secondrip = true;
    for (const unsigned jobs : {1u, 3u}) {
        AlbumCheck check(plan.rows, options, jobs, true);
        check.wait();
        EXPECT_TRUE(check.finished());
        std::uintmax_t bytes = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const AlbumRow& row = check.row(i);
            EXPECT_EQ(row.entry.shown, expected[i].shown);
            EXPECT_EQ(row.secondrip, expected[i].secondrip);
            ASSERT_EQ(check.state(i), AlbumCheck::State::Done);
            const TrackCheck got = *check.result(i);
            EXPECT_EQ(got.verdict, expected[i].verdict) << expected[i].shown << " on " << jobs;
            // The same figures as the track checked by itself, read straight from its file.
            const TrackCheck alone = row.secondrip ? checkunpaired(row.entry.path, options)
                                                   : checktrack(row.entry.path, row.partner, options);
            EXPECT_EQ(got.frames, alone.frames);
            EXPECT_EQ(got.levels.clippedleft, alone.levels.clippedleft);
            EXPECT_EQ(got.levels.peakright, alone.levels.peakright);
            EXPECT_EQ(got.runs.runs, alone.runs.runs);
            EXPECT_EQ(got.runs.firstclip, alone.runs.firstclip);
            bytes += std::filesystem::file_size(row.entry.path) + (row.partner ? std::filesystem::file_size(*row.partner) : 0);
        }
        ASSERT_TRUE(check.result(1)->comparison.has_value());
        EXPECT_EQ(check.result(1)->comparison->first.frame, album.differingframe);
        EXPECT_EQ(check.bytestotal(), bytes);
        EXPECT_EQ(check.bytesread(), bytes);
        EXPECT_EQ(check.rowsdone(), 4u);
    }
}

TEST(AlbumCheck, shouldStartNoRowAfterStopAndReportTheRowsLeftAsNotChecked) {
    TempDir dir;
    const TestAlbum album = writetestalbum(dir.path().string());
    const AlbumPlan plan = planalbum({album.first}, {album.second}, false);
    TrackCheckOptions options;
    options.secondrip = true;
    std::atomic<AlbumCheck*> running{nullptr};
    std::atomic<int> ended{0};
    {
        // One thread: the first row's end stops the run, so no other row has started.
        AlbumCheck check(plan.rows, options, 1, false, [&](std::size_t) {
            ++ended;
            while (!running) std::this_thread::yield();
            running.load()->stop();
        });
        running = &check;
        ASSERT_TRUE(check.waitrow(plan.rows.size() - 1, std::chrono::seconds(60)));
        check.wait();
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(check.state(0), AlbumCheck::State::Done);
        EXPECT_EQ(check.result(0)->verdict, Verdict::Clipped);
        for (std::size_t i = 1; i < plan.rows.size(); ++i) {
            EXPECT_EQ(check.state(i), AlbumCheck::State::NotChecked);
            EXPECT_FALSE(check.result(i).has_value());
        }
        EXPECT_EQ(check.rowsdone(), plan.rows.size());
        EXPECT_TRUE(check.finished());
    }
}

TEST(AlbumCheck, shouldEndTheRowInFlightAtStopAndReportItNotCheckedNeverInPart) {
    TempDir dir;
    wavgen::MusicOptions o;
    o.frames = 20 * 44100;
    wavgen::writecdwav(dir.file("01 Long.wav"), wavgen::music(o));
    o.frames = 44100;
    wavgen::writecdwav(dir.file("02 Next.wav"), wavgen::music(o));
    const AlbumPlan plan = planalbum({dir.path().string()}, {}, false);
    ASSERT_EQ(plan.rows.size(), 2u);
    for (const bool stop : {true, false}) {
        auto gate = std::make_shared<testsupport::Gate>();
        TrackCheckOptions options;
        options.source = testsupport::gatedsource(gate, 1 << 20);
        AlbumCheck check(plan.rows, options, 1, false);
        while (!gate->reached) std::this_thread::yield();
        EXPECT_EQ(check.state(0), AlbumCheck::State::Running);
        if (stop) check.stop();
        gate->open = true;
        check.wait();
        EXPECT_TRUE(check.finished());
        if (!stop) {
            // The gate itself changes nothing: the track is checked whole.
            ASSERT_EQ(check.state(0), AlbumCheck::State::Done);
            EXPECT_EQ(check.result(0)->frames, 20 * 44100);
            EXPECT_EQ(check.state(1), AlbumCheck::State::Done);
            continue;
        }
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(check.state(i), AlbumCheck::State::NotChecked) << i;
            EXPECT_FALSE(check.result(i).has_value()) << i;
        }
        EXPECT_EQ(check.rowsdone(), 2u);
    }
}

}  // namespace
