/*
 * Runs the verify command, and check where the two share checksums, on generated WAV files in
 * temporary folders and compares the output with figures worked out here. The CRC32 comes from
 * zlib and the AccurateRip v2 from a plain loop over the frames; the same loop feeds response
 * files put together byte by byte, with disc IDs calculated by hand from the track lengths. A
 * change to a track's length therefore has to be carried into the IDs, the TOC and the freedb
 * word. In JSON the disc's record comes before the tracks and a summary ends the output, so the
 * tests read track k from line k + 1.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "tests/support/runcli.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using nlohmann::json;

namespace {

using Frames = std::vector<wavgen::TStereoFrame>;

// Eight upper-case digits with leading zeros, as the checksums are printed: 42 gives 0000002A.
std::string hex8(std::uint32_t x) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", x);
    return buf;
}

// One frame as 32 bits, left in the low half and right in the high half: {1, 2} gives 0x00020001.
// The casts to 16 bits come first because a negative left sample would otherwise be sign-extended
// over the right one.
std::uint32_t word(const wavgen::TStereoFrame& f) {
    return static_cast<std::uint16_t>(f.left) | std::uint32_t{static_cast<std::uint16_t>(f.right)} << 16;
}

// The v2 sum over a track: each frame is multiplied by its position, counted from 1, and the low
// and high halves of the 64-bit product are added, wrapping at 32 bits. `first` and `last` say
// whether the track opens or closes the disc.
std::uint32_t plainv2(const Frames& f, bool first, bool last) {
    std::uint32_t v2 = 0;
    const std::uint64_t n = f.size();
    for (std::uint64_t k = 1; k <= n; ++k) {
        // The disc's first track leaves out frames 1 to 2939 and its last track the final 2940: of
        // 10000 frames, 7060 is the last one counted. Skipped frames still advance k, so the
        // weights of the others do not move.
        if ((first && k < 2940) || (last && k + 2940 > n)) continue;
        // k is 64 bits wide, so the product keeps its upper half; in 32 bits it would be lost and
        // the sum would no longer be v2.
        const std::uint64_t p = k * word(f[k - 1]);
        v2 += static_cast<std::uint32_t>(p) + static_cast<std::uint32_t>(p >> 32);
    }
    return v2;
}

// Low byte first whatever the machine's own order: 0x09000902 is written as 02 09 00 09.
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Two tracks of whole sectors in a folder: the disc is 150, 150 + 400, lead-out 150 + 700.
struct Rip {
    TempDir dir;
    // Whole sectors of 588 frames make the track starts exact: track 2 starts at sector 400, which
    // the TOC shows as 150 + 400 = 550.
    std::vector<Frames> tracks{wavgen::music({588 * 400, 1, 0.35, 0, 0}), wavgen::music({588 * 300, 2, 0.35, 0, 0})};
    Rip() {
        std::filesystem::create_directory(dir.path() / "rip");
        wavgen::writecdwav(file(0), tracks[0]);
        wavgen::writecdwav(file(1), tracks[1]);
    }
    // k counts from 0 while the names count from 1: file(0) is 01.wav. The fixed leading "0" holds
    // for single-digit numbers only.
    std::string file(std::size_t k) const { return dir.file("rip/0" + std::to_string(k + 1) + ".wav"); }
    std::string folder() const { return dir.file("rip"); }
    // A response for disc IDs id1/id2 with each track's v2, or another figure for track 2.
    std::string response(std::uint32_t id1, std::uint32_t id2, bool track2right) const {
        // The layout is one byte for the number of tracks, three 32-bit IDs, then nine bytes a
        // track: the confidence, its checksum and a sum over sector 450. Two tracks make 13 + 2 x
        // 9 = 31 bytes.
        std::vector<unsigned char> out{2};
        put32(out, id1);
        put32(out, id2);
        // The seconds are sectors / 75 rounded down: 150 gives 2, 550 gives 7 and the lead-out at
        // 850 gives 11.
        put32(out, 0x09000902);  // freedb: digit sums 2 + 7 = 9, 11 - 2 = 9 seconds, 2 tracks
        for (std::size_t k = 0; k < 2; ++k) {
            out.push_back(5);
            const std::uint32_t v2 = plainv2(tracks[k], k == 0, k == 1);
            // Adding 1 gives a figure that differs from track 2's v2 even if it wraps to 0.
            put32(out, k == 1 && !track2right ? v2 + 1 : v2);
            // The sum over sector 450 stays 0, as no test that uses this response asks for
            // --offsets.
            put32(out, 0);
        }
        const std::string path = dir.file("dBAR.bin");
        wavgen::writebytes(path, out);
        return path;
    }
};

// By hand: ID 1 = 0 + 400 + 700; ID 2 = 1 x 1 + 400 x 2 + 700 x 3.
constexpr std::uint32_t kId1 = 1100, kId2 = 2901;

}  // namespace

TEST(CliVerify, shouldPrintTheSameChecksumsInJsonCsvAndText) {
    Rip rip;
    const CliRun j = runcli({"verify", rip.folder(), "--json"});
    const CliRun c = runcli({"verify", rip.folder(), "--csv"});
    const CliRun t = runcli({"verify", rip.folder()});
    EXPECT_EQ(j.exitcode, 0);
    EXPECT_EQ(c.exitcode, 0);
    EXPECT_EQ(t.exitcode, 0);
    const auto lines = j.lines();
    // The disc, two tracks and the summary.
    ASSERT_EQ(lines.size(), 4u);
    const json disc = json::parse(lines[0]);
    // The number of tracks in three digits, then the IDs in lower-case hex: 1100 is 44c and 2901
    // is b55.
    EXPECT_EQ(disc["accuraterip_id"], "002-0000044c-00000b55-09000902");
    EXPECT_EQ(disc["toc"], json::parse("[150, 550]"));
    EXPECT_EQ(disc["leadout"], 850);
    const auto csv = c.lines();
    ASSERT_EQ(csv.size(), 3u);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const json r = json::parse(lines[k + 1]);
        // The CRC covers the track's frames, not the WAV header, so the file's own CRC32 would
        // differ.
        const auto bytes = wavgen::framebytes(rip.tracks[k]);
        const std::string crc = hex8(static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))));
        EXPECT_EQ(r["crc32"], crc);
        EXPECT_EQ(r["ar_v2"], hex8(plainv2(rip.tracks[k], k == 0, k == 1)));
        // With neither a response nor a log there is nothing to compare with: the verdict is
        // "unverified", yet the exit code is 0.
        EXPECT_EQ(r["verdict"], "unverified");
        // The third cell is 0 for track 2 as well, so it is no position on the disc. crc32_nonull
        // and ar_v1 are taken from the JSON record, so for these two the test shows only that the
        // formats agree. The closing comma makes sure that ar_v2 ends where expected.
        const std::string row = std::to_string(k + 1) + "," + rip.file(k) + ",0," + std::to_string(rip.tracks[k].size()) +
                                "," + crc + "," + r["crc32_nonull"].get<std::string>() + "," +
                                r["ar_v1"].get<std::string>() + "," + r["ar_v2"].get<std::string>() + ",";
        EXPECT_EQ(csv[k + 1].substr(0, row.size()), row);
        EXPECT_NE(t.out.find(crc + " " + r["crc32_nonull"].get<std::string>() + " " + r["ar_v1"].get<std::string>() +
                             " " + r["ar_v2"].get<std::string>()),
                  std::string::npos);
    }
    EXPECT_NE(t.out.find("dBAR-002-0000044c-00000b55-09000902.bin"), std::string::npos);
}

TEST(CliVerify, shouldExitByWhatTheResponseSays) {
    Rip rip;
    // An empty verdict list marks a response that verify turns down as a whole, with exit code 2;
    // an unverified track gives only 1.
    struct Case {
        const char* what;
        std::uint32_t id1;
        bool track2right;
        int exitcode;
        std::vector<std::string> verdicts;
    } cases[] = {
        {"every track accurate", kId1, true, 0, {"accurate", "accurate"}},
        {"track 2 not in the database", kId1, false, 1, {"accurate", "unverified"}},
        {"another disc", kId1 + 1, true, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string response = rip.response(c.id1, kId2, c.track2right);
        const CliRun r = runcli({"verify", rip.folder(), "--accuraterip", response, "--json"});
        EXPECT_EQ(r.exitcode, c.exitcode) << r.err;
        if (c.verdicts.empty()) {
            // stderr has to name both discs: 44d is the ID in the response, 44c the one worked out
            // from the folder.
            EXPECT_NE(r.err.find("002-0000044d-00000b55-09000902"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("002-0000044c-00000b55-09000902"), std::string::npos) << r.err;
            continue;
        }
        const auto lines = r.lines();
        ASSERT_EQ(lines.size(), 4u);
        for (std::size_t k = 0; k < 2; ++k) {
            const json t = json::parse(lines[k + 1]);
            EXPECT_EQ(t["verdict"], c.verdicts[k]);
            EXPECT_EQ(t["accuraterip"]["found"], c.verdicts[k] == "accurate");
        }
        const CliRun text = runcli({"verify", rip.folder(), "--accuraterip", response});
        EXPECT_NE(text.out.find("accurate (v2, confidence 5)"), std::string::npos);
        // Compared as two booleans, so the words must be there when track 2 is wrong and must be
        // missing when it is right.
        EXPECT_EQ(text.out.find("not in the database") != std::string::npos, !c.track2right);
    }
}

TEST(CliVerify, shouldRefuseABrokenSheetNamingItsLine) {
    Rip rip;
    const std::string cue = rip.dir.file("rip/album.cue");
    // The temporary stream is closed at the end of the statement, so the sheet is complete on disk
    // before verify reads it. Its fourth line names 09.wav, which the folder does not hold.
    std::ofstream(cue) << "FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nFILE \"09.wav\" WAVE\n"
                          "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    const CliRun r = runcli({"verify", cue});
    EXPECT_EQ(r.exitcode, 2);
    EXPECT_NE(r.err.find("line 4"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

TEST(CliVerify, shouldCheckTheTracksAgainstALogFoundBesideThem) {
    Rip rip;
    std::vector<std::string> crcs;
    for (const auto& t : rip.tracks) {
        const auto bytes = wavgen::framebytes(t);
        crcs.push_back(hex8(static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())))));
    }
    // Rewrites the log inside the rip's folder, where verify picks it up without an option. Track
    // 2's Copy CRC stands on the ninth line, counting the blank ones, and the broken case expects
    // that number in the message; a line added above it moves the number.
    const auto writelog = [&](const std::string& crc2) {
        std::ofstream(rip.dir.file("rip/rip.log"))
            << "Used drive  : DRIVE X   Adapter: 0  ID: 0\nRead offset correction : 48\n\n"
            << "Track  1\n     Copy CRC " << crcs[0] << "\n     Copy OK\n\nTrack  2\n     Copy CRC " << crc2 << "\n";
    };
    // "00000000" is a well-formed CRC that disagrees with the track, so it is a mismatch. "0000"
    // has too few digits, so the log itself cannot be read.
    struct Case {
        const char* what;
        std::string crc2;
        int exitcode;
        const char* verdict2;
    } cases[] = {
        {"matches", crcs[1], 0, "matches_log"},
        {"track 2 edited", "00000000", 1, "mismatch"},
        {"broken log", "0000", 2, "unverified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writelog(c.crc2);
        const CliRun r = runcli({"verify", rip.folder(), "--json"});
        EXPECT_EQ(r.exitcode, c.exitcode) << r.err;
        std::vector<json> records, tracks;
        for (const auto& l : r.lines()) {
            records.push_back(json::parse(l));
            // Tracks are picked by their "track" key, since other records shift with the case: a
            // readable log's record comes second, after the disc, while a broken log's error line
            // comes first.
            if (records.back().contains("track")) tracks.push_back(records.back());
        }
        const bool broken = c.exitcode == 2;
        if (broken) {
            EXPECT_NE(r.err.find("line 9: Copy CRC"), std::string::npos) << r.err;
        }
        // The disc, the log's record (or its error line), two tracks, the summary.
        ASSERT_EQ(records.size(), 5u);
        ASSERT_EQ(tracks.size(), 2u);
        if (broken) {
            EXPECT_EQ(records[0]["file"], rip.dir.file("rip/rip.log"));
        } else {
            EXPECT_EQ(records[1]["log_info"]["read_offset"], 48);
            EXPECT_EQ(records[1]["log_info"]["drive"], "DRIVE X");
            EXPECT_EQ(records[1]["log_info"]["layout"], "windows");
        }
        // A broken log settles nothing for either track, not even for track 1 whose own line is
        // well formed, but both are still reported.
        EXPECT_EQ(tracks[0]["verdict"], broken ? "unverified" : "matches_log");
        EXPECT_EQ(tracks[1]["verdict"], c.verdict2);
        if (std::string(c.verdict2) == "mismatch") {
            // Only the CRC32 is listed as differing, and the log's own figure is shown beside it.
            EXPECT_EQ(tracks[1]["log"]["differs"], json::parse(R"(["crc32"])"));
            EXPECT_EQ(tracks[1]["log"]["crc32"], "00000000");
        }
    }
}

TEST(CliVerify, shouldGiveCheckTheSameChecksumsAsVerifyForAFolderTakenAsTheDisc) {
    Rip rip;
    const auto v = runcli({"verify", rip.folder(), "--json"}).lines();
    // The second round adds --against with the same folder: a comparison must not change the
    // checksums. The first element spells out its type because the list's element type is deduced
    // from it; a bare {} would not compile.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--against", rip.folder()}}) {
        std::vector<std::string> args{"check", rip.folder(), "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto c = runcli(args).lines();
        // check prints two tracks and a summary but no disc record, so its track k is line k where
        // verify's is k + 1.
        ASSERT_EQ(c.size(), 3u);
        for (std::size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            const json a = json::parse(v[k + 1]), b = json::parse(c[k]);
            for (const char* field : {"crc32", "crc32_nonull", "ar_v1", "ar_v2"}) EXPECT_EQ(a[field], b[field]) << field;
        }
    }
    // CSV: the four columns come last.
    const auto csv = runcli({"check", rip.file(1), "--csv"}).lines();
    ASSERT_EQ(csv.size(), 2u);
    // 31 is the length of the four column names with their commas.
    EXPECT_EQ(csv[0].substr(csv[0].size() - 31), ",crc32,crc32_nonull,ar_v1,ar_v2");
    const json middle = json::parse(runcli({"check", rip.file(1), "--json"}).lines()[0]);
    // Four checksums of 8 digits and three commas make 35 characters.
    EXPECT_EQ(csv[1].substr(csv[1].size() - 35), middle["crc32"].get<std::string>() + "," +
                                                     middle["crc32_nonull"].get<std::string>() + "," +
                                                     middle["ar_v1"].get<std::string>() + "," +
                                                     middle["ar_v2"].get<std::string>());
    // Named alone, track 2 is a middle track: its v2 takes its last frames too.
    EXPECT_EQ(middle["ar_v2"], hex8(plainv2(rip.tracks[1], false, false)));
}

// An image with a CUE sheet, and a response for a pressing 102 frames later in the image:
// found only with --offsets, and said so in every format.
TEST(CliVerify, shouldFindAPressingOffsetOnlyWithOffsets) {
    TempDir dir;
    const Frames image = wavgen::music({588 * 800, 9, 0.35, 0, 0});
    wavgen::writecdwav(dir.file("image.wav"), image);
    const std::string cue = dir.file("album.cue");
    // Track 2 starts at its INDEX 01, 6 x 75 + 50 = 500 sectors, not at the INDEX 00 of the gap
    // before it. The TOC therefore shows 150 + 500 = 650.
    std::ofstream(cue) << "FILE image.wav WAVE\n TRACK 01 AUDIO\n  FLAGS PRE\n  INDEX 01 00:00:00\n"
                          " TRACK 02 AUDIO\n  INDEX 00 00:06:00\n  INDEX 01 00:06:50\n";
    const std::size_t split = 588 * 500;  // 6 s 50 sectors
    std::vector<unsigned char> out{2};
    put32(out, 500 + 800);             // ID 1: 0 + 500 + 800
    put32(out, 1 + 500 * 2 + 800 * 3);  // ID 2
    put32(out, 0x0a000a02);            // freedb: digit sums 2 + 8 = 10, 12 - 2 = 10 s, 2 tracks
    for (std::size_t k = 0; k < 2; ++k) {
        // Each track keeps its length but is read 102 frames later: track 1 ends with the first
        // 102 frames of track 2, and track 2 runs 102 frames past the image, where silence stands
        // in.
        const std::size_t from = (k == 0 ? 0 : split) + 102, count = k == 0 ? split : image.size() - split;
        Frames shifted;
        for (std::size_t i = from; i < from + count; ++i) shifted.push_back(i < image.size() ? image[i] : wavgen::TStereoFrame{0, 0});
        // Sums sector 450 of the track with weights from 1 to 588 that start anew in the sector,
        // wrapping at 32 bits. Track 1 has 500 sectors and reaches it; track 2 has 300, so the
        // loop ends at once and the sum stays 0.
        std::uint32_t frame450 = 0;
        for (std::size_t j = 0; j < 588 && 450 * 588 + j < shifted.size(); ++j)
            frame450 += static_cast<std::uint32_t>(j + 1) * word(shifted[450 * 588 + j]);
        out.push_back(7);
        put32(out, plainv2(shifted, k == 0, k == 1));
        put32(out, frame450);
    }
    wavgen::writebytes(dir.file("r.bin"), out);

    const CliRun plain = runcli({"verify", cue, "--accuraterip", dir.file("r.bin"), "--json"});
    // At offset 0 the v2 sums do not match, so without the search the tracks are not verified.
    EXPECT_EQ(plain.exitcode, 1) << plain.err;
    const CliRun found = runcli({"verify", cue, "--accuraterip", dir.file("r.bin"), "--offsets", "--json"});
    EXPECT_EQ(found.exitcode, 0) << found.err;
    const auto lines = found.lines();
    ASSERT_EQ(lines.size(), 4u);
    const json disc = json::parse(lines[0]);
    EXPECT_EQ(disc["pre_emphasis"], true);
    EXPECT_EQ(disc["hidden_track_frames"], 0);
    EXPECT_EQ(disc["toc"], json::parse("[150, 650]"));
    for (std::size_t k = 0; k < 2; ++k) {
        const json t = json::parse(lines[k + 1]);
        EXPECT_EQ(t["start_frame"], k == 0 ? 0 : split);
        // The whole object is compared, so a missing or additional key fails too.
        EXPECT_EQ(t["accuraterip"], json::parse(R"({"found": true, "version": 2, "confidence": 7, "pressing_offset": 102})"));
        EXPECT_EQ(t["verdict"], "accurate");
    }
    const CliRun text = runcli({"verify", cue, "--accuraterip", dir.file("r.bin"), "--offsets"});
    EXPECT_NE(text.out.find("accurate at pressing offset +102 (v2, confidence 7)"), std::string::npos) << text.out;
    // With 200 given to --offsets the pressing at 102 is still found. The cells follow the JSON
    // keys: found, version, confidence, offset.
    const CliRun csv = runcli({"verify", cue, "--accuraterip", dir.file("r.bin"), "--offsets=200", "--csv"});
    ASSERT_EQ(csv.lines().size(), 3u);
    EXPECT_NE(csv.lines()[1].find(",true,2,7,102,"), std::string::npos) << csv.lines()[1];
}

// Five tracks verified one at a time and two at a time, against a response that knows three of
// them at offset 0, one at pressing offset +102 (with the search) and one not at all: the same
// output in every format, the same exit code and the same words on stderr. -j takes 1 to 256.
TEST(CliVerify, shouldPrintTheSameWhateverTheTracksVerifiedAtOnce) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "rip");
    // Only the first track is longer than 450 sectors, so it alone has a sector 450 to sum.
    // Shortening it to 450 or fewer would make the loop below read past its frames.
    const std::vector<std::size_t> sectors{460, 120, 300, 200, 250};
    std::vector<Frames> tracks;
    std::vector<unsigned char> out{static_cast<unsigned char>(sectors.size())};
    // The disc IDs worked out by hand for starts 0, 460, 580, 880, 1080 and lead-out 1330.
    put32(out, 0 + 460 + 580 + 880 + 1080 + 1330);
    put32(out, 1 * 1 + 460 * 2 + 580 * 3 + 880 * 4 + 1080 * 5 + 1330 * 6);
    // freedb: digit sums of 2, 8, 9, 13 and 16 s (2 + 8 + 9 + 4 + 7 = 30), 19 - 2 = 17 s, 5 tracks.
    put32(out, 0x1e001105);
    for (std::size_t k = 0; k < sectors.size(); ++k) {
        tracks.push_back(wavgen::music({static_cast<wavgen::FrameIndex>(588 * sectors[k]), 40 + static_cast<std::uint32_t>(k), 0.35, 0, 0}));
        wavgen::writecdwav(dir.file("rip/0" + std::to_string(k + 1) + ".wav"), tracks.back());
    }
    for (std::size_t k = 0; k < sectors.size(); ++k) {
        const bool first = k == 0, last = k + 1 == sectors.size();
        std::uint32_t v2 = plainv2(tracks[k], first, last), frame450 = 0;
        if (k == 0) {  // track 1 as a pressing 102 frames later has it: silence past its file's end
            // Drops the first 102 frames and fills the end with as many silent ones; the length
            // has to stay the same, as the checksum weighs and skips frames by position.
            Frames shifted(tracks[0].begin() + 102, tracks[0].end());
            shifted.resize(tracks[0].size(), wavgen::TStereoFrame{0, 0});
            v2 = plainv2(shifted, true, false);
            for (std::size_t j = 0; j < 588; ++j) frame450 += static_cast<std::uint32_t>(j + 1) * word(shifted[450 * 588 + j]);
        }
        out.push_back(9);
        // Flipping the lowest bit gives track 4 a stored figure that cannot equal its v2, so it
        // stays unverified with and without the search.
        put32(out, k == 3 ? v2 ^ 1 : v2);
        put32(out, frame450);
    }
    wavgen::writebytes(dir.file("r.bin"), out);

    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{}, {"--offsets"}, {"--offsets", "--json"}, {"--offsets", "--csv"}}) {
        std::vector<std::string> one{"verify", dir.file("rip"), "--accuraterip", dir.file("r.bin"), "-j", "1"};
        one.insert(one.end(), extra.begin(), extra.end());
        std::vector<std::string> two = one;
        // Index 5 is the value after "-j". The extra options are appended behind it, so the index
        // holds for each of them.
        two[5] = "2";
        const CliRun a = runcli(one), b = runcli(two);
        SCOPED_TRACE(a.out);
        // Track 4 is unknown in each round, so the exit code is 1 even when the search finds track
        // 1.
        EXPECT_EQ(a.exitcode, 1) << a.err;
        EXPECT_EQ(b.exitcode, a.exitcode);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.err, a.err);
        // Text: the disc, the heading, the tracks, the counts; JSON: the disc, the tracks, the
        // counts; CSV: the heading and the tracks.
        const std::size_t lines = extra.size() < 2 ? 8 : extra.back() == "--json" ? 7 : 6;
        // For five tracks that is 1 + 1 + 5 + 1 = 8 lines of text, 1 + 5 + 1 = 7 of JSON and 1 + 5
        // = 6 of CSV.
        EXPECT_EQ(a.lines().size(), lines);
        if (extra.empty()) {
            // Tracks 2, 3 and 5 match at offset 0; the search adds track 1, which makes 4 accurate
            // below.
            EXPECT_NE(a.out.find("5 tracks: 3 accurate, 0 match the log, 2 unverified"), std::string::npos);
        }
        if (extra.size() == 1) {
            EXPECT_NE(a.out.find("accurate at pressing offset +102 (v2, confidence 9)"), std::string::npos);
            EXPECT_NE(a.out.find("5 tracks: 4 accurate, 0 match the log, 1 unverified"), std::string::npos);
        }
    }
    // Both neighbours of the range, a word and a negative number are refused before anything
    // reaches stdout.
    for (const char* jobs : {"0", "257", "x", "-1"}) {
        SCOPED_TRACE(jobs);
        const CliRun r = runcli({"verify", dir.file("rip"), "-j", jobs});
        EXPECT_EQ(r.exitcode, 2);
        EXPECT_TRUE(r.out.empty());
    }
    // The upper limit itself is accepted, though there are only five tracks to share out. No
    // response is given, so the unverified tracks do not raise the exit code.
    EXPECT_EQ(runcli({"verify", dir.file("rip"), "--jobs", "256"}).exitcode, 0);
}
