#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/intake/filestream.h"
#include "core/reports/albumcheck.h"
#include "tests/support/album.h"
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

// A file whose first read past `at` bytes waits until the test lets it go: the row reading it
// is then surely in flight.
struct Gate {
    std::atomic<bool> reached{false}, open{false};
};

class GateStream final : public fileio::ReadStream {
public:
    GateStream(std::unique_ptr<fileio::ReadStream> inner, Gate& gate, fileio::ByteOffset at)
        : ReadStream(inner->path()), inner_(std::move(inner)), gate_(gate), at_(at) {}
    std::size_t read(void* buffer, std::size_t count) override {
        if (position_ + static_cast<fileio::ByteOffset>(count) > at_ && !gate_.reached.exchange(true))
            while (!gate_.open) std::this_thread::yield();
        const std::size_t n = inner_->read(buffer, count);
        position_ += static_cast<fileio::ByteOffset>(n);
        return n;
    }
    void seek(fileio::ByteOffset position) override {
        inner_->seek(position);
        position_ = position;
    }
    fileio::ByteOffset size() const override { return inner_->size(); }

private:
    std::unique_ptr<fileio::ReadStream> inner_;
    Gate& gate_;
    fileio::ByteOffset at_;
};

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
        Gate gate;
        TrackCheckOptions options;
        options.source = [&gate](const std::string& path) {
            const fileio::ByteSource file(path);
            return fileio::ByteSource::ofstreams(
                [file, &gate] { return std::make_unique<GateStream>(file.open(), gate, 1 << 20); }, path);
        };
        AlbumCheck check(plan.rows, options, 1, false);
        while (!gate.reached) std::this_thread::yield();
        EXPECT_EQ(check.state(0), AlbumCheck::State::Running);
        if (stop) check.stop();
        gate.open = true;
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
