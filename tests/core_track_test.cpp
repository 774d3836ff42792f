#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "core/track.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using namespace ondulo;

namespace {

std::vector<TStereoFrame> tune(FrameIndex frames, std::uint32_t seed = 3) {
    wavgen::MusicOptions o;
    o.frames = frames;
    o.seed = seed;
    return wavgen::music(o);
}

TEST(Track, shouldKeepReadingTheFileItOpenedWhenThePathIsReplaced) {
    TempDir dir;
    const auto first = tune(44100), other = tune(22050, 9);
    wavgen::writecdwav(dir.file("a.wav"), first);
    Track track(dir.file("a.wav"));
    track.reader(1)->fileframes();  // the source opens its file here at the latest
    std::filesystem::remove(dir.file("a.wav"));
    wavgen::writecdwav(dir.file("a.wav"), other);

    EXPECT_EQ(track.declaredframes(), 44100);
    EXPECT_EQ(track.presentframes(), 44100);
    auto reader = track.reader();
    reader->seek(1000);
    TStereoFrame f{};
    ASSERT_TRUE(reader->next(f));
    EXPECT_EQ(f.left, first[1000].left);
    EXPECT_EQ(f.right, first[1000].right);
}

TEST(Track, shouldAnalyseOnceAndTakeTheClipLevelsFoundAsTheLevelsInUse) {
    wavgen::MusicOptions o;
    o.frames = 44100;
    o.loudness = 0.9;
    o.clipat = 30000;
    const auto bytes = wavgen::cdwavbytes(wavgen::music(o));
    Track track(fileio::ByteSource::inmemory(bytes.data(), bytes.size(), "clipped.wav"));
    EXPECT_FALSE(track.analysed());
    EXPECT_EQ(track.cliplevels.minclip, kNoMinClip);

    auto left = std::make_unique<LevelCounts>(), right = std::make_unique<LevelCounts>();
    const LevelAnalysis direct = analyselevels(track.source(), 44100, *left, *right, nullptr, 1);
    const LevelAnalysis& a = track.analyse(nullptr, 1);
    EXPECT_TRUE(track.analysed());
    EXPECT_EQ(a.clip.maxclip, direct.clip.maxclip);
    EXPECT_EQ(a.clip.minclip, direct.clip.minclip);
    EXPECT_EQ(a.pass.framescounted, direct.pass.framescounted);
    EXPECT_EQ(track.left(), *left);
    EXPECT_EQ(track.right(), *right);
    EXPECT_EQ(track.cliplevels.maxclip, direct.clip.maxclip);
    EXPECT_EQ(&track.analyse(), &a);  // kept, not run again

    track.cliplevels = {-20000, 20000};  // set by hand
    EXPECT_EQ(track.cliplevels.maxclip, 20000);
    track.minimumlength = 5;
    EXPECT_EQ(track.followers(), 4);
}

TEST(Track, shouldRefuseToOpenAFileShorterThanAHeader) {
    const unsigned char bytes[10] = {};
    EXPECT_THROW(Track(fileio::ByteSource::inmemory(bytes, sizeof bytes, "tiny.wav")), fileio::EReadError);
}

struct PairFiles {
    std::vector<unsigned char> a, b;
};

// The same audio, the second rip read 6 frames late and 6 frames shorter at its end.
PairFiles offsetpair() {
    const auto m = tune(44100 * 3);
    std::vector<TStereoFrame> late(m.begin() + 6, m.end());
    return {wavgen::cdwavbytes(m), wavgen::cdwavbytes(late)};
}

TEST(Pair, shouldCompareAsTheCommandLineDoesWhenThePlanIsAnsweredByFlags) {
    const PairFiles f = offsetpair();
    auto a = std::make_shared<Track>(fileio::ByteSource::inmemory(f.a.data(), f.a.size(), "a.wav"));
    auto b = std::make_shared<Track>(fileio::ByteSource::inmemory(f.b.data(), f.b.size(), "b.wav"));
    Pair pair(a, b);
    EXPECT_FALSE(pair.headersequal());
    EXPECT_TRUE(pair.asksalign());
    EXPECT_EQ(pair.refusal(), "");
    pair.plan.maxoffset = kDefaultMaxReadOffset;

    PairRequest request;
    request.maxoffset = kDefaultMaxReadOffset;
    request.all = true;
    const PairComparison direct = comparefiles(a->source(), b->source(), request);
    const PairComparison viapair = pair.compare(0, true);
    ASSERT_TRUE(viapair.offsetsearch && viapair.offsetsearch->found);
    EXPECT_EQ(viapair.offsetsearch->offset, -6);
    EXPECT_EQ(viapair.range.offset1, direct.range.offset1);
    EXPECT_EQ(viapair.range.samplecount, direct.range.samplecount);
    EXPECT_EQ(viapair.coverage.framescompared, direct.coverage.framescompared);
    EXPECT_EQ(pair.range().offset1, 6);
}

TEST(Pair, shouldCompareTheRangeTheWindowsLinedUpWithoutSearchingAgain) {
    const PairFiles f = offsetpair();
    Pair pair(std::make_shared<Track>(fileio::ByteSource::inmemory(f.a.data(), f.a.size(), "a.wav")),
              std::make_shared<Track>(fileio::ByteSource::inmemory(f.b.data(), f.b.size(), "b.wav")));
    const ReadOffset d = pair.findoffset(kDefaultMaxReadOffset);
    ASSERT_TRUE(d.found);
    EXPECT_FALSE(pair.planned());
    pair.lineup(d);  // "use the read offset found?" answered yes
    EXPECT_TRUE(pair.planned());
    const PairComparison r = pair.compare(0, true);
    EXPECT_FALSE(r.offsetsearch.has_value());
    EXPECT_FALSE(r.aligned.has_value());
    EXPECT_EQ(r.range.offset1, 6);
    EXPECT_EQ(r.range.offset2, 0);
    EXPECT_EQ(r.report->differingframes, 0);
    EXPECT_EQ(r.coverage.framescompared, 44100 * 3 - 6);
}

// The windows' search from any frame finds what a plain loop over the lined-up frames finds,
// and tells what the whole range covered wherever it started.
TEST(Pair, shouldFindTheNextDifferenceFromAFrameAsAPlainLoopAndCompareDo) {
    const auto m = tune(44100 * 3);
    std::vector<TStereoFrame> late(m.begin() + 6, m.end());
    const std::vector<FrameIndex> changed{0, 5000, 5001, 90000, 44100 * 3 - 7};  // common frames
    for (const FrameIndex k : changed) late[static_cast<std::size_t>(k)].right ^= 1;
    const auto a = wavgen::cdwavbytes(m), b = wavgen::cdwavbytes(late);
    Pair pair(std::make_shared<Track>(fileio::ByteSource::inmemory(a.data(), a.size(), "a.wav")),
              std::make_shared<Track>(fileio::ByteSource::inmemory(b.data(), b.size(), "b.wav")));
    pair.lineup(pair.findoffset(kDefaultMaxReadOffset));
    ASSERT_EQ(pair.whole().offset1, 6);
    const FrameIndex common = 44100 * 3 - 6;
    ASSERT_EQ(pair.whole().samplecount, common);

    // Common frame k is frame k + 6 of the first file and frame k of the second.
    const auto plainloop = [&](FrameIndex from) -> FrameIndex {
        for (FrameIndex k = std::max<FrameIndex>(from, 0); k < common; ++k) {
            const TStereoFrame x = m[static_cast<std::size_t>(k + 6)], y = late[static_cast<std::size_t>(k)];
            if (x.left != y.left || x.right != y.right) return k;
        }
        return -1;
    };
    const DifferenceSearch fromstart = pair.nextdifference(0);
    for (const FrameIndex from : {FrameIndex{0}, FrameIndex{1}, FrameIndex{5001}, FrameIndex{5002}, FrameIndex{89999},
                                  FrameIndex{90001}, common - 7, common - 6, common}) {
        const DifferenceSearch next = pair.nextdifference(from);
        const FrameIndex expected = plainloop(from);
        EXPECT_EQ(next.first.end, expected >= 0 ? ScanEnd::Found : ScanEnd::End) << from;
        EXPECT_EQ(next.first.end == ScanEnd::Found ? next.first.frame : -1, expected) << from;
        const PairComparison viacompare = pair.compare(from, false);
        EXPECT_EQ(viacompare.first.end, next.first.end) << from;
        EXPECT_EQ(viacompare.first.frame, next.first.frame) << from;
        // The frames only one file holds lie outside the whole range, also from a later frame.
        EXPECT_EQ(next.coverage.file1.onlyin(), 6) << from;
        EXPECT_EQ(next.coverage.file2.onlyin(), 0) << from;
        EXPECT_EQ(next.coverage.first, fromstart.coverage.first) << from;
    }
    // Open drops the offsets and keeps the length: the files are then compared from frame 0.
    pair.dropoffsets();
    EXPECT_EQ(pair.whole().offset1, 0);
    EXPECT_EQ(pair.whole().samplecount, common);
    EXPECT_EQ(pair.nextdifference(0).first.frame, 0);
}

TEST(Pair, shouldSayWhyAPairCannotBeCompared) {
    const auto good = wavgen::cdwavbytes(tune(1000));
    TWavHeader mono = TWavHeader::cdaudio(4000);
    mono.channels = 1;
    auto bad = wavgen::headerbytes(mono);
    bad.resize(bad.size() + 4000);
    auto goodtrack = std::make_shared<Track>(fileio::ByteSource::inmemory(good.data(), good.size(), "good.wav"));
    auto badtrack = std::make_shared<Track>(fileio::ByteSource::inmemory(bad.data(), bad.size(), "bad.wav"));
    EXPECT_EQ(Pair(goodtrack, badtrack).refusal(), "Not right wav file");
    EXPECT_EQ(Pair(badtrack, goodtrack).refusal(), "Not stereo");
    EXPECT_EQ(Pair(goodtrack, goodtrack).refusal(), "");
}

}  // namespace
