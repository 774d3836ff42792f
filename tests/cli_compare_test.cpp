#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/runcli.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using nlohmann::json;
using Frames = std::vector<wavgen::TStereoFrame>;

namespace {

Frames music(std::int64_t frames) {
    wavgen::MusicOptions options;
    options.frames = frames;
    options.seed = 31;
    return wavgen::music(options);
}

TEST(CliCompare, exitsWithZeroWhenNoDifferenceIsFound) {
    TempDir dir;
    const Frames m = music(50000);
    wavgen::writecdwav(dir.file("a.wav"), m);
    wavgen::writecdwav(dir.file("b.wav"), m);
    const auto run = runcli({"compare", "--json", dir.file("a.wav"), dir.file("b.wav")});
    EXPECT_EQ(run.exitcode, 0);
    ASSERT_EQ(run.lines().size(), 1u);
    const json j = json::parse(run.lines()[0]);
    EXPECT_EQ(j, json::parse(R"({"file1":")" + dir.file("a.wav") + R"(","file2":")" + dir.file("b.wav") +
                             R"(","headers_equal":true,"aligned":null,"samplecount":50000,"offset1":0,"offset2":0,)"
                             R"("difference":false,"frame":null,"seconds":null})"));
    // Text for people names the files with their control characters escaped.
    wavgen::writecdwav(dir.file("b\x1b[31m.wav"), m);
    const auto text = runcli({"compare", dir.file("a.wav"), dir.file("b\x1b[31m.wav")});
    EXPECT_EQ(text.exitcode, 0);
    EXPECT_NE(text.out.find("no difference found"), std::string::npos);
    EXPECT_NE(text.out.find("b\\x1b[31m.wav"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
}

TEST(CliCompare, exitsWithOneAndReportsTheDifferencesOfAnAlignedPair) {
    TempDir dir;
    const Frames m = music(100000);
    Frames shifted(1000, {0, 0});
    shifted.insert(shifted.end(), m.begin(), m.end());
    for (std::size_t k = 90000; k < 90010; ++k) shifted[k + 1000].left = static_cast<ondulo::SampleValue>(m[k].left + 5);
    shifted[1000 + 95000].right = static_cast<ondulo::SampleValue>(m[95000].right - 7);
    wavgen::writecdwav(dir.file("a.wav"), m);
    wavgen::writecdwav(dir.file("b.wav"), shifted);

    const auto run = runcli({"compare", "--align", "--all", "--json", "--from", "1000", dir.file("a.wav"), dir.file("b.wav")});
    EXPECT_EQ(run.exitcode, 1);
    const json j = json::parse(run.lines().at(0));
    EXPECT_EQ(j["headers_equal"], false);
    EXPECT_EQ(j["aligned"], true);
    EXPECT_EQ(j["samplecount"], 100000);
    EXPECT_EQ(j["offset1"], 0);
    EXPECT_EQ(j["offset2"], 1000);
    EXPECT_EQ(j["difference"], true);
    EXPECT_EQ(j["frame"], 90000);
    EXPECT_EQ(j["seconds"], "2.040816");
    EXPECT_EQ(j["differing_frames"], 11);
    EXPECT_EQ(j["ranges"], json::parse("[[90000, 90009], [95000, 95000]]"));
    EXPECT_EQ(j["ranges_total"], 2);
    EXPECT_EQ(j["peak_difference"], json::parse("[5, 7]"));

    // Unaligned, the shift makes the files differ early; the text names the first find.
    const auto text = runcli({"compare", dir.file("a.wav"), dir.file("b.wav")});
    EXPECT_EQ(text.exitcode, 1);
    EXPECT_NE(text.out.find("not run"), std::string::npos);
    EXPECT_NE(text.out.find("(frame "), std::string::npos);
    // A failed alignment goes on unaligned over the shorter file's frames.
    wavgen::writecdwav(dir.file("c.wav"), Frames(60000, {3, 3}));
    const json failed = json::parse(runcli({"compare", "--align", "--json", dir.file("a.wav"), dir.file("c.wav")}).lines().at(0));
    EXPECT_EQ(failed["aligned"], false);
    EXPECT_EQ(failed["samplecount"], 60000);
    EXPECT_EQ(failed["offset2"], 0);
    EXPECT_EQ(failed["frame"], 0);
}

TEST(CliCompare, exitsWithTwoForFilesItCannotCompareOrAWrongCall) {
    TempDir dir;
    wavgen::writecdwav(dir.file("ok.wav"), music(1000));
    ondulo::TWavHeader rate = ondulo::TWavHeader::cdaudio(400);
    rate.samplerate = 48000;
    rate.bytespersec = 192000;
    wavgen::writewav(dir.file("48k.wav"), rate, Frames(100, {1, 1}));
    wavgen::writebytes(dir.file("short.wav"), std::vector<unsigned char>(30, 0));
    struct Case {
        std::vector<std::string> args;
        std::string errorfile;  // empty: a usage error, no JSON line
        std::string message;    // part of stderr
    };
    const std::vector<Case> cases{
        {{dir.file("ok.wav"), dir.file("48k.wav")}, dir.file("48k.wav"), "Not right wav file"},
        {{dir.file("48k.wav"), dir.file("ok.wav")}, dir.file("48k.wav"), "Not 44100 samples per sec"},
        {{dir.file("ok.wav"), dir.file("missing.wav")}, dir.file("missing.wav"), "Cannot open file"},
        {{dir.file("ok.wav"), dir.file("short.wav")}, dir.file("short.wav"), "Stream read error"},
        {{dir.file("ok.wav")}, "", "FILE2"},
        {{dir.file("ok.wav"), dir.file("ok.wav"), "--from", "-5"}, "", "--from"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"compare", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runcli(args);
        EXPECT_EQ(run.exitcode, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (c.errorfile.empty()) {
            EXPECT_TRUE(run.out.empty()) << run.out;
            continue;
        }
        ASSERT_EQ(run.lines().size(), 1u) << c.message;
        const json j = json::parse(run.lines()[0]);
        EXPECT_EQ(j["file"], c.errorfile);
        EXPECT_NE(j["error"].get<std::string>().find(c.message), std::string::npos) << j.dump();
    }
}

}  // namespace
