#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/runcli.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using nlohmann::json;

namespace {

TEST(CliHistogram, shouldReportClipAndExtremeLevelsAsJsonLines) {
    TempDir dir;
    // Lead-in silence, then 20 frames clipped at +-20000 and a few quieter ones.
    std::vector<wavgen::TStereoFrame> frames(5, {0, 0});
    frames.insert(frames.end(), 20, {20000, -20000});
    frames.insert(frames.end(), {{100, -3}, {0, 0}, {-7, 100}});
    wavgen::writecdwav(dir.file("clipped.wav"), frames);
    wavgen::writecdwav(dir.file("silent.wav"), std::vector<wavgen::TStereoFrame>(50, {0, 0}));

    const auto run = runcli({"histogram", "--json", "--levels", dir.file("clipped.wav"), dir.file("silent.wav")});
    EXPECT_EQ(run.exitcode, 1);
    const auto lines = run.lines();
    ASSERT_EQ(lines.size(), 2u);
    const json expected = json::parse(R"({"file": "", "frames_counted": 23, "minclip": -20000, "maxclip": 20000,
        "minclipfound": true, "maxclipfound": true, "minlevel": -20000, "maxlevel": 20000,
        "levels": [[-20000, 0, 20], [-7, 1, 0], [-3, 0, 1], [0, 1, 1], [100, 1, 1], [20000, 20, 0]],
        "sample_peak": [20000, 20000], "dr": null, "dr_note": "shorter than two 3-second blocks"})");
    json clipped = json::parse(lines[0]);
    EXPECT_EQ(clipped["file"], dir.file("clipped.wav"));
    clipped["file"] = "";
    EXPECT_EQ(clipped, expected);
    EXPECT_EQ(lines[0].find("\"file\""), 1u);  // fields keep their order

    const json silent = json::parse(lines[1]);
    EXPECT_EQ(silent["frames_counted"], 0);
    EXPECT_EQ(silent["minclip"], -32769);
    EXPECT_EQ(silent["maxclip"], 32768);
    EXPECT_EQ(silent["minclipfound"], false);
    EXPECT_TRUE(silent["minlevel"].is_null());
    EXPECT_TRUE(silent["maxlevel"].is_null());
    EXPECT_EQ(silent["levels"], json::array());
}

// The JSON's DR is check's DR of the same file, on any number of threads; the text gives none.
TEST(CliHistogram, shouldGiveTheDrThatCheckGives) {
    TempDir dir;
    wavgen::MusicOptions o;
    o.frames = 20 * 44100 + 321;
    o.seed = 31;
    o.loudness = 1.1;
    std::vector<wavgen::TStereoFrame> frames(200000, {0, 0});  // a lead-in longer than a block
    const auto music = wavgen::music(o);
    frames.insert(frames.end(), music.begin(), music.end());
    wavgen::writecdwav(dir.file("music.wav"), frames);

    const json checked = json::parse(runcli({"check", "--json", dir.file("music.wav")}).lines().at(0));
    ASSERT_TRUE(checked["dr"].is_object());
    for (const char* threads : {"1", "2", "3"}) {
        const json histogram = json::parse(runcli({"histogram", "--json", "--threads", threads, dir.file("music.wav")}).out);
        EXPECT_EQ(histogram["dr"], checked["dr"]) << threads;
        EXPECT_FALSE(histogram.contains("dr_note")) << threads;
        EXPECT_EQ(histogram["sample_peak"], checked["peak"]) << threads;
    }
    EXPECT_EQ(runcli({"histogram", dir.file("music.wav")}).out.find("DR"), std::string::npos);
}

TEST(CliHistogram, shouldExitWithZeroWhenNoClipLevelIsFound) {
    TempDir dir;
    wavgen::writecdwav(dir.file("quiet.wav"), {{1, 2}, {3, -4}});
    const auto run = runcli({"histogram", dir.file("quiet.wav")});
    EXPECT_EQ(run.exitcode, 0);
    EXPECT_NE(run.out.find("frames counted: 2"), std::string::npos);
    EXPECT_NE(run.out.find("minimum no, maximum no"), std::string::npos);
    EXPECT_NE(run.out.find("minimum -4, maximum 3"), std::string::npos);

    const auto json = runcli({"histogram", "--json", dir.file("quiet.wav")});
    EXPECT_EQ(json.exitcode, 0);
    EXPECT_FALSE(json::parse(json.out).contains("levels"));
}

TEST(CliHistogram, shouldExitWithTwoForRefusedAndUnreadableFiles) {
    TempDir dir;
    ondulo::TWavHeader mono = ondulo::TWavHeader::cdaudio(400);
    mono.channels = 1;
    mono.bytespersec = 88200;
    mono.blockalign = 2;
    wavgen::writewav(dir.file("mono.wav"), mono, {});
    wavgen::writebytes(dir.file("short.wav"), std::vector<unsigned char>(20, 0));
    wavgen::writecdwav(dir.file("clipped.wav"), std::vector<wavgen::TStereoFrame>(20, {32767, 0}));

    const auto run = runcli({"histogram", "--json", dir.file("mono.wav"), dir.file("short.wav"),
                             dir.file("missing.wav"), dir.file("clipped.wav")});
    EXPECT_EQ(run.exitcode, 2);
    const auto lines = run.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(json::parse(lines[0]),
              json({{"file", dir.file("mono.wav")},
                    {"error", "Not 44100*4 bytes per sec; Not stereo; To many bytes per sample"},
                    {"reasons", {"Not 44100*4 bytes per sec", "Not stereo", "To many bytes per sample"}},
                    {"detail", "This file holds 44100 samples per second, 1 channel, 16 bits. To make CD audio of it: "
                               "sox in.wav -r 44100 -b 16 -c 2 out.wav"}}));
    // Too short for a header: refused with what it holds, not "Stream read error".
    EXPECT_EQ(json::parse(lines[1])["error"], "The file holds only 20 bytes, fewer than the 44 of a WAV header");
    EXPECT_TRUE(json::parse(lines[2]).contains("error"));
    EXPECT_EQ(json::parse(lines[3])["maxclip"], 32767);
    EXPECT_NE(run.err.find("Not stereo"), std::string::npos);
    EXPECT_EQ(run.err.find('%'), std::string::npos);  // no progress bar when stderr is not a terminal
}

// --threads is held to the number of cores (each thread costs memory and adds nothing
// beyond them), and the help says so; 0 or a word is a usage error with a plain message.
TEST(CliHistogram, shouldHoldThreadsToTheCoresAndSaySoInItsHelp) {
    TempDir dir;
    std::vector<wavgen::TStereoFrame> frames;
    for (int k = 0; k < 30000; ++k) frames.push_back({static_cast<std::int16_t>(k), static_cast<std::int16_t>(-k)});
    wavgen::writecdwav(dir.file("a.wav"), frames);
    const auto one = runcli({"histogram", "--json", "--levels", "--threads", "1", dir.file("a.wav")});
    ASSERT_EQ(one.exitcode, 0) << one.err;
    for (const char* threads : {"2", "64", "99999999999"}) {
        const auto many = runcli({"histogram", "--json", "--levels", "--threads", threads, dir.file("a.wav")});
        EXPECT_EQ(many.exitcode, 0) << threads << ": " << many.err;
        EXPECT_EQ(many.out, one.out) << threads;
    }
    for (const char* threads : {"0", "-1", "two", "0x2"}) {
        const auto bad = runcli({"histogram", "--threads", threads, dir.file("a.wav")});
        EXPECT_EQ(bad.exitcode, 2) << threads;
        EXPECT_EQ(bad.err.rfind("--threads: ", 0), 0u) << bad.err;
        EXPECT_LT(bad.err.find('\n'), 100u) << bad.err;
    }
    const auto help = runcli({"histogram", "--help"});
    EXPECT_NE(help.out.find("held to the number of cores"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("whole decimal numbers"), std::string::npos) << help.out;
}

}  // namespace
