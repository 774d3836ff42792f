// The rip verification's building blocks against plain loops written here and against
// published vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/verify/arresponse.h"
#include "core/verify/discid.h"
#include "core/verify/offsetchecksums.h"
#include "core/verify/shiftedv1.h"
#include "core/verify/trackchecksums.h"
#include "tools/wavgen.h"

using namespace ondulo;
using namespace ondulo::verify;

namespace {

using Frames = std::vector<TStereoFrame>;

// CRC-32 (the reflected polynomial 0xEDB88320, as zip and the ripping logs use), bit by bit.
std::uint32_t plaincrc(const std::vector<unsigned char>& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::uint32_t word(const TStereoFrame& f) {
    return static_cast<std::uint16_t>(f.left) | std::uint32_t{static_cast<std::uint16_t>(f.right)} << 16;
}

struct Plain {
    std::uint32_t crc, crcnonull, v1, v2, offset;
};

// Each figure from its published rule, frame by frame.
Plain plainchecksums(const Frames& f, TrackPlace place) {
    Plain r{};
    const auto bytes = wavgen::framebytes(f);
    r.crc = plaincrc(bytes);
    std::vector<unsigned char> kept;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i] != 0 || bytes[i + 1] != 0) kept.insert(kept.end(), {bytes[i], bytes[i + 1]});
    r.crcnonull = plaincrc(kept);
    const std::uint64_t n = f.size();
    for (std::uint64_t k = 1; k <= n; ++k) {
        if (place.firstondisc && k < 2940) continue;
        if (place.lastondisc && k > n - 2940) continue;
        const std::uint64_t p = k * word(f[k - 1]);
        r.v1 += static_cast<std::uint32_t>(p);
        r.v2 += static_cast<std::uint32_t>(p) + static_cast<std::uint32_t>(p >> 32);
    }
    for (std::uint64_t j = 0; j < 588 && 450 * 588 + j < n; ++j)
        r.offset += static_cast<std::uint32_t>(j + 1) * word(f[450 * 588 + j]);
    return r;
}

// Hands `bytes` (frames from file frame 0 on) to the sink in blocks of `block` frames.
void feed(BlockSink& sink, const std::vector<unsigned char>& bytes, std::size_t block) {
    const std::size_t n = bytes.size() / 4;
    for (std::size_t at = 0; at < n; at += block)
        sink.frames(static_cast<FrameIndex>(at), bytes.data() + 4 * at, std::min(block, n - at));
}

// Music with null samples of every kind: a silent lead-in of `silence` frames, stretches where
// one channel is silent, and lone zero samples and short runs of them here and there (a few
// in some stretches of 16,384 frames, many in others), so that the CRC without null samples
// is put together in each of its ways.
Frames track(FrameIndex frames, std::uint32_t seed, FrameIndex silence = 1000) {
    Frames f = wavgen::music({frames, seed, 0.35, 0, silence});
    const auto n = static_cast<std::size_t>(frames);
    for (std::size_t i = 5000; i < 5600 && i < n; ++i) f[i].left = 0;
    for (std::size_t i = 7000; i < 7300 && i < n; ++i) f[i].right = 0;
    for (std::size_t i = 40000; i < n; i += 4099) f[i].right = 0;
    for (std::size_t i = 90001; i + 3 < n; i += 7919) f[i].left = f[i].right = f[i + 1].left = 0;
    for (std::size_t i = 180000; i < 200000 && i < n; i += 97) f[i].left = 0;
    if (n > 3) f[n - 1].right = f[n - 2].left = 0;
    return f;
}

}  // namespace

TEST(CrcOracle, shouldGiveTheStandardCheckValue) {
    const std::string text = "123456789";
    EXPECT_EQ(plaincrc({text.begin(), text.end()}), 0xcbf43926u);
}

TEST(TrackChecksums, shouldMatchPlainLoopsOnFirstMiddleLastAndOnlyTracks) {
    struct Case {
        const char* name;
        TrackPlace place;
        FrameIndex frames;
        std::size_t block;
        FrameIndex silence = 1000;
    };
    const Case cases[] = {
        {"first", {true, false}, 300000, 65536},
        {"middle", {false, false}, 290000, 4093},
        {"last", {false, true}, 280000, 262144},
        {"only", {true, true}, 270001, 1000000},
        {"short middle, no sector 450", {false, false}, 265187, 777},
        {"first after a long silence", {true, false}, 300000, 262144, 70000},
    };
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frames f = track(c.frames, seed++, c.silence);
        const Plain want = plainchecksums(f, c.place);
        TrackChecksums sums(0, c.frames, c.place);
        feed(sums, wavgen::framebytes(f), c.block);
        const TrackChecksumResult got = sums.result();
        EXPECT_TRUE(got.complete);
        EXPECT_EQ(got.framesseen, c.frames);
        EXPECT_EQ(got.crc, want.crc);
        EXPECT_EQ(got.crcnonull, want.crcnonull);
        EXPECT_NE(got.crc, got.crcnonull);
        EXPECT_EQ(got.accuraterip1, want.v1);
        EXPECT_EQ(got.accuraterip2, want.v2);
        if (c.frames >= 451 * 588) {
            ASSERT_TRUE(got.offsetchecksum.has_value());
            EXPECT_EQ(*got.offsetchecksum, want.offset);
        } else {
            EXPECT_FALSE(got.offsetchecksum.has_value());
        }
    }
}

// The published boundaries: on a first track the frame k = 2939 (from 1) is left out and
// k = 2940 counts; on a last track of n frames k = n - 2940 counts and k = n - 2939 does not.
TEST(TrackChecksums, shouldLeaveOutExactlyThePublishedFramesAtTheDiscsEnds) {
    const FrameIndex n = 10000;
    const TStereoFrame one{0x1234, -2};  // the word 0xfffe1234
    struct Case {
        TrackPlace place;
        FrameIndex k;  // the one frame that is not silent, from 1
        bool counted;
    };
    const Case cases[] = {
        {{true, false}, 2939, false}, {{true, false}, 2940, true},  {{true, false}, 1, false},
        {{false, true}, n - 2940, true}, {{false, true}, n - 2939, false}, {{false, true}, n, false},
        {{false, false}, 1, true},    {{false, false}, n, true},    {{true, true}, 2940, true},
        {{true, true}, n - 2939, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("first " + std::to_string(c.place.firstondisc) + ", last " + std::to_string(c.place.lastondisc) +
                     ", k " + std::to_string(c.k));
        Frames f(static_cast<std::size_t>(n), TStereoFrame{0, 0});
        f[static_cast<std::size_t>(c.k - 1)] = one;
        TrackChecksums sums(0, n, c.place);
        feed(sums, wavgen::framebytes(f), 4096);
        const std::uint64_t p = static_cast<std::uint64_t>(c.k) * 0xfffe1234u;  // worked out by hand: no wrap in 64 bits
        const auto got = sums.result();
        EXPECT_EQ(got.accuraterip1, c.counted ? static_cast<std::uint32_t>(p) : 0u);
        EXPECT_EQ(got.accuraterip2, c.counted ? static_cast<std::uint32_t>(p) + static_cast<std::uint32_t>(p >> 32) : 0u);
    }
}

TEST(TrackChecksums, shouldTakeOnlyItsOwnFramesFromAnImage) {
    // Three tracks in one stream; each object sees every block and keeps its own frames.
    const FrameIndex lengths[] = {270000, 3000, 266000};
    Frames image;
    std::vector<Frames> tracks;
    std::uint32_t seed = 7;
    for (FrameIndex n : lengths) {
        tracks.push_back(track(n, seed++));
        image.insert(image.end(), tracks.back().begin(), tracks.back().end());
    }
    std::vector<TrackChecksums> sums;
    FrameIndex start = 0;
    for (std::size_t t = 0; t < 3; ++t) {
        sums.emplace_back(start, lengths[t], TrackPlace{t == 0, t == 2});
        start += lengths[t];
    }
    const auto bytes = wavgen::framebytes(image);
    const std::size_t n = image.size();
    for (std::size_t at = 0; at < n; at += 100003)
        for (auto& s : sums) s.frames(static_cast<FrameIndex>(at), bytes.data() + 4 * at, std::min<std::size_t>(100003, n - at));
    for (std::size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        const Plain want = plainchecksums(tracks[t], TrackPlace{t == 0, t == 2});
        const auto got = sums[t].result();
        EXPECT_TRUE(got.complete);
        EXPECT_EQ(got.crc, want.crc);
        EXPECT_EQ(got.crcnonull, want.crcnonull);
        EXPECT_EQ(got.accuraterip1, want.v1);
        EXPECT_EQ(got.accuraterip2, want.v2);
    }
}

TEST(TrackChecksums, shouldSayIncompleteWhenFramesAreMissingOrRepeated) {
    const Frames f = track(20000, 3);
    const auto bytes = wavgen::framebytes(f);
    {
        TrackChecksums sums(0, 20000, {});
        sums.frames(0, bytes.data(), 10000);
        sums.frames(10001, bytes.data() + 4 * 10001, 9999);  // frame 10000 skipped
        EXPECT_FALSE(sums.result().complete);
    }
    {
        TrackChecksums sums(0, 20000, {});
        sums.frames(0, bytes.data(), 10000);
        sums.frames(5000, bytes.data() + 4 * 5000, 15000);  // half of it again
        EXPECT_FALSE(sums.result().complete);
    }
    {
        TrackChecksums sums(0, 20000, {});
        sums.frames(0, bytes.data(), 19999);  // the scan stopped early
        EXPECT_FALSE(sums.result().complete);
        EXPECT_EQ(sums.result().framesseen, 19999);
    }
}

TEST(OffsetChecksums, shouldGiveTheSectorChecksumAtEveryShiftWithSilenceOutsideTheFile) {
    const Frames image = track(270000, 11, 0);
    const auto bytes = wavgen::framebytes(image);
    const auto n = static_cast<FrameIndex>(image.size());
    // The checksum of the 588 frames from file frame `at` on, a frame outside the file as 0.
    auto plain = [&](FrameIndex at) {
        std::uint32_t sum = 0;
        for (FrameIndex j = 0; j < 588; ++j)
            if (at + j >= 0 && at + j < n) sum += static_cast<std::uint32_t>(j + 1) * word(image[static_cast<std::size_t>(at + j)]);
        return sum;
    };
    struct Case {
        const char* name;
        FrameIndex trackstart;
        FrameIndex range;
        std::size_t block;
    };
    const Case cases[] = {
        {"inside the file", 1000, 2940, 4096},
        {"the window past the file's end", n - 451 * 588 + 100, 2940, 100003},
        {"the window before the file's start", 600 - 450 * 588, 2940, 65536},
        {"a small range", 3333, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OffsetChecksums shifts(c.trackstart, c.range);
        feed(shifts, bytes, c.block);
        const auto got = shifts.checksums();
        ASSERT_EQ(got.size(), static_cast<std::size_t>(2 * c.range + 1));
        for (FrameIndex s = -c.range; s <= c.range; ++s)
            ASSERT_EQ(got[static_cast<std::size_t>(s + c.range)], plain(c.trackstart + 450 * 588 + s)) << "shift " << s;
        // A checksum found at a shift is found there (and wherever else it occurs).
        const FrameIndex probe = c.range / 3;
        const auto found = shifts.shiftsmatching(plain(c.trackstart + 450 * 588 + probe));
        EXPECT_NE(std::find(found.begin(), found.end(), probe), found.end());
    }
    // At shift 0 it is the track's own offset-finding checksum.
    OffsetChecksums shifts(1000, 2940);
    TrackChecksums sums(1000, 266000, {});
    feed(shifts, bytes, 65536);
    feed(sums, bytes, 65536);
    EXPECT_EQ(shifts.checksums()[2940], sums.result().offsetchecksum);
}

TEST(ShiftedV1, shouldGiveV1AtEveryShiftAsAPlainSumDoes) {
    // A short track in the middle of an image, and tracks at the image's ends whose shifts
    // reach out of it; blocks of odd sizes, and a stretch no block hands on (silence).
    const FrameIndex length = 12000;
    Frames image = track(3 * length, 21, 0);
    const auto n = static_cast<FrameIndex>(image.size());
    struct Case {
        const char* name;
        FrameIndex trackstart;
        TrackPlace place;
        FrameIndex range;
        std::size_t block;
        FrameIndex gapfrom = 0, gapto = 0;  // file frames no block hands on
    };
    const Case cases[] = {
        {"middle", length, {false, false}, 2940, 4099},
        {"first, at the file's start", 0, {true, false}, 2940, 65536},
        {"last, at the file's end", 2 * length, {false, true}, 2940, 1000},
        {"only, shorter than both skips", length, {true, true}, 2940, 65536},
        {"middle, a stretch not handed on", length, {false, false}, 2940, 3001, length - 1000, length + 1000},
        {"middle, the scan starting late", length, {false, false}, 100, 7777, 0, length - 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames seen = image;
        for (FrameIndex f = c.gapfrom; f < c.gapto; ++f) seen[static_cast<std::size_t>(f)] = {0, 0};
        const std::uint64_t a = c.place.firstondisc ? 2940 : 1;
        const std::int64_t b = c.place.lastondisc ? length - 2940 : length;
        auto plain = [&](FrameIndex shift) {
            std::uint32_t v1 = 0;
            for (std::int64_t k = static_cast<std::int64_t>(a); k <= b; ++k) {
                const FrameIndex at = c.trackstart + shift + k - 1;
                if (at >= 0 && at < n) v1 += static_cast<std::uint32_t>(static_cast<std::uint64_t>(k) * word(seen[static_cast<std::size_t>(at)]));
            }
            return v1;
        };
        ShiftedV1 shifts(c.trackstart, length, c.place, c.range);
        const auto bytes = wavgen::framebytes(image);
        for (FrameIndex at = 0; at < n; at += static_cast<FrameIndex>(c.block)) {
            // The block without the frames not handed on: what comes before the gap, then after.
            const FrameIndex end = std::min(n, at + static_cast<FrameIndex>(c.block));
            for (auto [from, to] : {std::pair{at, std::min(end, std::max(at, c.gapfrom))}, std::pair{std::max(at, c.gapto), end}})
                if (from < to && !(from >= c.gapfrom && to <= c.gapto))
                    shifts.frames(from, bytes.data() + 4 * from, static_cast<std::size_t>(to - from));
        }
        const auto got = shifts.checksums();
        ASSERT_EQ(got.size(), static_cast<std::size_t>(2 * c.range + 1));
        for (FrameIndex s = -c.range; s <= c.range; ++s)
            ASSERT_EQ(got[static_cast<std::size_t>(s + c.range)], plain(s)) << "shift " << s;
        if (!(c.place.firstondisc && c.place.lastondisc) && c.gapto == 0) {
            // At shift 0 it is the track's own v1.
            TrackChecksums sums(c.trackstart, length, c.place);
            feed(sums, bytes, 65536);
            EXPECT_EQ(got[static_cast<std::size_t>(c.range)], sums.result().accuraterip1);
        }
    }
}

// The published vectors: "Liquid" by Recoil, ten audio tracks, then a data track.
namespace {
TableOfContents liquid() {
    TableOfContents toc;
    toc.audiostarts = {150, 12767, 40487, 63225, 93410, 118115, 151865, 184340, 215260, 247455};
    toc.audioend = 270335;
    return toc;
}
}  // namespace

TEST(DiscIds, shouldGiveThePublishedIdsOfAnAudioDiscAndOfTheEnhancedCd) {
    const auto audio = accuraterip_discid(liquid());
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(discidtext(*audio), "010-00154c2f-00af4fd4-890e120a");
    EXPECT_EQ(responsefilename(*audio), "dBAR-010-00154c2f-00af4fd4-890e120a.bin");

    TableOfContents enhanced = liquid();
    enhanced.datatrack = DataTrack{270335 + 11400, 333801};
    const auto withdata = accuraterip_discid(enhanced);
    ASSERT_TRUE(withdata.has_value());
    EXPECT_EQ(discidtext(*withdata), "010-00164419-00b9f6e2-9e11600b");
    // The data track given by its length lands in the same place.
    EXPECT_EQ(accuraterip_discid(withdatatrack(liquid(), 333801 - 281735)), withdata);
}

TEST(DiscIds, shouldGiveTheMusicBrainzIdOfTheAudioSession) {
    // MusicBrainz lists the disc under this ID with the end of the audio as lead-out; the data
    // track does not change it.
    EXPECT_EQ(musicbrainz_discid(liquid()), std::optional<std::string>("9AQWqQ0eCCwktwPPrIUIYkUw2Uo-"));
    EXPECT_EQ(musicbrainz_discid(withdatatrack(liquid(), 52066)), std::optional<std::string>("9AQWqQ0eCCwktwPPrIUIYkUw2Uo-"));
}

TEST(DiscIds, shouldLayTrackFilesEndToEndAndWorkOutTheIdsByHand) {
    // Two tracks of 1000 and 2000 sectors: starts 150 and 1150, end 3150.
    const TableOfContents toc = contiguoustoc({1000, 2000});
    EXPECT_EQ(toc.audiostarts, (std::vector<SectorAddress>{150, 1150}));
    EXPECT_EQ(toc.audioend, 3150);
    const auto id = accuraterip_discid(toc);
    ASSERT_TRUE(id.has_value());
    // id1 = 0 + 1000 + 3000; id2 = 1 x 1 + 1000 x 2 + 3000 x 3.
    EXPECT_EQ(id->id1, 4000u);
    EXPECT_EQ(id->id2, 11001u);
    // freedb: digit sums of 150/75 = 2 and 1150/75 = 15 (6): 8; seconds 3150/75 - 2 = 40; 2 tracks.
    EXPECT_EQ(id->freedb, (8u << 24) | (40u << 8) | 2u);
}

TEST(DiscIds, shouldRefuseTablesOutOfOrder) {
    const TableOfContents cases[] = {
        {{}, 1000, std::nullopt},
        {{150, 150}, 1000, std::nullopt},
        {{150, 900}, 800, std::nullopt},
        {{150, 900}, 1000, DataTrack{500, 2000}},
    };
    for (const auto& toc : cases) {
        EXPECT_FALSE(accuraterip_discid(toc).has_value());
        EXPECT_FALSE(musicbrainz_discid(toc).has_value());
    }
}

// Responses written here byte by byte.
namespace {
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void putblock(std::vector<unsigned char>& out, const AccurateRipDiscId& id, const std::vector<ResponseTrack>& tracks) {
    out.push_back(static_cast<unsigned char>(tracks.size()));
    put32(out, id.id1);
    put32(out, id.id2);
    put32(out, id.freedb);
    for (const auto& t : tracks) {
        out.push_back(static_cast<unsigned char>(t.confidence));
        put32(out, t.checksum);
        put32(out, t.offsetchecksum);
    }
}
const AccurateRipDiscId kDisc{3, 0x11223344, 0x55667788, 0x99aabbcc};
}  // namespace

TEST(AccurateRipResponse, shouldReadEveryBlockAndMatchV1AndV2) {
    std::vector<unsigned char> bytes;
    putblock(bytes, kDisc, {{12, 0xaaaa0001, 0xf0000001}, {12, 0xaaaa0002, 0xf0000002}, {11, 0xaaaa0003, 0xf0000003}});
    putblock(bytes, kDisc, {{3, 0xbbbb0001, 0xe0000001}, {0, 0, 0}, {200, 0xbbbb0003, 0xe0000003}});
    const auto r = parseaccurateripresponse(bytes.data(), bytes.size());
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.blocks.size(), 2u);
    EXPECT_EQ(r.blocks[1].disc, kDisc);
    EXPECT_EQ(r.blocks[1].tracks[2].confidence, 200);
    EXPECT_TRUE(foreignblocks(r, kDisc).empty());

    // Track 1: v2 in the first block, v1 in the second.
    auto m = matchtrack(r, 1, 0xbbbb0001, 0xaaaa0001);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].block, 0u);
    EXPECT_EQ(m[0].version, 2);
    EXPECT_EQ(m[0].confidence, 12);
    EXPECT_EQ(m[1].block, 1u);
    EXPECT_EQ(m[1].version, 1);
    EXPECT_EQ(m[1].confidence, 3);
    // Track 2: the empty entry of the second block matches nothing, not even a zero checksum.
    EXPECT_TRUE(matchtrack(r, 2, 0, 0x12345678).empty());
    EXPECT_TRUE(matchtrack(r, 4, 0xaaaa0001, 0xaaaa0001).empty());
    EXPECT_TRUE(matchtrack(r, 0, 0xaaaa0001, 0xaaaa0001).empty());
    EXPECT_EQ(matchoffsetchecksum(r, 3, 0xe0000003), std::vector<std::size_t>{1});

    const AccurateRipDiscId other{3, 0x11223344, 0x55667789, 0x99aabbcc};
    EXPECT_EQ(foreignblocks(r, other), (std::vector<std::size_t>{0, 1}));
}

TEST(AccurateRipResponse, shouldNameTheByteOffsetOfEveryFaultAndNeverReadPastTheEnd) {
    std::vector<unsigned char> good;
    putblock(good, kDisc, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});  // 13 + 27 = 40 bytes
    putblock(good, kDisc, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    // Every cut of the file: each part on its own heap block, so a read past it is a fault
    // under the address sanitizer.
    for (std::size_t size = 0; size < good.size(); ++size) {
        if (size == 40) continue;
        std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        const auto r = parseaccurateripresponse(cut.data(), cut.size());
        SCOPED_TRACE(size);
        EXPECT_FALSE(r.ok());
        const std::string where = size == 0 ? "empty" : size < 40 ? "byte offset 0" : "byte offset 40";
        EXPECT_NE(r.error.find(where), std::string::npos) << r.error;
        EXPECT_EQ(r.blocks.size(), size < 40 ? 0u : 1u);
    }
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* says;
    };
    std::vector<unsigned char> huge;
    putblock(huge, kDisc, {{1, 1, 1}});
    huge[0] = 255;
    std::vector<unsigned char> trailing = good;
    trailing.insert(trailing.end(), {1, 2, 3});
    std::vector<unsigned char> zero;
    putblock(zero, kDisc, {});
    const Case cases[] = {
        {"a count far past the data", huge, "declares 255 tracks (2295 bytes) but only 9 bytes follow"},
        {"trailing bytes", trailing, "byte offset 80 is cut short: 3 bytes of 13"},
        {"a block of no tracks", zero, "block at byte offset 0 has no tracks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parseaccurateripresponse(c.bytes.data(), c.bytes.size());
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
}

// Every set of loops this processor can run (the portable ones, AVX2, AVX-512) gives the plain
// loops' figures: tracks with null samples of every kind, blocks that cut the 256-frame pieces
// anywhere, and silence a CUE sheet adds inside or after the track (the oracle sums the track's
// frames with that silence put in, the CRCs over the frames without it).
TEST(TrackChecksums, shouldGiveThePlainLoopsFiguresWithEveryKernelTheProcessorHas) {
    struct Case {
        const char* name;
        TrackPlace place;
        FrameIndex frames;
        std::size_t block;
    };
    const Case cases[] = {
        {"first", {true, false, 0, 0}, 280003, 65536},
        {"only, odd blocks", {true, true, 0, 0}, 270001, 4093},
        {"last, silence after it shorter than the frames left out", {false, true, 266000, 1176}, 266000, 777},
        {"last, silence inside it", {false, true, 100003, 5000}, 266011, 65536},
        {"middle, silence inside it moving sector 450", {false, false, 264000, 1000}, 265000, 262144},
    };
    const ChecksumKernel before = checksumkernel();
    const std::vector<ChecksumKernel> kernels = checksumkernels();
    ASSERT_EQ(kernels.front(), ChecksumKernel::Portable);
    std::uint32_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frames f = track(c.frames, seed++, 700);
        Frames disc = f;  // the track as the disc holds it
        disc.insert(disc.begin() + c.place.silenceat, static_cast<std::size_t>(c.place.silenceframes), TStereoFrame{0, 0});
        const Plain want = plainchecksums(disc, {c.place.firstondisc, c.place.lastondisc, 0, 0});
        const Plain crcs = plainchecksums(f, {});
        for (const ChecksumKernel kernel : kernels) {
            SCOPED_TRACE(static_cast<int>(kernel));
            ASSERT_TRUE(setchecksumkernel(kernel));
            EXPECT_EQ(checksumkernel(), kernel);
            TrackChecksums sums(0, c.frames, c.place);
            feed(sums, wavgen::framebytes(f), c.block);
            const TrackChecksumResult got = sums.result();
            EXPECT_TRUE(got.complete);
            EXPECT_EQ(got.crc, crcs.crc);
            EXPECT_EQ(got.crcnonull, crcs.crcnonull);
            EXPECT_EQ(got.accuraterip1, want.v1);
            EXPECT_EQ(got.accuraterip2, want.v2);
            ASSERT_EQ(got.offsetchecksum.has_value(), disc.size() >= 451 * 588);
            if (got.offsetchecksum) {
                EXPECT_EQ(*got.offsetchecksum, want.offset);
            }
        }
    }
    setchecksumkernel(before);
}
