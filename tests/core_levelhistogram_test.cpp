#include <gtest/gtest.h>

#include <random>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/scans/levelhistogram.h"
#include "core/scans/levelcounting.h"
#include "core/intake/filestream.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using namespace ondulo;

namespace {

struct Histograms {
    std::unique_ptr<LevelCounts> left = std::make_unique<LevelCounts>();
    std::unique_ptr<LevelCounts> right = std::make_unique<LevelCounts>();
    Histograms() {
        left->fill(0);
        right->fill(0);
    }
    std::int32_t l(int level) const { return (*left)[static_cast<std::size_t>(levelindex(level))]; }
    std::int32_t r(int level) const { return (*right)[static_cast<std::size_t>(levelindex(level))]; }
};

// --- clip-level detection ---------------------------------------------------------

struct Spike {
    int level;
    std::int32_t left;
    std::int32_t right;
};

struct ClipCase {
    const char* name;
    std::vector<Spike> spikes;
    std::int32_t minclip;
    std::int32_t maxclip;
};

class ClipDetection : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipDetection, shouldFindTheOutermostLevelThatStandsOut) {
    const ClipCase& c = GetParam();
    Histograms h;
    for (const Spike& s : c.spikes) {
        (*h.left)[static_cast<std::size_t>(levelindex(s.level))] += s.left;
        (*h.right)[static_cast<std::size_t>(levelindex(s.level))] += s.right;
    }
    const ClipLevels clip = getcliplevel(*h.left, *h.right);
    EXPECT_EQ(clip.minclip, c.minclip);
    EXPECT_EQ(clip.maxclip, c.maxclip);
    EXPECT_EQ(clip.minclipfound, c.minclip != kNoMinClip);
    EXPECT_EQ(clip.maxclipfound, c.maxclip != kNoMaxClip);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipDetection,
    ::testing::Values(
        ClipCase{"empty", {}, kNoMinClip, kNoMaxClip},
        ClipCase{"elevenAloneCountsBothChannels", {{8000, 6, 5}, {-8000, 5, 6}}, -8000, 8000},
        ClipCase{"tenAloneIsNotEnough", {{8000, 10, 0}, {-8000, 0, 10}}, kNoMinClip, kNoMaxClip},
        ClipCase{"fifteenAgainstOneIsNotEnough", {{20000, 15, 0}, {19999, 1, 0}, {-20000, 0, 15}, {-19997, 0, 1}},
                 kNoMinClip, kNoMaxClip},
        ClipCase{"sixteenAgainstOnePasses", {{20000, 16, 0}, {19996, 0, 1}, {-20000, 8, 8}, {-19999, 1, 0}},
                 -20000, 20000},
        ClipCase{"outermostWins", {{20000, 500, 0}, {32767, 0, 500}, {-20000, 500, 0}, {-32768, 500, 0}},
                 -32768, 32767},
        ClipCase{"levelNearerZeroThanEightThousandNever", {{7999, 1000, 1000}, {-7999, 1000, 1000}},
                 kNoMinClip, kNoMaxClip},
        ClipCase{"eightThousandMeasuredAgainstFourInnerLevels",
                 {{8000, 100, 0}, {7996, 20, 0}, {-8000, 100, 0}, {-7995, 20, 0}}, -8000, kNoMaxClip},
        ClipCase{"largeCountsDoNotOverflow", {{30000, 1 << 29, 1 << 29}, {29999, 1 << 29, 0}}, kNoMinClip,
                 29999}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// --- extreme levels ---------------------------------------------------------------

TEST(ExtremeLevels, shouldTakeTheLowestAndHighestLevelOfEitherChannel) {
    struct Case {
        std::vector<Spike> spikes;
        bool any;
        std::int32_t minlevel, maxlevel;
    };
    const std::vector<Case> cases{
        {{}, false, 0, 0},
        {{{0, 7, 7}}, true, 0, 0},
        {{{0, 3, 3}, {5, 2, 0}, {-3, 0, 2}}, true, -3, 5},
        {{{-32768, 0, 1}, {32767, 1, 0}}, true, -32768, 32767},
    };
    for (const Case& c : cases) {
        Histograms h;
        for (const Spike& s : c.spikes) {
            (*h.left)[static_cast<std::size_t>(levelindex(s.level))] = s.left;
            (*h.right)[static_cast<std::size_t>(levelindex(s.level))] = s.right;
        }
        const ExtremeLevels e = getminmaxlevel(*h.left, *h.right);
        EXPECT_EQ(e.any, c.any);
        EXPECT_EQ(e.minlevel, c.minlevel);
        EXPECT_EQ(e.maxlevel, c.maxlevel);
    }
}

// --- the accumulation pass --------------------------------------------------------

// Frame n of a ramp holds level n on the left and -n on the right.
std::vector<TStereoFrame> ramp(int count, int first = 1) {
    std::vector<TStereoFrame> frames;
    for (int n = first; n < first + count; ++n)
        frames.push_back({static_cast<SampleValue>(n), static_cast<SampleValue>(-n)});
    return frames;
}

class Recorder : public ScanObserver {
public:
    explicit Recorder(int stopat = 0) : stopat_(stopat) {}
    bool progresspoint(FrameIndex) override { return ++points == stopat_; }
    int points = 0;

private:
    int stopat_;
};

PassResult pass(const std::string& path, FrameCount samplecount, Histograms& h, ScanObserver* observer = nullptr) {
    return accumulatelevels(path, samplecount, *h.left, *h.right, observer);
}

TEST(LevelPass, shouldSkipSilentLeadInButCountLaterSilence) {
    TempDir dir;
    std::vector<TStereoFrame> frames(100, {0, 0});
    frames.push_back({0, 7});  // one channel non-zero ends the lead-in
    frames.insert(frames.end(), 50, {0, 0});
    frames.push_back({-5, 0});
    wavgen::writecdwav(dir.file("a.wav"), frames);

    Histograms h;
    h.left->fill(9);  // the pass starts from zero
    const PassResult r = pass(dir.file("a.wav"), static_cast<FrameCount>(frames.size()), h);
    EXPECT_EQ(r.firstcounted, 100);
    EXPECT_EQ(r.framescounted, 52);
    EXPECT_EQ(h.l(0), 51);
    EXPECT_EQ(h.r(0), 51);
    EXPECT_EQ(h.r(7), 1);
    EXPECT_EQ(h.l(-5), 1);
    const ExtremeLevels e = getminmaxlevel(*h.left, *h.right);
    EXPECT_EQ(e.minlevel, -5);
    EXPECT_EQ(e.maxlevel, 7);
}

TEST(LevelPass, shouldCountExtremeLevelsAtTheEndsOfTheArrays) {
    TempDir dir;
    wavgen::writecdwav(dir.file("a.wav"), {{-32768, 32767}, {32767, 32767}});
    Histograms h;
    pass(dir.file("a.wav"), 2, h);
    EXPECT_EQ((*h.left)[0], 1);
    EXPECT_EQ((*h.left)[65535], 1);
    EXPECT_EQ((*h.right)[65535], 2);
    EXPECT_EQ((*h.right)[0], 0);
}

TEST(LevelPass, shouldStopAtTheLastWholeFrameOrTheFrameCount) {
    TempDir dir;
    // The header promises 1000 frames; the file holds 10 and two bytes of an 11th.
    auto bytes = wavgen::headerbytes(TWavHeader::cdaudio(4 * 1000));
    for (const TStereoFrame& f : ramp(10)) {
        for (SampleValue s : {f.left, f.right}) {
            bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(s) & 0xff));
            bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(s) >> 8));
        }
    }
    bytes.push_back(0x34);
    bytes.push_back(0x12);
    wavgen::writebytes(dir.file("short.wav"), bytes);

    const std::vector<std::pair<FrameCount, FrameIndex>> cases{{1000, 10}, {4, 4}, {0, 0}, {-3, 0}};
    for (const auto& [samplecount, counted] : cases) {
        Histograms h;
        const PassResult r = pass(dir.file("short.wav"), samplecount, h);
        EXPECT_EQ(r.framescounted, counted) << samplecount;
        std::int64_t total = 0;
        for (auto c : *h.left) total += c;
        EXPECT_EQ(total, counted) << samplecount;
        EXPECT_EQ(h.l(0x1234), 0);
    }
}

TEST(LevelPass, shouldReachAProgressPointEveryHundredthOfTheFrameCount) {
    TempDir dir;
    const std::vector<std::pair<int, int>> cases{{99, 0}, {10000, 100}, {10050, 100}, {250, 125}};
    for (const auto& [frames, points] : cases) {
        wavgen::writecdwav(dir.file("a.wav"), ramp(frames));
        Histograms h;
        Recorder recorder;
        const PassResult r = pass(dir.file("a.wav"), frames, h, &recorder);
        EXPECT_EQ(recorder.points, points) << frames;
        EXPECT_EQ(r.progresspoints, points) << frames;
        EXPECT_EQ(r.framescounted, frames) << frames;
        EXPECT_FALSE(r.stopped);
    }
}

TEST(LevelPass, shouldKeepThePartialCountWhenStoppedAtAProgressPoint) {
    TempDir dir;
    // Ten silent frames, then frame n (from 10 on) holds level n on the left: the points
    // fall every 100 frames counted from the first non-silent frame.
    std::vector<TStereoFrame> frames(10, {0, 0});
    const auto music = ramp(10000, 10);
    frames.insert(frames.end(), music.begin(), music.end());
    wavgen::writecdwav(dir.file("a.wav"), frames);

    for (const int stopat : {1, 3}) {
        Histograms h;
        Recorder recorder(stopat);
        const PassResult r = pass(dir.file("a.wav"), 10010, h, &recorder);
        const int firstuncounted = 10 + 100 * stopat - 1;
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.progresspoints, stopat);
        EXPECT_EQ(r.framescounted, 100 * stopat - 1);
        EXPECT_EQ(h.l(10), 1);
        EXPECT_EQ(h.l(firstuncounted - 1), 1);
        EXPECT_EQ(h.l(firstuncounted), 0);
        EXPECT_EQ(h.r(-firstuncounted), 0);
        EXPECT_EQ(getminmaxlevel(*h.left, *h.right).maxlevel, firstuncounted - 1);
    }
}

TEST(LevelPass, shouldCountEveryFrameOfAFileLargerThanOneReadBlock) {
    TempDir dir;
    wavgen::MusicOptions options;
    options.frames = 300000;
    options.loudness = 1.2;
    options.clipat = 30000;
    options.leadinsilence = 777;
    const auto frames = wavgen::music(options);
    wavgen::writecdwav(dir.file("a.wav"), frames);

    Histograms expected;
    std::size_t first = 0;
    while (frames[first].left == 0 && frames[first].right == 0) ++first;
    for (std::size_t n = first; n < frames.size(); ++n) {
        ++(*expected.left)[static_cast<std::size_t>(levelindex(frames[n].left))];
        ++(*expected.right)[static_cast<std::size_t>(levelindex(frames[n].right))];
    }

    Histograms h;
    Recorder recorder;
    const PassResult r = pass(dir.file("a.wav"), 300000, h, &recorder);
    EXPECT_EQ(r.firstcounted, static_cast<FrameIndex>(first));
    EXPECT_EQ(recorder.points, 99);  // 299,223 frames after the lead-in, a point every 3000
    EXPECT_TRUE(*h.left == *expected.left);
    EXPECT_TRUE(*h.right == *expected.right);
    const ClipLevels clip = getcliplevel(*h.left, *h.right);
    EXPECT_EQ(clip.maxclip, 30000);
    EXPECT_EQ(clip.minclip, -30000);
}

TEST(LevelPass, shouldEndTheLeadInSkipWhereCountingWouldEnd) {
    TempDir dir;
    // The header promises 10 frames of a file whose first 1000 frames are silent: the
    // skip stops at frame 10 instead of reading on to the sound at frame 1000.
    std::vector<TStereoFrame> frames(1000, {0, 0});
    frames.push_back({5, 5});
    auto bytes = wavgen::headerbytes(TWavHeader::cdaudio(4 * 10));
    for (const TStereoFrame& f : frames)
        for (SampleValue s : {f.left, f.right}) {
            bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(s) & 0xff));
            bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(s) >> 8));
        }
    wavgen::writebytes(dir.file("a.wav"), bytes);
    Histograms h;
    const PassResult r = pass(dir.file("a.wav"), 10, h);
    EXPECT_EQ(r.firstcounted, 10);
    EXPECT_EQ(r.framescounted, 0);
    EXPECT_EQ(h.l(5), 0);
}

TEST(LevelPass, shouldGiveEmptyHistogramsForAnAllZeroFile) {
    TempDir dir;
    wavgen::writecdwav(dir.file("a.wav"), std::vector<TStereoFrame>(500, {0, 0}));
    Histograms h;
    Recorder recorder;
    const PassResult r = pass(dir.file("a.wav"), 500, h, &recorder);
    EXPECT_EQ(r.framescounted, 0);
    EXPECT_EQ(recorder.points, 0);
    EXPECT_FALSE(getminmaxlevel(*h.left, *h.right).any);
    EXPECT_FALSE(getcliplevel(*h.left, *h.right).maxclipfound);
}

// --- the pass on several threads ---------------------------------------------------

// Runs of random length (1 to 40000 frames) of random frames, so that runs start and end
// anywhere in the pieces, blocks and rounds of four the pass works in; `leadin` silent
// frames first.
std::vector<TStereoFrame> runsofframes(std::size_t count, std::size_t leadin, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<TStereoFrame> frames(leadin, {0, 0});
    while (frames.size() < count) {
        const TStereoFrame f{static_cast<SampleValue>(random()), static_cast<SampleValue>(random())};
        const std::size_t length = random() % 3 == 0 ? 1 + random() % 40000 : 1 + random() % 5;
        frames.insert(frames.end(), std::min(length, count - frames.size()), f);
    }
    return frames;
}

// The histograms of frames [first, end) counted one by one.
Histograms oracle(const std::vector<TStereoFrame>& frames, std::size_t first, std::size_t end) {
    Histograms h;
    for (std::size_t n = first; n < end; ++n) {
        ++(*h.left)[static_cast<std::size_t>(levelindex(frames[n].left))];
        ++(*h.right)[static_cast<std::size_t>(levelindex(frames[n].right))];
    }
    return h;
}

TEST(LevelPass, shouldCountTheSameOnAnyNumberOfThreads) {
    TempDir dir;
    struct Case {
        const char* what;
        std::size_t frames, leadin;
        FrameCount samplecount;
    };
    const std::vector<Case> cases{
        {"runs, odd length, lead-in", 3500003, 12345, 3500003},
        {"header promises more than the file holds", 3300001, 0, 4000000},
        {"fewer frames than threads", 3, 0, 3},
    };
    for (const Case& c : cases) {
        const auto frames = runsofframes(c.frames, c.leadin, static_cast<std::uint32_t>(c.frames));
        wavgen::writecdwav(dir.file("a.wav"), frames);
        std::size_t first = 0;
        while (first < frames.size() && frames[first].left == 0 && frames[first].right == 0) ++first;
        const Histograms expected = oracle(frames, first, frames.size());
        for (const unsigned threads : {1u, 2u, 3u, 5u}) {
            Histograms h;
            Recorder recorder;
            const PassResult r = accumulatelevels(dir.file("a.wav"), c.samplecount, *h.left, *h.right, &recorder, threads);
            EXPECT_TRUE(*h.left == *expected.left) << c.what << ", threads " << threads;
            EXPECT_TRUE(*h.right == *expected.right) << c.what << ", threads " << threads;
            EXPECT_EQ(r.framescounted, static_cast<FrameIndex>(frames.size() - first)) << c.what;
            EXPECT_EQ(r.firstcounted, static_cast<FrameIndex>(first)) << c.what;
        }
    }
}

TEST(LevelPass, shouldKeepExactlyTheFramesBeforeTheStopOnAnyNumberOfThreads) {
    TempDir dir;
    const auto frames = runsofframes(4000000, 1000, 9);
    wavgen::writecdwav(dir.file("a.wav"), frames);
    const FrameIndex step = 40000;
    for (const unsigned threads : {1u, 2u, 4u}) {
        Histograms h;
        Recorder recorder(3);
        const PassResult r = accumulatelevels(dir.file("a.wav"), 4000000, *h.left, *h.right, &recorder, threads);
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.framescounted, 3 * step - 1) << threads;
        const Histograms expected = oracle(frames, 1000, static_cast<std::size_t>(1000 + 3 * step - 1));
        EXPECT_TRUE(*h.left == *expected.left) << threads;
        EXPECT_TRUE(*h.right == *expected.right) << threads;
    }
}

TEST(LevelPass, shouldCountAOneValueFileInFull) {
    TempDir dir;
    wavgen::writeconstant(dir.file("a.wav"), 2000003, {-32768, 32767});
    for (const unsigned threads : {1u, 2u}) {
        Histograms h;
        accumulatelevels(dir.file("a.wav"), 2000003, *h.left, *h.right, nullptr, threads);
        EXPECT_EQ(h.l(-32768), 2000003) << threads;
        EXPECT_EQ(h.r(32767), 2000003) << threads;
    }
}

TEST(LevelPass, shouldThrowWhenTheFileCannotBeOpenedOrLacksAHeader) {
    TempDir dir;
    wavgen::writebytes(dir.file("short.wav"), std::vector<unsigned char>(43, 1));
    Histograms h;
    EXPECT_THROW(pass(dir.file("missing.wav"), 10, h), fileio::EFOpenError);
    EXPECT_THROW(pass(dir.file("short.wav"), 10, h), fileio::EReadError);
}

// The lead-in is passed many frames at a time: it must still end at the first frame with
// any of its four bytes non-zero, wherever that lies.
TEST(LevelPass, shouldEndTheLeadInAtTheFirstNonZeroByteWhereverItLies) {
    TempDir dir;
    for (const std::size_t leadin : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                     std::size_t{200}, std::size_t{65535}, std::size_t{65536}, std::size_t{65601},
                                     std::size_t{262143}, std::size_t{262144}, std::size_t{262209}})
        for (int byte = 0; byte < 4; ++byte) {
            std::vector<TStereoFrame> frames(leadin + 300, {0, 0});
            // Level 1 or 256 in one channel: one non-zero byte.
            const SampleValue value = byte % 2 == 0 ? 1 : 256;
            (byte < 2 ? frames[leadin].left : frames[leadin].right) = value;
            frames[leadin + 299] = {9, 9};
            wavgen::writecdwav(dir.file("a.wav"), frames);
            Histograms h;
            const PassResult r = pass(dir.file("a.wav"), static_cast<FrameCount>(frames.size()), h);
            EXPECT_EQ(r.firstcounted, static_cast<FrameIndex>(leadin)) << leadin << " " << byte;
            EXPECT_EQ(r.framescounted, 300) << leadin << " " << byte;
            EXPECT_EQ(h.l(9), 1);
        }
}

// A long lead-in is passed over by all threads of the pass, a stretch of several blocks per
// thread at a time: it must end at its first sound whichever thread's piece holds it.
TEST(LevelPass, shouldEndALongLeadInAtItsFirstSoundOnAnyNumberOfThreads) {
    TempDir dir;
    for (const std::size_t leadin : {std::size_t{262144 + 100}, std::size_t{262144 + 1500000}, std::size_t{262144 + 2097152 + 5}}) {
        std::vector<TStereoFrame> frames(leadin + 1000, {0, 0});
        frames[leadin] = {0, -1};
        frames[leadin + 999] = {3, 3};
        wavgen::writecdwav(dir.file("a.wav"), frames);
        for (const unsigned threads : {1u, 2u, 3u, 4u}) {
            Histograms h;
            const PassResult r =
                accumulatelevels(dir.file("a.wav"), static_cast<FrameCount>(frames.size()), *h.left, *h.right, nullptr, threads);
            EXPECT_EQ(r.firstcounted, static_cast<FrameIndex>(leadin)) << leadin << ", threads " << threads;
            EXPECT_EQ(r.framescounted, 1000) << leadin << ", threads " << threads;
            EXPECT_EQ(h.r(-1), 1);
            EXPECT_EQ(h.l(0), 999);
            EXPECT_FALSE(r.fileendedearly);
        }
    }
}

// Bytes in memory read through streams that deliver nothing for a read that starts in
// [holefrom, holeto) (as if the file had ended there for that reader; a read that runs into
// the hole stops at it) and that fail for any read that reaches byte `failat`.
class ChosenStream : public fileio::ReadStream {
public:
    ChosenStream(const std::vector<unsigned char>& bytes, ByteOffset holefrom, ByteOffset holeto, ByteOffset failat)
        : ReadStream("chosen.wav"), bytes_(bytes), holefrom_(holefrom), holeto_(holeto), failat_(failat) {}
    std::size_t read(void* buffer, std::size_t count) override {
        if (position_ + static_cast<ByteOffset>(count) > failat_) throw fileio::EReadError("Stream read error");
        if (position_ >= holefrom_ && position_ < holeto_) return 0;
        ByteOffset end = std::min<ByteOffset>(position_ + static_cast<ByteOffset>(count), size());
        if (position_ < holefrom_) end = std::min(end, holefrom_);
        const std::size_t n = end > position_ ? static_cast<std::size_t>(end - position_) : 0;
        if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += static_cast<ByteOffset>(n);
        return n;
    }
    void seek(ByteOffset position) override { position_ = position; }
    ByteOffset size() const override { return static_cast<ByteOffset>(bytes_.size()); }

private:
    const std::vector<unsigned char>& bytes_;
    ByteOffset holefrom_, holeto_, failat_;
};

fileio::ByteSource chosensource(const std::vector<unsigned char>& bytes, ByteOffset holefrom, ByteOffset holeto,
                                  ByteOffset failat = std::numeric_limits<ByteOffset>::max()) {
    return fileio::ByteSource::ofstreams(
        [&bytes, holefrom, holeto, failat] { return std::make_unique<ChosenStream>(bytes, holefrom, holeto, failat); },
        "chosen.wav");
}


// With 2,000,000 frames a stretch is 20,000 frames, shared by up to 4 threads. When the
// reader of one piece finds the file ended while a later piece was read whole (the file
// shrank between the two reads), the counts hold exactly the frames before the end.
TEST(LevelPass, shouldHoldExactlyTheFramesCountedWhenAPieceComesUpShort) {
    const auto frames = runsofframes(2000000, 0, 21);
    const auto bytes = wavgen::cdwavbytes(frames);
    // The stretch from frame 99,999 on is cut into pieces of 10,000 (2 threads), 6,666 (3)
    // or 5,000 (4); the file "ends" for 100 frames in the first piece or a middle one.
    // Without an observer the whole file is one stretch: pieces of 1,000,000, 666,666 or
    // 500,000 frames, and the end at 1,200,000 lies in a later piece than the first.
    for (const bool watched : {true, false})
        for (const FrameIndex end : {FrameIndex{100100}, FrameIndex{106000}, FrameIndex{115000}, FrameIndex{1200000}})
            for (const unsigned threads : {1u, 2u, 3u, 4u}) {
                Histograms h;
                Recorder recorder;
                const PassResult r = accumulatelevels(chosensource(bytes, byteoffsetofframe(end), byteoffsetofframe(end + 100)),
                                                      2000000, *h.left, *h.right, watched ? &recorder : nullptr, threads);
                EXPECT_EQ(r.framescounted, end) << end << ", threads " << threads << ", watched " << watched;
                EXPECT_TRUE(r.fileendedearly) << end << ", threads " << threads << ", watched " << watched;
                const Histograms expected = oracle(frames, 0, static_cast<std::size_t>(end));
                EXPECT_TRUE(*h.left == *expected.left) << end << ", threads " << threads << ", watched " << watched;
                EXPECT_TRUE(*h.right == *expected.right) << end << ", threads " << threads << ", watched " << watched;
            }
}

// A pass nobody watches reaches no point, but says how many it passed, as a watched one does:
// the points before the frames counted, and the one where the file ended, if it got there.
TEST(LevelPass, shouldCountThePointsPassedAlsoWhenNobodyWatches) {
    const auto frames = runsofframes(2000000, 300, 25);
    const auto bytes = wavgen::cdwavbytes(frames);
    struct Case {
        const char* what;
        FrameCount samplecount;
        FrameIndex end;  // where the file ends for the pass
        int points;      // worked out: points at frames 300 + 20000 j - 1 (samplecount 2,000,000)
    };
    const std::vector<Case> cases{
        {"whole file", 2000000, 2000000, 99},
        {"ends right after a point", 2000000, 100299, 5},
        {"ends just before a point", 2000000, 100298, 4},
        {"ends in a stretch", 2000000, 150000, 7},
        {"header promises more", 3000000, 2000000, 66},
        {"fewer frames than a hundred", 50, 2000000, 0},
    };
    for (const Case& c : cases)
        for (const unsigned threads : {1u, 2u, 3u}) {
            const auto source = chosensource(bytes, byteoffsetofframe(c.end), byteoffsetofframe(c.end + 100));
            Histograms watchedcounts, unwatchedcounts;
            Recorder recorder;
            const PassResult watched = accumulatelevels(source, c.samplecount, *watchedcounts.left, *watchedcounts.right,
                                                        &recorder, threads);
            const PassResult unwatched = accumulatelevels(source, c.samplecount, *unwatchedcounts.left,
                                                          *unwatchedcounts.right, nullptr, threads);
            EXPECT_EQ(watched.progresspoints, c.points) << c.what << ", threads " << threads;
            EXPECT_EQ(recorder.points, c.points) << c.what << ", threads " << threads;
            EXPECT_EQ(unwatched.progresspoints, c.points) << c.what << ", threads " << threads;
            EXPECT_EQ(unwatched.framescounted, watched.framescounted) << c.what << ", threads " << threads;
            EXPECT_EQ(unwatched.fileendedearly, watched.fileendedearly) << c.what << ", threads " << threads;
            EXPECT_TRUE(*unwatchedcounts.left == *watchedcounts.left) << c.what << ", threads " << threads;
            EXPECT_TRUE(*unwatchedcounts.right == *watchedcounts.right) << c.what << ", threads " << threads;
        }
}

// A read that fails in any thread's piece fails the pass, as one on the calling thread does.
TEST(LevelPass, shouldFailWhenAReadFailsInAnyThreadsPiece) {
    const auto frames = runsofframes(2000000, 0, 22);
    const auto bytes = wavgen::cdwavbytes(frames);
    // In the stretch from frame 99,999 on: the first piece, a middle one, the last one.
    // Without an observer, in the one stretch of the whole file: a later piece than the first.
    for (const bool watched : {true, false})
        for (const FrameIndex at : {FrameIndex{100500}, FrameIndex{106000}, FrameIndex{117000}, FrameIndex{1900000}})
            for (const unsigned threads : {1u, 2u, 3u, 4u}) {
                Histograms h;
                Recorder recorder;
                const auto source = chosensource(bytes, 0, 0, byteoffsetofframe(at));
                EXPECT_THROW(accumulatelevels(source, 2000000, *h.left, *h.right, watched ? &recorder : nullptr, threads),
                             fileio::EReadError)
                    << at << ", threads " << threads << ", watched " << watched;
            }
}

// The threads of the pass start with the first stretch long enough to share. With 819,200
// frames the first stretch (8,191 frames) is counted on the calling thread alone, so a
// second thread first reads when the path has already been replaced or removed.
TEST(LevelPass, shouldCountTheFileItOpenedWhenThePathIsReplacedOrRemoved) {
    TempDir dir;
    const auto frames = runsofframes(819200, 0, 23);
    const Histograms expected = oracle(frames, 0, frames.size());
    for (const bool remove : {false, true}) {
        wavgen::writecdwav(dir.file("a.wav"), frames);
        wavgen::writecdwav(dir.file("b.wav"), std::vector<TStereoFrame>(819200, {1, 1}));
        class Swap : public ScanObserver {
        public:
            explicit Swap(std::function<void()> action) : action_(std::move(action)) {}
            bool progresspoint(FrameIndex) override {
                if (action_) action_();
                action_ = nullptr;
                return false;
            }

        private:
            std::function<void()> action_;
        } swap([&] {
            if (remove) std::filesystem::remove(dir.file("a.wav"));
            else std::filesystem::rename(dir.file("b.wav"), dir.file("a.wav"));
        });
        Histograms h;
        const PassResult r = accumulatelevels(dir.file("a.wav"), 819200, *h.left, *h.right, &swap, 2);
        EXPECT_EQ(r.framescounted, 819200) << remove;
        EXPECT_TRUE(*h.left == *expected.left) << remove;
        EXPECT_TRUE(*h.right == *expected.right) << remove;
    }
}

// A file that shrinks while the pass reads it: the counts are those of the frames it still
// held, and the pass says that the file ended early. (The lead-in skip has read the first
// read block, 65,536 frames, before counting begins; the file is cut after them.)
TEST(LevelPass, shouldSayTheFileEndedEarlyWhenItShrinksDuringThePass) {
    TempDir dir;
    const auto frames = runsofframes(2000000, 500, 24);
    for (const unsigned threads : {1u, 2u, 4u}) {
        wavgen::writecdwav(dir.file("a.wav"), frames);
        class Shrink : public ScanObserver {
        public:
            explicit Shrink(std::string path) : path_(std::move(path)) {}
            bool progresspoint(FrameIndex) override {
                if (++points_ == 3) std::filesystem::resize_file(path_, static_cast<std::uintmax_t>(byteoffsetofframe(300000)) + 2);
                return false;
            }

        private:
            std::string path_;
            int points_ = 0;
        } shrink(dir.file("a.wav"));
        Histograms h;
        const PassResult r = accumulatelevels(dir.file("a.wav"), 2000000, *h.left, *h.right, &shrink, threads);
        EXPECT_TRUE(r.fileendedearly) << threads;
        EXPECT_FALSE(r.stopped);
        EXPECT_EQ(r.framescounted, 300000 - 500) << threads;
        const Histograms expected = oracle(frames, 500, 300000);
        EXPECT_TRUE(*h.left == *expected.left) << threads;
        EXPECT_TRUE(*h.right == *expected.right) << threads;
    }
    // The lead-in skip reads too: a silent file that shrinks while it is skipped.
    std::vector<TStereoFrame> silent(600000, {0, 0});
    silent.back() = {1, 1};
    Histograms h;
    const auto bytes = wavgen::cdwavbytes(silent);
    const PassResult r = accumulatelevels(chosensource(bytes, byteoffsetofframe(300000), static_cast<ByteOffset>(bytes.size())),
                                          600000, *h.left, *h.right, nullptr, 2);
    EXPECT_TRUE(r.fileendedearly);
    EXPECT_EQ(r.framescounted, 0);
    // Neither a whole file nor one cut short before the pass began ended early.
    wavgen::writecdwav(dir.file("a.wav"), ramp(1000));
    EXPECT_FALSE(pass(dir.file("a.wav"), 1000, h).fileendedearly);
    EXPECT_FALSE(pass(dir.file("a.wav"), 5000, h).fileendedearly);
}


// --- the pass riding on another scan: the frames it handed in, then the rest -----------------------------


// Hands frames lo to hi - 1 of the file's data to the tally in blocks of changing sizes,
// some of them starting again before the end of the one before (as a scan that re-reads
// part of its buffer does).
void handin(LevelCounting& tally, const std::vector<unsigned char>& bytes, FrameIndex lo, FrameIndex hi, unsigned seed) {
    std::mt19937 random(seed);
    FrameIndex k = lo;
    while (k < hi) {
        const FrameIndex back = std::min<FrameIndex>(k - lo, random() % 3 == 0 ? random() % 40 : 0);
        const FrameIndex first = k - back;
        const FrameIndex n = std::min<FrameIndex>(hi - first, 1 + random() % 5000);
        const auto count = static_cast<std::size_t>(n);
        tally.frames({first, bytes.data() + 44 + kFrameBytes * first, count, count});
        k = first + n;
    }
}

TEST(LevelCounting, shouldGiveWhatThePassGivesWhateverPartOfTheFileWasHandedIn) {
    constexpr std::size_t kFrames = 30000;
    const struct Case {
        const char* what;
        std::size_t leadin;   // silent frames at the start
        std::size_t declared; // frames the header declares
        FrameIndex lo, hi;    // the frames handed in
        bool gap = false;     // one frame left out in the middle
    } cases[] = {
        {"the whole file", 0, kFrames, 0, kFrames},
        {"all but a read offset at each end", 0, kFrames, 6, kFrames - 6},
        {"a lead-in shorter than the part left out", 3, kFrames, 6, kFrames},
        {"a lead-in running into the tally", 2000, kFrames, 6, kFrames},
        {"a lead-in longer than the tally", 9000, kFrames, 100, 5000},
        {"a silent file", kFrames, kFrames, 0, kFrames},
        {"a silent file, part handed in", kFrames, kFrames, 10, 200},
        {"a header declaring fewer frames than the tally", 0, 20000, 0, kFrames},
        {"a header declaring more frames than the file", 5, 40000, 0, kFrames},
        {"hand-ins with a gap", 0, kFrames, 0, kFrames, true},
        {"nothing handed in", 50, kFrames, 0, 0},
    };
    for (const Case& c : cases) {
        wavgen::MusicOptions options;
        options.frames = kFrames;
        options.seed = 5;
        std::vector<TStereoFrame> frames = wavgen::music(options);
        for (std::size_t k = 0; k < c.leadin && k < kFrames; ++k) frames[k] = {0, 0};
        for (std::size_t k = 12000; k < 12100; ++k) frames[k] = {0, 0};  // silence after the lead-in counts
        const std::vector<unsigned char> bytes = wavgen::cdwavbytes(frames, static_cast<FrameIndex>(c.declared));
        const auto file = fileio::ByteSource::inmemory(bytes.data(), bytes.size(), "tally");

        Histograms expected, got;
        const PassResult pass = accumulatelevels(file, static_cast<FrameCount>(c.declared), *expected.left,
                                                 *expected.right, nullptr, 1);
        LevelCounting tally(*got.left, *got.right);
        if (c.gap) {
            handin(tally, bytes, c.lo, c.hi / 2, 1);
            handin(tally, bytes, c.hi / 2 + 1, c.hi, 2);
        } else {
            handin(tally, bytes, c.lo, c.hi, 3);
        }
        const LevelAnalysis a = tally.finish(file, static_cast<FrameCount>(c.declared));
        EXPECT_EQ(a.pass.firstcounted, pass.firstcounted) << c.what;
        EXPECT_EQ(a.pass.framescounted, pass.framescounted) << c.what;
        EXPECT_EQ(a.pass.progresspoints, pass.progresspoints) << c.what;
        EXPECT_EQ(a.pass.fileendedearly, pass.fileendedearly) << c.what;
        EXPECT_FALSE(a.pass.stopped) << c.what;
        EXPECT_TRUE(*got.left == *expected.left) << c.what;
        EXPECT_TRUE(*got.right == *expected.right) << c.what;
        const ClipLevels clip = getcliplevel(*expected.left, *expected.right);
        EXPECT_EQ(a.clip.minclip, clip.minclip) << c.what;
        EXPECT_EQ(a.clip.maxclip, clip.maxclip) << c.what;
    }
}

// --- the counting loop on awkward frames ------------------------------------------------------

// The counter takes frames four at a time and adds a run of one repeated frame at its end; the
// runs here start and end at every place in a round of four and across the blocks it is
// handed, next to frames that repeat on one channel only, at both full-scale levels.
TEST(LevelCounter, shouldCountEveryFrameWhereverRunsStartAndEnd) {
    const TStereoFrame a{-32768, 32767}, b{32767, -32768}, c{-32768, -32768}, d{5, 32767}, e{0, 0};
    struct Case {
        const char* what;
        std::vector<std::pair<TStereoFrame, int>> runs;  // frame, repeats
    };
    const std::vector<Case> cases{
        {"one frame", {{a, 1}}},
        {"odd counts", {{a, 3}, {b, 2}}},
        {"runs of every length at every offset",
         {{a, 1}, {b, 3}, {a, 4}, {b, 5}, {c, 7}, {a, 8}, {d, 9}, {c, 2}, {b, 11}, {a, 6}}},
        {"the first frames repeat", {{a, 13}, {b, 1}}},
        {"a run to the end", {{b, 2}, {a, 4097}}},
        {"one channel repeats", {{a, 5}, {d, 5}, {c, 4}, {a, 3}, {b, 4}}},
        {"two frames that alternate", {{a, 2}, {b, 1}, {a, 2}, {b, 1}, {a, 1}, {b, 1}, {a, 1}, {b, 1}}},
        {"silence between sound", {{a, 2}, {e, 10}, {b, 1}, {e, 3}}},
        {"full scale throughout", {{a, 65537}, {c, 3}, {b, 70001}}},
    };
    for (const Case& k : cases) {
        std::vector<TStereoFrame> frames;
        for (const auto& [frame, repeats] : k.runs) frames.insert(frames.end(), static_cast<std::size_t>(repeats), frame);
        const auto bytes = wavgen::framebytes(frames);
        Histograms expected;
        for (const TStereoFrame& f : frames) {
            ++(*expected.left)[static_cast<std::size_t>(levelindex(f.left))];
            ++(*expected.right)[static_cast<std::size_t>(levelindex(f.right))];
        }
        // Handed in whole, and in blocks of 1 to 7 frames.
        for (const std::size_t block : {frames.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                                        std::size_t{7}}) {
            Histograms got;
            LevelCounter counter(*got.left, *got.right);
            for (std::size_t first = 0; first < frames.size(); first += block) {
                const std::size_t n = std::min(block, frames.size() - first);
                counter.frames({static_cast<FrameIndex>(first), bytes.data() + kFrameBytes * first, n, n});
            }
            EXPECT_TRUE(*got.left == *expected.left) << k.what << ", blocks of " << block;
            EXPECT_TRUE(*got.right == *expected.right) << k.what << ", blocks of " << block;
        }
    }
}

}  // namespace
