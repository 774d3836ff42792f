// A rip taken as a disc (track files, a CUE sheet with an image or with a file per track) and
// its per-track checksums and AccurateRip verdicts, against sums worked out here frame by frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/verify/arresponse.h"
#include "core/verify/discid.h"
#include "core/verify/discverify.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using namespace ondulo;
using namespace ondulo::verify;

namespace {

using Frames = std::vector<TStereoFrame>;

std::uint32_t word(const TStereoFrame& f) {
    return static_cast<std::uint16_t>(f.left) | std::uint32_t{static_cast<std::uint16_t>(f.right)} << 16;
}

// The frames from..from + count - 1 of `image`, silence where it has none.
Frames slice(const Frames& image, FrameIndex from, FrameIndex count) {
    Frames out;
    for (FrameIndex i = from; i < from + count; ++i)
        out.push_back(i >= 0 && i < static_cast<FrameIndex>(image.size()) ? image[static_cast<std::size_t>(i)]
                                                                          : TStereoFrame{0, 0});
    return out;
}

struct Plain {
    std::uint32_t crc, v1, v2, frame450;
};

Plain plain(const Frames& f, bool first, bool last) {
    Plain r{};
    const auto bytes = wavgen::framebytes(f);
    r.crc = static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    const std::uint64_t n = f.size();
    for (std::uint64_t k = 1; k <= n; ++k) {
        if ((first && k < 2940) || (last && k + 2940 > n)) continue;
        const std::uint64_t p = k * word(f[k - 1]);
        r.v1 += static_cast<std::uint32_t>(p);
        r.v2 += static_cast<std::uint32_t>(p) + static_cast<std::uint32_t>(p >> 32);
    }
    for (std::uint64_t j = 0; j < 588 && 450 * 588 + j < n; ++j)
        r.frame450 += static_cast<std::uint32_t>(j + 1) * word(f[450 * 588 + j]);
    return r;
}

Frames music(FrameIndex frames, std::uint32_t seed) { return wavgen::music({frames, seed, 0.35, 0, 0}); }

void writetext(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string msf(FrameIndex frames) {
    const FrameIndex sectors = frames / 588;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(sectors / 75 / 60),
                  static_cast<long long>(sectors / 75 % 60), static_cast<long long>(sectors % 75));
    return buf;
}

// Three tracks in one image; track 1 at least 451 sectors long, so it has a sector-450 checksum.
struct Image {
    TempDir dir;
    Frames frames;
    std::vector<FrameIndex> starts{0, 588 * 460, 588 * 700};  // INDEX 01 of each track
    Image() {
        frames = music(588 * 1200, 7);
        wavgen::writecdwav(dir.file("image.wav"), frames);
    }
    FrameIndex end(std::size_t k) const { return k + 1 < starts.size() ? starts[k + 1] : FrameIndex(frames.size()); }
};

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A response of one block for `disc`: per track its confidence, the checksum and the
// sector-450 checksum.
std::vector<unsigned char> response(const AccurateRipDiscId& disc, const std::vector<ResponseTrack>& tracks) {
    std::vector<unsigned char> out{static_cast<unsigned char>(tracks.size())};
    put32(out, disc.id1);
    put32(out, disc.id2);
    put32(out, disc.freedb);
    for (const auto& t : tracks) {
        out.push_back(static_cast<unsigned char>(t.confidence));
        put32(out, t.checksum);
        put32(out, t.offsetchecksum);
    }
    return out;
}

}  // namespace

TEST(DiscLayout, shouldCutTheTracksOfAnImageAtIndex01AndSumEachAsItsOwnFrames) {
    Image img;
    const std::string cue = "FILE \"image.wav\" WAVE\n"
                            "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n    FLAGS PRE\n    INDEX 00 " + msf(588 * 450) + "\n    INDEX 01 " +
                            msf(img.starts[1]) + "\n"
                            "  TRACK 03 AUDIO\n    INDEX 01 " + msf(img.starts[2]) + "\n";
    writetext(img.dir.file("album.cue"), cue);
    const DiscLayout d = layoutfromcue(img.dir.file("album.cue"), cue);
    ASSERT_TRUE(d.ok()) << d.error;
    ASSERT_EQ(d.tracks.size(), 3u);
    EXPECT_TRUE(d.preemphasis);
    EXPECT_EQ(d.hiddenframes, 0);
    EXPECT_EQ(d.toc.audiostarts, (std::vector<SectorAddress>{150, 150 + 460, 150 + 700}));
    EXPECT_EQ(d.toc.audioend, 150 + 1200);

    const auto results = verifytracks(d, {});
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(d.tracks[k].first, img.starts[k]);
        EXPECT_EQ(d.tracks[k].count, img.end(k) - img.starts[k]);  // the INDEX 00 gap stays with the track before
        const Plain want = plain(slice(img.frames, img.starts[k], img.end(k) - img.starts[k]), k == 0, k == 2);
        const TrackChecksumResult& got = results[k].sums;
        EXPECT_TRUE(results[k].error.empty()) << results[k].error;
        EXPECT_EQ(got.crc, want.crc);
        EXPECT_EQ(got.accuraterip1, want.v1);
        EXPECT_EQ(got.accuraterip2, want.v2);
        ASSERT_EQ(got.offsetchecksum.has_value(), img.end(k) - img.starts[k] >= 588 * 451);
        if (got.offsetchecksum) {
            EXPECT_EQ(*got.offsetchecksum, want.frame450);
        }
        EXPECT_FALSE(results[k].accuraterip.has_value());
    }
}

TEST(DiscLayout, shouldGiveTrackFilesTheSameSumsWhetherNamedOrListedInASheet) {
    TempDir dir;
    std::vector<Frames> tracks{music(588 * 455 + 100, 1), music(588 * 10, 2), music(588 * 300, 3)};
    std::vector<std::string> paths;
    std::string cue;
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const std::string name = "0" + std::to_string(k + 1) + ".wav";
        wavgen::writecdwav(dir.file(name), tracks[k]);
        paths.push_back(dir.file(name));
        cue += "FILE " + name + " WAVE\n TRACK 0" + std::to_string(k + 1) + " AUDIO\n  INDEX 01 00:00:00\n";
    }
    const DiscLayout named = layoutfromfiles(paths);
    const DiscLayout sheet = layoutfromcue(dir.file("x.cue"), cue);
    ASSERT_TRUE(named.ok()) << named.error;
    ASSERT_TRUE(sheet.ok()) << sheet.error;
    // Track 1 does not hold whole sectors: its sectors are rounded up.
    EXPECT_EQ(named.toc.audiostarts, (std::vector<SectorAddress>{150, 150 + 456, 150 + 466}));
    const auto a = verifytracks(named, {});
    const auto b = verifytracks(sheet, {});
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        SCOPED_TRACE(k);
        const Plain want = plain(tracks[k], k == 0, k + 1 == tracks.size());
        for (const auto* r : {&a[k], &b[k]}) {
            EXPECT_EQ(r->sums.crc, want.crc);
            EXPECT_EQ(r->sums.accuraterip1, want.v1);
            EXPECT_EQ(r->sums.accuraterip2, want.v2);
        }
    }
}

TEST(DiscLayout, shouldReportAHiddenTrackBeforeTrackOne) {
    Image img;
    const std::string cue = "FILE \"image.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n"
                            " TRACK 02 AUDIO\n  INDEX 01 " + msf(img.starts[1]) + "\n";
    const DiscLayout d = layoutfromcue(img.dir.file("album.cue"), cue);
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_EQ(d.hiddenframes, 150 * 588);
    EXPECT_EQ(d.tracks[0].first, 150 * 588);
    EXPECT_EQ(d.tracks[0].count, img.starts[1] - 150 * 588);
    EXPECT_EQ(d.toc.audiostarts.front(), 300);
}

TEST(DiscLayout, shouldNameTheLineOfABrokenSheet) {
    Image img;
    struct Case {
        const char* what;
        std::string cue;
        std::string says;
    } cases[] = {
        {"missing file", "FILE image.wav WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\nFILE gone.wav WAVE\n"
                         " TRACK 02 AUDIO\n  INDEX 01 00:00:00\n",
         "line 4: the file \"gone.wav\" is missing"},
        {"times out of order", "FILE image.wav WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n"
                               "  INDEX 01 00:09:00\n TRACK 03 AUDIO\n  INDEX 01 00:05:00\n",
         "line 7:"},
        {"past the end", "FILE image.wav WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n"
                         "  INDEX 01 20:00:00\n",
         "line 5:"},
        {"not a sheet", "FILE image.wav WAVE\n TRACK 01 AUDIO\n  INDEX 01 0x:00:00\n", "line 3:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DiscLayout d = layoutfromcue(img.dir.file("album.cue"), c.cue);
        EXPECT_FALSE(d.ok());
        EXPECT_NE(d.error.find(c.says), std::string::npos) << d.error;
    }
}

// A response made here from the image's tracks as a pressing `shift` frames later in the image
// holds them: found at offset 0 when shift is 0, and at pressing offset +102 by the search.
TEST(DiscVerification, shouldFindTheTracksInAResponseAtOffsetZeroAndAtPressingOffset102) {
    Image img;
    const std::string cue = "FILE image.wav WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 " +
                            msf(img.starts[1]) + "\n TRACK 03 AUDIO\n  INDEX 01 " + msf(img.starts[2]) + "\n";
    const DiscLayout d = layoutfromcue(img.dir.file("album.cue"), cue);
    ASSERT_TRUE(d.ok()) << d.error;
    const AccurateRipDiscId id = *accuraterip_discid(d.toc);
    for (const FrameIndex shift : {FrameIndex{0}, FrameIndex{102}, FrameIndex{-30}}) {
        SCOPED_TRACE(shift);
        std::vector<ResponseTrack> tracks;
        for (std::size_t k = 0; k < 3; ++k) {
            const Plain p = plain(slice(img.frames, img.starts[k] + shift, img.end(k) - img.starts[k]), k == 0, k == 2);
            // Track 2 with its v1 only, the others with v2.
            tracks.push_back({10 + static_cast<int>(k), k == 1 ? p.v1 : p.v2, p.frame450});
        }
        const auto bytes = response(id, tracks);
        const AccurateRipResponse r = parseaccurateripresponse(bytes.data(), bytes.size());
        ASSERT_TRUE(r.ok()) << r.error;
        VerifyOptions o;
        o.response = &r;
        o.maxoffset = 2940;
        const auto results = verifytracks(d, o);
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(results[k].accuraterip.has_value());
            const AccurateRipVerdict& a = *results[k].accuraterip;
            EXPECT_TRUE(a.found);
            EXPECT_EQ(a.version, k == 1 ? 1 : 2);
            EXPECT_EQ(a.confidence, 10 + static_cast<int>(k));
            EXPECT_EQ(a.pressingoffset, shift);
        }
        // Without the search, a shifted pressing is not found.
        o.maxoffset = 0;
        const auto unshifted = verifytracks(d, o);
        EXPECT_EQ(unshifted[0].accuraterip->found, shift == 0);
    }
}

TEST(DiscLayout, shouldTakeAnEnhancedCdsDataTrackFromItsFileWhenItIsThere) {
    TempDir dir;
    wavgen::writecdwav(dir.file("01.wav"), music(588 * 20, 1));
    const std::string cue = "FILE 01.wav WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                            "FILE data.bin BINARY\n TRACK 02 MODE1/2352\n  INDEX 01 00:00:00\n";
    const DiscLayout without = layoutfromcue(dir.file("x.cue"), cue);
    ASSERT_TRUE(without.ok()) << without.error;
    EXPECT_FALSE(without.datatrack.has_value());
    EXPECT_EQ(without.tracks.size(), 1u);
    wavgen::writebytes(dir.file("data.bin"), std::vector<unsigned char>(2352 * 75 + 100, 0));
    const DiscLayout with = layoutfromcue(dir.file("x.cue"), cue);
    ASSERT_TRUE(with.ok()) << with.error;
    EXPECT_EQ(with.datatrack, SectorCount{75});
    EXPECT_EQ(with.tracks.size(), 1u);
}

// PREGAP and POSTGAP are silence the sheet adds to the disc. The AccurateRip sums follow the
// disc: the silence counts in a track's length (it moves the weights of the frames after it,
// the last track's left-out frames and the sector 450), the CRCs take only the files' audio.
// The oracle lays the disc out frame by frame from a description written apart from the sheet
// and sums each track's stretch of it.
TEST(DiscLayout, shouldSumTheTracksOverTheDiscWithTheSheetsPregapAndPostgapSilence) {
    struct Piece {
        int file;              // -1: silence the sheet adds
        FrameIndex from, to;   // sectors of the file; for silence, `to` sectors
    };
    struct Case {
        const char* name;
        std::vector<FrameIndex> filesectors;
        std::string cue;                   // FILE names a.wav, b.wav, c.wav
        std::vector<Piece> disc;           // the disc from its first track's INDEX 01 on
        std::vector<FrameIndex> starts;    // each track's INDEX 01, sectors from the disc's start
        FrameIndex end;                    // the last track's end, sectors
    };
    const std::vector<Case> cases = {
        {"image, a POSTGAP on the last track shorter than the frames left out",
         {1200},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:06:10\n"
         "TRACK 03 AUDIO\nINDEX 01 00:09:25\nPOSTGAP 00:00:02\n",
         {{0, 0, 1200}, {-1, 0, 2}},
         {0, 460, 700},
         1202},
        {"image, a PREGAP on the last track and a POSTGAP longer than the frames left out",
         {1200},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:06:10\n"
         "TRACK 03 AUDIO\nPREGAP 00:00:30\nINDEX 01 00:09:25\nPOSTGAP 00:00:07\n",
         {{0, 0, 700}, {-1, 0, 30}, {0, 700, 1200}, {-1, 0, 7}},
         {0, 460, 730},
         1237},
        {"image, a PREGAP before an INDEX 00 in the file: silence inside the track before",
         {1200},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:06:10\n"
         "TRACK 03 AUDIO\nPREGAP 00:00:20\nINDEX 00 00:08:50\nINDEX 01 00:09:25\nPOSTGAP 00:00:04\n",
         {{0, 0, 650}, {-1, 0, 20}, {0, 650, 1200}, {-1, 0, 4}},
         {0, 460, 720},
         1224},
        {"a file per track, POSTGAPs and a PREGAP; the last track's sector 450 in its POSTGAP",
         {500, 300, 449},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
         "POSTGAP 00:00:03\nFILE c.wav WAVE\nTRACK 03 AUDIO\nPREGAP 00:00:10\nINDEX 01 00:00:00\nPOSTGAP 00:00:05\n",
         {{0, 0, 500}, {1, 0, 300}, {-1, 0, 13}, {2, 0, 449}, {-1, 0, 5}},
         {0, 500, 813},
         1267},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<Frames> files;
        for (std::size_t f = 0; f < c.filesectors.size(); ++f) {
            files.push_back(music(588 * c.filesectors[f], 11 + static_cast<std::uint32_t>(f)));
            wavgen::writecdwav(dir.file(std::string(1, static_cast<char>('a' + f)) + ".wav"), files.back());
        }
        writetext(dir.file("x.cue"), c.cue);
        // The disc's frames, and which of them the sheet added.
        Frames disc;
        std::vector<bool> added;
        for (const Piece& p : c.disc)
            for (FrameIndex i = 588 * p.from; i < 588 * p.to; ++i) {
                disc.push_back(p.file < 0 ? TStereoFrame{0, 0} : files[static_cast<std::size_t>(p.file)][static_cast<std::size_t>(i)]);
                added.push_back(p.file < 0);
            }
        ASSERT_EQ(static_cast<FrameIndex>(disc.size()), 588 * c.end);

        const DiscLayout d = layoutfromcue(dir.file("x.cue"), c.cue);
        ASSERT_TRUE(d.ok()) << d.error;
        ASSERT_EQ(d.tracks.size(), c.starts.size());
        std::vector<SectorAddress> starts;
        for (FrameIndex s : c.starts) starts.push_back(150 + s);
        EXPECT_EQ(d.toc.audiostarts, starts);
        EXPECT_EQ(d.toc.audioend, 150 + c.end);

        const auto results = verifytracks(d, {});
        for (std::size_t k = 0; k < c.starts.size(); ++k) {
            SCOPED_TRACE(k);
            const FrameIndex from = 588 * c.starts[k], to = 588 * (k + 1 < c.starts.size() ? c.starts[k + 1] : c.end);
            const Frames ondisc = slice(disc, from, to - from);
            Frames audio;  // the track's frames that a file holds
            for (FrameIndex i = from; i < to; ++i)
                if (!added[static_cast<std::size_t>(i)]) audio.push_back(disc[static_cast<std::size_t>(i)]);
            const Plain sums = plain(ondisc, k == 0, k + 1 == c.starts.size());
            const Plain crcs = plain(audio, false, false);
            const TrackChecksumResult& got = results[k].sums;
            EXPECT_TRUE(results[k].error.empty()) << results[k].error;
            EXPECT_TRUE(got.complete);
            EXPECT_EQ(got.crc, crcs.crc);
            EXPECT_EQ(got.accuraterip1, sums.v1);
            EXPECT_EQ(got.accuraterip2, sums.v2);
            ASSERT_EQ(got.offsetchecksum.has_value(), to - from >= 588 * 451);
            if (got.offsetchecksum) {
                EXPECT_EQ(*got.offsetchecksum, sums.frame450);
            }
        }
    }
}

namespace {

// CRC-32 of the 16-bit samples that are not zero, as a plain loop over the frames.
std::uint32_t crcnonull(const Frames& f) {
    std::vector<unsigned char> bytes;
    for (const TStereoFrame& x : f)
        for (const SampleValue s : {x.left, x.right})
            if (s != 0) {
                bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(s) & 0xff));
                bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(s) >> 8));
            }
    return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

void expectsame(const TrackVerification& a, const TrackVerification& b) {
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.sums.crc, b.sums.crc);
    EXPECT_EQ(a.sums.crcnonull, b.sums.crcnonull);
    EXPECT_EQ(a.sums.accuraterip1, b.sums.accuraterip1);
    EXPECT_EQ(a.sums.accuraterip2, b.sums.accuraterip2);
    EXPECT_EQ(a.sums.offsetchecksum, b.sums.offsetchecksum);
    EXPECT_EQ(a.sums.framesseen, b.sums.framesseen);
    EXPECT_EQ(a.sums.complete, b.sums.complete);
    ASSERT_EQ(a.accuraterip.has_value(), b.accuraterip.has_value());
    if (a.accuraterip) {
        EXPECT_EQ(a.accuraterip->found, b.accuraterip->found);
        EXPECT_EQ(a.accuraterip->version, b.accuraterip->version);
        EXPECT_EQ(a.accuraterip->confidence, b.accuraterip->confidence);
        EXPECT_EQ(a.accuraterip->pressingoffset, b.accuraterip->pressingoffset);
    }
}

}  // namespace

// A disc of several tracks verified on 1, 2 and 5 threads: track files, and a CUE sheet over one
// image that every thread reads through a reader of its own. The response holds the tracks as a
// pressing 102 frames later has them (the last one with a figure of no pressing), so the search
// reads tracks again at that shift. Each result is checked against sums worked out here frame by
// frame, and then again with one file cut short after the disc was laid out: the tracks it no
// longer holds whole are errors, the others keep their figures, whatever the number of threads.
TEST(DiscVerification, shouldGiveEveryTrackItsOwnResultsOnAnyNumberOfThreads) {
    struct Case {
        const char* name;
        bool image;                       // one image and a sheet, else a file per track
        std::vector<FrameIndex> lengths;  // frames of each track
        std::size_t cutfile;              // the file cut short
        FrameIndex cutat;                 // frames it keeps
    };
    const std::vector<Case> cases = {
        {"track files", false, {588 * 455 + 100, 588 * 10, 588 * 300, 588 * 470, 588 * 40 + 7, 588 * 200}, 2,
         588 * 150},
        {"image and sheet", true, {588 * 460, 588 * 240, 588 * 100, 588 * 300, 588 * 100}, 0, 588 * 800 + 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The tracks' frames, some of them with a silent lead-in for the CRC without nulls.
        std::vector<Frames> tracks;
        for (std::size_t k = 0; k < c.lengths.size(); ++k)
            tracks.push_back(wavgen::music({c.lengths[k], 20 + static_cast<std::uint32_t>(k), 0.35, 0,
                                            k % 2 == 0 ? FrameIndex{500} : FrameIndex{0}}));
        std::vector<std::string> files;
        std::string cue;
        if (c.image) {
            Frames image;
            FrameIndex at = 0;
            for (std::size_t k = 0; k < tracks.size(); ++k) {
                image.insert(image.end(), tracks[k].begin(), tracks[k].end());
                cue += " TRACK 0" + std::to_string(k + 1) + " AUDIO\n  INDEX 01 " + msf(at) + "\n";
                at += c.lengths[k];
            }
            cue = "FILE image.wav WAVE\n" + cue;
            wavgen::writecdwav(dir.file("image.wav"), image);
            files.push_back(dir.file("image.wav"));
        } else {
            for (std::size_t k = 0; k < tracks.size(); ++k) {
                files.push_back(dir.file("0" + std::to_string(k + 1) + ".wav"));
                wavgen::writecdwav(files.back(), tracks[k]);
            }
        }
        const DiscLayout d = c.image ? layoutfromcue(dir.file("album.cue"), cue) : layoutfromfiles(files);
        ASSERT_TRUE(d.ok()) << d.error;
        ASSERT_EQ(d.tracks.size(), tracks.size());

        // The disc as the files hold it, and what a pressing 102 frames later holds per track
        // (silence where the shift leaves the track's file).
        const FrameIndex shift = 102;
        std::vector<Frames> pressed;
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            if (c.image) {
                Frames image;
                for (const Frames& t : tracks) image.insert(image.end(), t.begin(), t.end());
                pressed.push_back(slice(image, d.tracks[k].first + shift, c.lengths[k]));
            } else {
                pressed.push_back(slice(tracks[k], shift, c.lengths[k]));
            }
        }
        const AccurateRipDiscId id = *accuraterip_discid(d.toc);
        std::vector<ResponseTrack> known;
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            const Plain p = plain(pressed[k], k == 0, k + 1 == tracks.size());
            const bool last = k + 1 == tracks.size();
            known.push_back({30 + static_cast<int>(k), last ? p.v2 + 1 : k == 1 ? p.v1 : p.v2, p.frame450});
        }
        const auto bytes = response(id, known);
        const AccurateRipResponse r = parseaccurateripresponse(bytes.data(), bytes.size());
        ASSERT_TRUE(r.ok()) << r.error;
        VerifyOptions o;
        o.response = &r;
        o.maxoffset = 2940;

        for (const bool cut : {false, true}) {
            SCOPED_TRACE(cut ? "cut short" : "whole");
            if (cut) std::filesystem::resize_file(files[c.cutfile], 44 + 4 * static_cast<std::uintmax_t>(c.cutat));
            // The tracks the cut file no longer holds whole.
            std::vector<bool> lost(tracks.size(), false);
            for (std::size_t k = 0; k < tracks.size(); ++k)
                lost[k] = cut && d.tracks[k].file == c.cutfile && d.tracks[k].first + d.tracks[k].count > c.cutat;
            o.jobs = 1;
            const auto one = verifytracks(d, o);
            ASSERT_EQ(one.size(), tracks.size());
            for (std::size_t k = 0; k < tracks.size(); ++k) {
                SCOPED_TRACE(k);
                if (lost[k]) {
                    EXPECT_FALSE(one[k].error.empty());
                    EXPECT_FALSE(one[k].sums.complete);
                    continue;
                }
                const Plain want = plain(tracks[k], k == 0, k + 1 == tracks.size());
                EXPECT_EQ(one[k].error, "");
                EXPECT_TRUE(one[k].sums.complete);
                EXPECT_EQ(one[k].sums.framesseen, c.lengths[k]);
                EXPECT_EQ(one[k].sums.crc, want.crc);
                EXPECT_EQ(one[k].sums.crcnonull, crcnonull(tracks[k]));
                EXPECT_EQ(one[k].sums.accuraterip1, want.v1);
                EXPECT_EQ(one[k].sums.accuraterip2, want.v2);
                ASSERT_EQ(one[k].sums.offsetchecksum.has_value(), c.lengths[k] >= 588 * 451);
                if (one[k].sums.offsetchecksum) {
                    EXPECT_EQ(*one[k].sums.offsetchecksum, want.frame450);
                }
                ASSERT_TRUE(one[k].accuraterip.has_value());
                const bool last = k + 1 == tracks.size();
                EXPECT_EQ(one[k].accuraterip->found, !last);
                if (!last) {
                    EXPECT_EQ(one[k].accuraterip->version, k == 1 ? 1 : 2);
                    EXPECT_EQ(one[k].accuraterip->confidence, 30 + static_cast<int>(k));
                    EXPECT_EQ(one[k].accuraterip->pressingoffset, shift);
                }
            }
            for (const unsigned jobs : {2u, 5u, 0u}) {
                SCOPED_TRACE(jobs);
                o.jobs = jobs;
                const auto many = verifytracks(d, o);
                ASSERT_EQ(many.size(), one.size());
                for (std::size_t k = 0; k < one.size(); ++k) {
                    SCOPED_TRACE(k);
                    expectsame(many[k], one[k]);
                }
            }
        }
    }
}
