// check --accuraterip / --log: each track's "verify" object is the record verify gives of the
// same files, the table's "verified" column and the CSV's last columns say the same, and a
// failing verification sets the exit code as verify's does.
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

std::string hex8(std::uint32_t x) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", x);
    return buf;
}

std::uint32_t word(const wavgen::TStereoFrame& f) {
    return static_cast<std::uint16_t>(f.left) | std::uint32_t{static_cast<std::uint16_t>(f.right)} << 16;
}

// The AccurateRip v2 sum and the sector-450 sum of a track's frames, by the plain loop.
std::uint32_t plainv2(const Frames& f, bool first, bool last) {
    std::uint32_t v2 = 0;
    const std::uint64_t n = f.size();
    for (std::uint64_t k = 1; k <= n; ++k) {
        if ((first && k < 2940) || (last && k + 2940 > n)) continue;
        const std::uint64_t p = k * word(f[k - 1]);
        v2 += static_cast<std::uint32_t>(p) + static_cast<std::uint32_t>(p >> 32);
    }
    return v2;
}
std::uint32_t plainframe450(const Frames& f) {
    std::uint32_t sum = 0;
    for (std::size_t j = 0; j < 588; ++j) sum += static_cast<std::uint32_t>(j + 1) * word(f[450 * 588 + j]);
    return sum;
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Three tracks of whole sectors, long enough for a sector 450, in a folder: the disc is 150,
// 150 + 460, 150 + 920, lead-out 150 + 1400.
struct Rip {
    TempDir dir;
    std::vector<Frames> tracks{wavgen::music({588 * 460, 1, 0.35, 0, 0}), wavgen::music({588 * 460, 2, 0.35, 0, 0}),
                               wavgen::music({588 * 480, 3, 0.35, 0, 0})};
    Rip() {
        std::filesystem::create_directory(dir.path() / "rip");
        for (std::size_t k = 0; k < tracks.size(); ++k) wavgen::writecdwav(file(k), tracks[k]);
    }
    std::string file(std::size_t k) const { return dir.file("rip/0" + std::to_string(k + 1) + ".wav"); }
    std::string folder() const { return dir.file("rip"); }
    // Track k's frames as a pressing `shift` frames later would hold them: a track file's
    // frames past its end are silence.
    Frames pressed(std::size_t k, std::size_t shift) const {
        Frames f;
        for (std::size_t i = shift; i < shift + tracks[k].size(); ++i)
            f.push_back(i < tracks[k].size() ? tracks[k][i] : wavgen::TStereoFrame{0, 0});
        return f;
    }
    // A response for disc IDs id1/id2 of a pressing `shift` frames later, track `wrong` (from 1)
    // given another checksum.
    std::string response(std::uint32_t id1, std::size_t shift, int wrong) const {
        std::vector<unsigned char> out{3};
        put32(out, id1);
        put32(out, kId2);
        put32(out, kFreedb);
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            const Frames f = pressed(k, shift);
            out.push_back(9);
            const std::uint32_t v2 = plainv2(f, k == 0, k + 1 == tracks.size());
            put32(out, static_cast<int>(k) + 1 == wrong ? v2 ^ 0x10u : v2);
            put32(out, plainframe450(f));
        }
        const std::string path = dir.file("dBAR.bin");
        wavgen::writebytes(path, out);
        return path;
    }
    std::string crc(std::size_t k) const {
        const auto bytes = wavgen::framebytes(tracks[k]);
        return hex8(static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))));
    }
    // A Windows ripper's log of the three tracks, track `edited` (from 1) with another CRC.
    std::string log(int edited) const {
        const std::string path = dir.file("rip.log");
        std::ofstream out(path);
        out << "Used drive  : DRIVE X   Adapter: 0  ID: 0\nRead offset correction : 48\n\n";
        for (std::size_t k = 0; k < tracks.size(); ++k)
            out << "Track  " << k + 1 << "\n     Copy CRC " << (static_cast<int>(k) + 1 == edited ? "0BADC0DE" : crc(k))
                << "\n     Copy OK\n\n";
        return path;
    }
    // By hand: ID 1 = 0 + 460 + 920 + 1400; ID 2 = 1 x 1 + 460 x 2 + 920 x 3 + 1400 x 4;
    // freedb: the starts at 2, 8 and 14 seconds, the lead-out at 20 s: digit sums 2 + 8 + 5
    // = 15, 20 - 2 = 18 seconds, 3 tracks.
    static constexpr std::uint32_t kId1 = 2780, kId2 = 9281, kFreedb = 0x0f001203;
};

std::vector<json> records(const CliRun& r, const char* key) {
    std::vector<json> out;
    for (const auto& l : r.lines()) {
        const json j = json::parse(l);
        if (j.contains(key)) out.push_back(j);
    }
    return out;
}

}  // namespace

TEST(CliCheckVerify, shouldGiveTheRecordVerifyGivesAndItsExitCode) {
    Rip rip;
    struct Case {
        const char* what;
        std::uint32_t id1;
        std::size_t shift;
        int wrong;   // the track the response gives another figure
        int edited;  // the track the log gives another CRC (0: no log)
        int exitcode;
        std::vector<std::string> verdicts;
        std::vector<std::string> cells;  // the table's "verified" column
    } cases[] = {
        {"every track accurate", Rip::kId1, 0, 0, 0, 0, {"accurate", "accurate", "accurate"}, {"accurate", "accurate", "accurate"}},
        {"at a pressing offset", Rip::kId1, 102, 0, 0, 0, {"accurate", "accurate", "accurate"}, {"accurate", "accurate", "accurate"}},
        {"track 2 unknown", Rip::kId1, 0, 2, 0, 1, {"accurate", "unverified", "accurate"}, {"accurate", "NOT FOUND", "accurate"}},
        {"track 3 edited, with a log", Rip::kId1, 0, 0, 3, 1, {"accurate", "accurate", "mismatch"}, {"accurate", "accurate", "MISMATCH"}},
        {"a log alone", 0, 0, 0, 1, 1, {"mismatch", "matches_log", "matches_log"}, {"MISMATCH", "log ok", "log ok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options;
        if (c.id1 != 0) options = {"--accuraterip", rip.response(c.id1, c.shift, c.wrong)};
        const std::string log = rip.dir.file("rip.log");
        std::filesystem::remove(log);
        if (c.edited != 0) options.insert(options.end(), {"--log", rip.log(c.edited)});
        const auto run = [&](std::vector<std::string> args) {
            args.insert(args.end(), options.begin(), options.end());
            return runcli(args);
        };
        const CliRun v = run({"verify", rip.folder(), "--offsets", "--json"});
        const CliRun check = run({"check", rip.folder(), "--json"});
        EXPECT_EQ(check.exitcode, c.exitcode) << check.err;
        EXPECT_EQ(v.exitcode, c.exitcode) << v.err;
        const auto want = records(v, "track");
        const auto got = records(check, "accepted");
        ASSERT_EQ(want.size(), 3u);
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(got[k]["verify"], want[k]);
            EXPECT_EQ(got[k]["verify"]["verdict"], c.verdicts[k]);
            if (c.id1 != 0 && c.verdicts[k] == "accurate") {
                EXPECT_EQ(got[k]["verify"]["accuraterip"]["pressing_offset"], static_cast<int>(c.shift));
            }
        }
        const json summary = records(check, "summary").at(0);
        EXPECT_EQ(summary["verify"]["accurate"], std::count(c.verdicts.begin(), c.verdicts.end(), "accurate"));
        EXPECT_EQ(summary.contains("log_info"), c.edited != 0);

        const CliRun table = run({"check", rip.folder()});
        EXPECT_EQ(table.exitcode, c.exitcode);
        for (std::size_t k = 0; k < 3; ++k) {
            const auto at = table.out.find("0" + std::to_string(k + 1) + ".wav");
            ASSERT_NE(at, std::string::npos) << table.out;
            const std::string row = table.out.substr(at, table.out.find('\n', at) - at);
            EXPECT_NE(row.find(" " + c.cells[k] + " "), std::string::npos) << row;
        }
        if (c.shift != 0) {
            EXPECT_NE(table.out.find("accurate at pressing offset +102 (v2, confidence 9)"), std::string::npos);
        }
        if (c.edited != 0) {
            EXPECT_NE(table.out.find("differs from the log: crc32"), std::string::npos) << table.out;
        }

        // CSV: verify's columns after check's own, as verify writes them.
        const CliRun csv = run({"check", rip.folder(), "--csv"});
        const CliRun vcsv = run({"verify", rip.folder(), "--offsets", "--csv"});
        ASSERT_EQ(csv.lines().size(), 4u);
        ASSERT_EQ(vcsv.lines().size(), 4u);
        const std::string tail = ",disc_track,disc_start_frame,ar_frame450,ar_found,ar_version,ar_confidence,ar_pressing_offset,"
                                 "log_crc32,log_matches,log_differs,verified,verify_error";
        const std::string header = csv.lines()[0];
        EXPECT_EQ(header.substr(header.size() - tail.size()), tail);
        for (std::size_t k = 0; k < 3; ++k) {
            // verify's row without file, frames and the four checksums is check's row's end.
            const std::string vrow = vcsv.lines()[k + 1];
            std::vector<std::string> cells;
            for (std::size_t from = 0;;) {
                const auto comma = vrow.find(',', from);
                cells.push_back(vrow.substr(from, comma - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            ASSERT_EQ(cells.size(), 18u);
            std::string end;
            for (std::size_t i : {0, 2, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}) end += "," + cells[i];
            const std::string row = csv.lines()[k + 1];
            EXPECT_EQ(row.substr(row.size() - end.size()), end);
        }
    }
}

TEST(CliCheckVerify, shouldTakeFilesNamedOneByOneAsTheDisc) {
    Rip rip;
    const std::string response = rip.response(Rip::kId1, 0, 0);
    const CliRun r = runcli({"check", rip.file(0), rip.file(1), rip.file(2), "--accuraterip", response, "--json"});
    EXPECT_EQ(r.exitcode, 0) << r.err;
    const auto got = records(r, "accepted");
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(got[k]["verify"]["verdict"], "accurate");
        // The first and last track's rules: the record's own v2 too.
        EXPECT_EQ(got[k]["ar_v2"], hex8(plainv2(rip.tracks[k], k == 0, k == 2)));
    }
    // Without a verification the same files are middle tracks, and no record carries "verify".
    const auto plain = records(runcli({"check", rip.file(0), rip.file(1), rip.file(2), "--json"}), "accepted");
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_FALSE(plain[0].contains("verify"));
    EXPECT_EQ(plain[0]["ar_v2"], hex8(plainv2(rip.tracks[0], false, false)));
}

// The same disc as one image with a CUE sheet: the sheet lays the disc out, so each track's
// verification is the one verify gives of the sheet.
TEST(CliCheckVerify, shouldTakeACueSheetsTracksAsItsDisc) {
    Rip rip;
    Frames image;
    for (const Frames& t : rip.tracks) image.insert(image.end(), t.begin(), t.end());
    wavgen::writecdwav(rip.dir.file("image.wav"), image);
    // 460 sectors are 6 s 10 sectors; 920 are 12 s 20.
    std::ofstream(rip.dir.file("disc.cue")) << "FILE \"image.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                               "  TRACK 02 AUDIO\n    INDEX 01 00:06:10\n  TRACK 03 AUDIO\n    INDEX 01 00:12:20\n";
    const std::string sheet = rip.dir.file("disc.cue");
    const std::string response = rip.response(Rip::kId1, 0, 2);
    const CliRun v = runcli({"verify", sheet, "--accuraterip", response, "--offsets", "--json"});
    const CliRun r = runcli({"check", sheet, "--accuraterip", response, "--json"});
    EXPECT_EQ(r.exitcode, 1) << r.err;  // track 2 is not in the response
    EXPECT_EQ(v.exitcode, 1) << v.err;
    const auto want = records(v, "track");
    const auto got = records(r, "accepted");
    ASSERT_EQ(want.size(), 3u);
    ASSERT_EQ(got.size(), 3u);
    const char* verdicts[] = {"accurate", "unverified", "accurate"};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k]["verify"], want[k]);
        EXPECT_EQ(got[k]["verify"]["verdict"], verdicts[k]);
        EXPECT_EQ(got[k]["ar_v2"], hex8(plainv2(rip.tracks[k], k == 0, k == 2)));
    }

    // A sheet's tracks beside a track file make no one disc: trouble, said before any track.
    const CliRun mixed = runcli({"check", sheet, rip.file(0), "--accuraterip", response});
    EXPECT_EQ(mixed.exitcode, 2);
    EXPECT_NE(mixed.err.find("not a mix"), std::string::npos) << mixed.err;
}

TEST(CliCheckVerify, shouldRefuseTroubleBeforeCheckingAnyTrack) {
    Rip rip;
    std::ofstream(rip.dir.file("broken.log")) << "Track  1\n     Copy CRC 1234\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> said;  // on stderr
        bool records;                   // the tracks are still checked
    } cases[] = {
        {"a response for another disc",
         {"check", rip.folder(), "--accuraterip", rip.response(Rip::kId1 + 1, 0, 0)},
         {"003-00000add-00002441-0f001203", "003-00000adc-00002441-0f001203"},
         false},
        {"a response that cannot be read", {"check", rip.folder(), "--accuraterip", rip.dir.file("none.bin")}, {"cannot be read"}, false},
        {"a track that is not there", {"check", rip.folder(), rip.dir.file("gone.wav"), "--log", rip.log(0)}, {"gone.wav"}, false},
        {"a log that cannot be checked against", {"check", rip.folder(), "--log", rip.dir.file("broken.log")}, {"line 2"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun r = runcli(c.args);
        EXPECT_EQ(r.exitcode, 2);
        for (const auto& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("01.wav") != std::string::npos, c.records) << r.out;
    }
}

TEST(CliCheckVerify, shouldUseTheOneLogBesideAFolderAndSaySo) {
    Rip rip;
    std::ofstream log(rip.dir.file("rip/rip.log"));
    log << "Used drive  : DRIVE X   Adapter: 0  ID: 0\n\nTrack  1\n     Copy CRC " << rip.crc(0) << "\n\nTrack  2\n     Copy CRC "
        << rip.crc(1) << "\n\nTrack  3\n     Copy CRC " << rip.crc(2) << "\n";
    log.close();
    const CliRun r = runcli({"check", rip.folder()});
    EXPECT_EQ(r.exitcode, 0) << r.err;
    EXPECT_NE(r.err.find("rip.log"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("log: " + rip.dir.file("rip/rip.log")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 match the log"), std::string::npos) << r.out;
    // Two logs: which one is the rip's is for the user to say.
    std::ofstream(rip.dir.file("rip/other.log")) << "\n";
    const CliRun two = runcli({"check", rip.folder(), "--json"});
    EXPECT_EQ(two.exitcode, 0) << two.err;
    EXPECT_FALSE(records(two, "accepted").at(0).contains("verify"));
    // One log that cannot be checked against: passed over with a word, not trouble.
    std::filesystem::remove(rip.dir.file("rip/other.log"));
    std::ofstream(rip.dir.file("rip/rip.log")) << "Track  1\n     Copy CRC 1234\n";
    const CliRun broken = runcli({"check", rip.folder(), "--json"});
    EXPECT_EQ(broken.exitcode, 0) << broken.err;
    EXPECT_NE(broken.err.find("not used"), std::string::npos) << broken.err;
    EXPECT_FALSE(records(broken, "accepted").at(0).contains("verify"));
}
