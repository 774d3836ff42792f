// Ripping logs of the three layouts, written here as the rippers lay them out, read back and
// held against a track's figures.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/verify/riplog.h"

using namespace ondulo::verify;

namespace {

// The figures of two tracks as the files give them.
const TrackChecksumResult kTrack1 = [] {
    TrackChecksumResult r;
    r.crc = 0x1A2B3C4D;
    r.crcnonull = 0x5E6F7081;
    r.accuraterip1 = 0x11111111;
    r.accuraterip2 = 0x22222222;
    return r;
}();
const TrackChecksumResult kTrack2 = [] {
    TrackChecksumResult r;
    r.crc = 0xCAFEBABE;
    r.crcnonull = 0xCAFEBABE;
    r.accuraterip1 = 0x33333333;
    r.accuraterip2 = 0x44444444;
    return r;
}();

std::string windowslog(const std::string& crc2, const char* nulls = "Yes") {
    return "Exact extraction logfile from 16. December 2026, 12:00\n\nArtist / Album\n\n"
           "Used drive  : HL-DT-ST DVDRAM GH24NSD1   Adapter: 0  ID: 0\n\n"
           "Read mode               : Secure\n"
           "Read offset correction                      : 6\n"
           "Null samples used in CRC calculations       : " + std::string(nulls) + "\n\n"
           "Track  1\n\n     Filename C:\\rip\\01.wav\n\n     Peak level 98.8 %\n"
           "     Test CRC 1A2B3C4D\n     Copy CRC 1A2B3C4D\n"
           "     Accurately ripped (confidence 12)  [22222222]  (AR v2)\n     Copy OK\n\n"
           "Track  2\n\n     Filename C:\\rip\\02.wav\n\n"
           "     Test CRC " + crc2 + "\n     Copy CRC " + crc2 + "\n"
           "     Accurately ripped (confidence 3)  [33333333]  (AR v1)\n     Copy OK\n\n"
           "No errors occurred\n";
}

std::string maclog(const std::string& ar2of2) {
    return "X extraction logfile from 2026-12-16 12:00:00 +0000\n\nArtist / Album\n\n"
           "Used drive : PIONEER BD-RW BDR-XD05 (revision 1.10)\n\n"
           "Read offset correction  : 667\n\n"
           "AccurateRip Summary\n    Track 01 : OK (A2, v2 confidence 5/10)\n    Track 02 : NG\n\n"
           "Track 01\n    Filename : /rip/01.flac\n    Pre-gap length : 00:02:00\n\n"
           "    CRC32 hash (test run)  : 1A2B3C4D\n    CRC32 hash             : 1A2B3C4D\n"
           "    CRC32 hash (skip zero) : 5E6F7081\n    AccurateRip v1 signature : 11111111\n"
           "    AccurateRip v2 signature : 22222222\n        ->Accurately ripped (v2, confidence 5/10)\n\n"
           "Track 02\n    Filename : /rip/02.flac\n\n"
           "    CRC32 hash             : CAFEBABE\n    CRC32 hash (skip zero) : CAFEBABE\n"
           "    AccurateRip v1 signature : 33333333\n    AccurateRip v2 signature : " + ar2of2 + "\n"
           "        ->Track not present in AccurateRip database.\n\nNo errors occurred\n";
}

std::string linuxlog(const std::string& crc1) {
    return "Log created by: ripper 0.10.0\nLog creation date: 2026-12-16T12:00:00Z\n\n"
           "Ripping phase information:\n  Drive: HL-DT-ST DVDRAM GH24NSD1 (ver. 1.00)\n"
           "  Defeat audio cache: true\n  Read offset correction: 6\n\n"
           "Tracks:\n  1:\n    Filename: ./01.flac\n    Peak level: 0.998\n"
           "    Test CRC: " + crc1 + "\n    Copy CRC: " + crc1 + "\n"
           "    AccurateRip v1:\n      Result: Found, exact match\n      Confidence: 5\n"
           "      Local CRC: 11111111\n      Remote CRC: 11111111\n"
           "    AccurateRip v2:\n      Result: Found, exact match\n      Confidence: 8\n"
           "      Local CRC: 22222222\n      Remote CRC: 22222222\n    Status: Copy OK\n"
           "  2:\n    Filename: ./02.flac\n    Copy CRC: CAFEBABE\n"
           "    AccurateRip v1:\n      Result: Found, exact match\n      Local CRC: 33333333\n"
           "    AccurateRip v2:\n      Result: Found, exact match\n      Local CRC: 44444444\n\n"
           "Conclusive status report:\n  AccurateRip summary: All tracks accurately ripped\n";
}

std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace

TEST(RipLog, shouldReadEachLayoutAndSayWhichFigureDiffers) {
    struct Case {
        const char* what;
        std::string text;
        LogLayout layout;
        int readoffset;
        bool claimsaccurate;
        std::vector<std::string> differs1, differs2;
    } cases[] = {
        {"windows, all match", windowslog("CAFEBABE"), LogLayout::Windows, 6, true, {}, {}},
        {"windows as UTF-16", utf16le(windowslog("CAFEBABE")), LogLayout::Windows, 6, true, {}, {}},
        {"windows, track 2 edited", windowslog("CAFEBABF"), LogLayout::Windows, 6, true, {}, {"crc32"}},
        {"windows, CRC without null samples", windowslog("CAFEBABE", "No"), LogLayout::Windows, 6, true, {"crc32_nonull"}, {}},
        {"mac, all match", maclog("44444444"), LogLayout::Mac, 667, false, {}, {}},
        {"mac, v2 differs", maclog("44444445"), LogLayout::Mac, 667, false, {}, {"ar_v2"}},
        {"linux, all match", linuxlog("1A2B3C4D"), LogLayout::Linux, 6, true, {}, {}},
        {"linux, track 1 differs", linuxlog("1A2B3C4E"), LogLayout::Linux, 6, true, {"crc32"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RipLog log = parseriplog(c.text);
        ASSERT_TRUE(log.ok()) << log.error;
        EXPECT_EQ(log.layout, c.layout);
        EXPECT_EQ(log.readoffset, c.readoffset);
        EXPECT_EQ(log.claimsaccurate, c.claimsaccurate);
        EXPECT_FALSE(log.drive.empty());
        EXPECT_EQ(log.drive.find("Adapter"), std::string::npos);
        ASSERT_EQ(log.tracks.size(), 2u);
        ASSERT_NE(log.track(1), nullptr);
        ASSERT_NE(log.track(2), nullptr);
        const LogComparison one = comparewithlog(*log.track(1), kTrack1);
        const LogComparison two = comparewithlog(*log.track(2), kTrack2);
        EXPECT_EQ(one.differs, c.differs1);
        EXPECT_EQ(two.differs, c.differs2);
        EXPECT_EQ(one.matches, c.differs1.empty());
        EXPECT_EQ(two.matches, c.differs2.empty());
    }
}

TEST(RipLog, shouldRefuseABrokenLogWithoutCrashing) {
    struct Case {
        const char* what;
        std::string text;
        std::string says;
    } cases[] = {
        {"a CRC that is not hex", windowslog("CAFEBAXE"), "line "},
        {"a CRC cut short", linuxlog("1A2B3C4"), "line "},
        {"no track", "Used drive : X\nRead offset correction : 6\n", "no track"},
        {"not a log", "hello\n", "not a ripping log"},
        {"empty", "", "not a ripping log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RipLog log = parseriplog(c.text);
        EXPECT_FALSE(log.ok());
        EXPECT_NE(log.error.find(c.says), std::string::npos) << log.error;
    }
    // Cut anywhere and with bytes changed at random, a log reads or is refused, never more.
    std::mt19937 rng(5);
    for (const std::string& base : {windowslog("CAFEBABE"), maclog("44444444"), linuxlog("1A2B3C4D"),
                                    utf16le(windowslog("CAFEBABE"))}) {
        for (int i = 0; i < 200; ++i) {
            std::string t = base.substr(0, rng() % (base.size() + 1));
            for (int k = 0; k < 3 && !t.empty(); ++k) t[rng() % t.size()] = static_cast<char>(rng());
            const RipLog log = parseriplog(t);
            if (log.ok()) {
                EXPECT_FALSE(log.tracks.empty());
            }
        }
    }
}
