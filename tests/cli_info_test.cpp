#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "tests/support/runcli.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using nlohmann::json;

namespace {

TEST(CliInfo, shouldDescribeAcceptedAndRefusedFilesAsJsonLines) {
    TempDir dir;
    wavgen::writecdwav(dir.file("ok.wav"), std::vector<wavgen::TStereoFrame>(154350, {1, 2}));
    ondulo::TWavHeader mono = ondulo::TWavHeader::cdaudio(400);
    mono.channels = 1;
    mono.bytespersec = 88200;
    mono.blockalign = 2;
    wavgen::writewav(dir.file("mono.wav"), mono, {});
    ondulo::TWavHeader list = ondulo::TWavHeader::cdaudio(400);
    std::memcpy(list.dataid.data(), "LIST", 4);
    wavgen::writewav(dir.file("list.wav"), list, {});

    const auto run = runcli({"info", "--json", dir.file("ok.wav"), dir.file("mono.wav"), dir.file("list.wav")});
    EXPECT_EQ(run.exitcode, 1);
    const auto lines = run.lines();
    ASSERT_EQ(lines.size(), 3u);
    const json ok = json::parse(lines[0]);
    EXPECT_EQ(ok["file"], dir.file("ok.wav"));
    EXPECT_EQ(ok["accepted"], true);
    EXPECT_EQ(ok["reasons"], json::array());
    EXPECT_EQ(ok["frames"], 154350);
    EXPECT_EQ(ok["seconds"], "3.5");
    const json m = json::parse(lines[1]);
    EXPECT_EQ(m["accepted"], false);
    EXPECT_EQ(m["reasons"], json({"Not 44100*4 bytes per sec", "Not stereo", "To many bytes per sample"}));
    EXPECT_TRUE(m["frames"].is_null());
    EXPECT_TRUE(m["seconds"].is_null());
    const json l = json::parse(lines[2]);
    ASSERT_EQ(l["reasons"].size(), 1u);
    EXPECT_NE(l["reasons"][0].get<std::string>().find("data"), std::string::npos);
}

TEST(CliInfo, exitCodesFollowTheWorstFile) {
    TempDir dir;
    wavgen::writecdwav(dir.file("ok.wav"), {});
    wavgen::writebytes(dir.file("short.wav"), std::vector<unsigned char>(10, 0));

    const auto accepted = runcli({"info", dir.file("ok.wav")});
    EXPECT_EQ(accepted.exitcode, 0);
    EXPECT_NE(accepted.out.find("0  sec"), std::string::npos);

    const auto bad = runcli({"info", "--json", dir.file("short.wav"), dir.file("missing.wav"), dir.file("ok.wav")});
    EXPECT_EQ(bad.exitcode, 2);
    const auto lines = bad.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(json::parse(lines[0]), json({{"file", dir.file("short.wav")}, {"error", "Stream read error"}}));
    EXPECT_EQ(json::parse(lines[1])["file"], dir.file("missing.wav"));
    EXPECT_EQ(json::parse(lines[2])["accepted"], true);
    EXPECT_NE(bad.err.find("Stream read error"), std::string::npos);
}

TEST(CliInfo, usageErrorsExitWithTwo) {
    EXPECT_EQ(runcli({"info"}).exitcode, 2);
    EXPECT_EQ(runcli({"nosuchcommand"}).exitcode, 2);
    const auto help = runcli({"info", "--help"});
    EXPECT_EQ(help.exitcode, 0);
    EXPECT_NE(help.out.find("FILE"), std::string::npos);
}

}  // namespace
