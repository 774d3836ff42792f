#include <gtest/gtest.h>

#include <random>

#include "tests/support/scanpoints.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"
#include "core/clippingsearch.h"

using namespace ondulo;

namespace {

constexpr ClipLevelsInUse kNone{-32769, 32768};

// The search as plainly as it can be written, frame by frame over the frames in memory.
FrameIndex oracle(const std::vector<TStereoFrame>& f, FrameIndex from, FrameIndex samplecount, ClipLevelsInUse c,
                  int m) {
    const FrameIndex n = static_cast<FrameIndex>(f.size());
    for (FrameIndex k = from; k < std::min(samplecount, n); ++k) {
        const TStereoFrame& x = f[static_cast<std::size_t>(k)];
        const bool clip = x.left >= c.maxclip || x.left <= c.minclip || x.right >= c.maxclip || x.right <= c.minclip;
        if (!clip) continue;
        int count = 0;
        for (FrameIndex j = k + 1; j <= k + 26 && j < n; ++j) {
            const TStereoFrame& y = f[static_cast<std::size_t>(j)];
            count += (y.left >= c.maxclip - 64 || y.left <= c.minclip + 64);
            count += (y.right >= c.maxclip - 64 || y.right <= c.minclip + 64);
        }
        if (count >= m) return k;
    }
    return -1;
}

ScanResult search(const TempDir& dir, const std::vector<TStereoFrame>& frames, FrameIndex from, ClipLevelsInUse c,
                  int m, ScanObserver* observer = nullptr, FrameIndex samplecount = -1) {
    wavgen::writecdwav(dir.file("a.wav"), frames);
    FrameReader reader(dir.file("a.wav"));
    return searchclipping(reader, from, samplecount < 0 ? static_cast<FrameIndex>(frames.size()) : samplecount, c, m,
                          observer);
}

TEST(ClippingSearch, shouldHoldTheMinimumLengthToOneToFortyOne) {
    const std::vector<std::pair<std::int64_t, std::int32_t>> cases{
        {-5, 0}, {0, 0}, {1, 0}, {3, 2}, {41, 40}, {100, 40}, {std::int64_t{1} << 40, 40}};
    for (const auto& [L, m] : cases) EXPECT_EQ(minimumfollowers(L), m) << L;
}

TEST(ClippingSearch, shouldFindACandidateOnlyWhenEnoughSamplesNearAClipLevelFollow) {
    struct Case {
        const char* what;
        ClipLevelsInUse levels;
        std::vector<TStereoFrame> after;  // frames after the candidate at frame 10
        TStereoFrame candidate;
        int m;
        bool found;
    };
    const ClipLevelsInUse c{-32000, 32000};
    const std::vector<Case> cases{
        {"a lone sample with L = 3", c, {}, {32000, 0}, 2, false},
        {"two samples at 31936 follow", c, {{31936, 31936}}, {32000, 0}, 2, true},
        {"one sample at 31935 of two", c, {{31936, 31935}}, {32000, 0}, 2, false},
        {"L = 1 takes any touch", c, {}, {0, -32000}, 0, true},
        {"minclip + 64 counts", c, {{-31936, 0}}, {-32000, 0}, 1, true},
        {"minclip + 65 does not", c, {{-31935, 0}}, {-32000, 0}, 1, false},
        {"maxclip - 64 counts", c, {{0, 31936}}, {32100, 0}, 1, true},
        {"maxclip - 65 does not", c, {{0, 31935}}, {32100, 0}, 1, false},
        {"one inside the level is no candidate", c, {{31999, -31999}}, {31999, -31999}, 0, false},
        {"no upper level still counts 32704 after a find by minclip", {-32000, 32768}, {{32704, 0}}, {-32000, 0}, 1, true},
        {"no upper level: 32703 does not count", {-32000, 32768}, {{32703, 0}}, {-32000, 0}, 1, false},
        {"no levels at all", kNone, {{32767, -32768}}, {32767, -32768}, 0, false},
    };
    TempDir dir;
    for (Case k : cases) {
        std::vector<TStereoFrame> frames(10, {0, 0});
        frames.push_back(k.candidate);
        frames.insert(frames.end(), k.after.begin(), k.after.end());
        frames.resize(100, {0, 0});
        const ScanResult r = search(dir, frames, 0, k.levels, k.m);
        EXPECT_EQ(r.end, k.found ? ScanEnd::Found : ScanEnd::End) << k.what;
        if (k.found) {
            EXPECT_EQ(r.frame, 10) << k.what;
        }
    }
    // The 26th frame after the candidate is in reach, the 27th is not.
    for (const auto& [after, found] : std::vector<std::pair<std::size_t, bool>>{{26, true}, {27, false}}) {
        std::vector<TStereoFrame> frames(10, {0, 0});
        frames.push_back({32000, 0});
        frames.resize(100, {0, 0});
        frames[10 + after] = {31990, 0};
        EXPECT_EQ(search(dir, frames, 0, c, 1).end, found ? ScanEnd::Found : ScanEnd::End) << after;
    }
}

TEST(ClippingSearch, shouldLookAheadOnlyAtFramesTheFileHas) {
    TempDir dir;
    const ClipLevelsInUse c{-30000, 30000};
    // The last frame is clipped: with nothing after it, m = 1 cannot be met.
    std::vector<TStereoFrame> frames(50, {0, 0});
    frames.push_back({30000, 30000});
    EXPECT_EQ(search(dir, frames, 0, c, 1).end, ScanEnd::End);
    EXPECT_EQ(search(dir, frames, 0, c, 0).frame, 50);
    // A header that promises more frames than the file holds ends the scan at the file's end.
    EXPECT_EQ(search(dir, frames, 0, c, 1, nullptr, 1000000).end, ScanEnd::End);
    // The look-ahead reads past the header's count while the file goes on.
    frames.push_back({30000, 0});
    EXPECT_EQ(search(dir, frames, 0, c, 1, nullptr, 51).frame, 50);
}

TEST(ClippingSearch, shouldNeverExamineFramesBeforeItsStart) {
    TempDir dir;
    std::vector<TStereoFrame> frames(5000, {0, 0});
    frames[300] = {32767, 32767};
    frames[3000] = {32767, 32767};
    const ClipLevelsInUse c{-32768, 32767};
    EXPECT_EQ(search(dir, frames, 0, c, 0).frame, 300);
    EXPECT_EQ(search(dir, frames, 301, c, 0).frame, 3000);
    EXPECT_EQ(search(dir, frames, 3001, c, 0).end, ScanEnd::End);
    EXPECT_EQ(search(dir, frames, 9000, c, 0).end, ScanEnd::End);
}

TEST(ClippingSearch, shouldStopAtEvery22050thFrameReadBeforeTestingIt) {
    TempDir dir;
    const FrameIndex from = 1000;
    const FrameIndex point2 = from + 2 * 22050 - 1;  // the second progress point
    std::vector<TStereoFrame> frames(100000, {0, 0});
    frames[static_cast<std::size_t>(point2)] = {-32768, 0};
    const ClipLevelsInUse c{-32768, 32767};

    ScanPoints all;
    EXPECT_EQ(search(dir, frames, from, kNone, 0, &all).end, ScanEnd::End);
    EXPECT_EQ(all.frames, (std::vector<FrameIndex>{from + 22049, from + 44099, from + 66149, from + 88199}));

    ScanPoints stopper(2);
    const ScanResult stopped = search(dir, frames, from, c, 0, &stopper);
    EXPECT_EQ(stopped.end, ScanEnd::Stopped);
    EXPECT_EQ(stopped.frame, point2);  // the clipped frame there was not tested

    ScanPoints goon;
    const ScanResult found = search(dir, frames, from, c, 0, &goon);
    EXPECT_EQ(found.end, ScanEnd::Found);
    EXPECT_EQ(found.frame, point2);
    EXPECT_EQ(goon.frames.size(), 2u);
}

TEST(ClippingSearch, shouldAgreeWithAPlainFrameByFrameSearchAcrossReadBlocks) {
    TempDir dir;
    std::mt19937 random(7);
    std::vector<TStereoFrame> frames(600000);
    for (auto& f : frames)
        f = {static_cast<SampleValue>(static_cast<int>(random() % 60000) - 30000),
             static_cast<SampleValue>(static_cast<int>(random() % 60000) - 30000)};
    // Clipped runs, one straddling the read block boundary at frame 262144.
    for (std::size_t k : {262140u, 400000u, 555555u})
        for (std::size_t j = k; j < k + 12; ++j) frames[j] = {30500, -30500};
    const ClipLevelsInUse c{-30500, 30500};
    for (const FrameIndex from : {FrameIndex{0}, FrameIndex{262141}, FrameIndex{262150}, FrameIndex{555560}})
        for (const int m : {0, 5, 20, 40}) {
            const FrameIndex expected = oracle(frames, from, 600000, c, m);
            const ScanResult r = search(dir, frames, from, c, m);
            EXPECT_EQ(r.end == ScanEnd::Found ? r.frame : -1, expected) << from << " m=" << m;
        }
}

TEST(ClippingSearch, shouldResumeAfterAFindWhereTheClippedRunEnds) {
    TempDir dir;
    std::vector<TStereoFrame> frames(100, {0, 0});
    for (int k = 20; k < 25; ++k) frames[static_cast<std::size_t>(k)] = {30000, 0};
    wavgen::writecdwav(dir.file("a.wav"), frames);
    FrameReader reader(dir.file("a.wav"));
    const ClipLevelsInUse c{-30000, 30000};
    EXPECT_EQ(firstunclipped(reader, 21, 100, c), 25);
    EXPECT_EQ(firstunclipped(reader, 30, 100, c), 30);
    EXPECT_EQ(firstunclipped(reader, 21, 23, c), 23);
}

}  // namespace
