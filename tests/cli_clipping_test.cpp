#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/runcli.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using nlohmann::json;

namespace {

// Quiet frames with clipped runs of 30 frames at +-30000 starting at the given frames.
std::vector<wavgen::TStereoFrame> clippedat(int length, std::vector<int> starts) {
    std::vector<wavgen::TStereoFrame> frames(static_cast<std::size_t>(length), {100, -100});
    for (int k : starts)
        for (int i = k; i < k + 30; ++i) frames[static_cast<std::size_t>(i)] = {30000, -30000};
    return frames;
}

TEST(CliClipping, shouldReportTheFirstRunWithTheLevelsOfTheHistogramPass) {
    TempDir dir;
    wavgen::writecdwav(dir.file("a.wav"), clippedat(100000, {1000, 50000, 70000}));
    const auto run = runcli({"clipping", "--json", dir.file("a.wav")});
    EXPECT_EQ(run.exitcode, 1);
    ASSERT_EQ(run.lines().size(), 1u);
    const json expected = {{"file", dir.file("a.wav")}, {"minclip", -30000}, {"maxclip", 30000}, {"min_length", 3},
                           {"from", 0},                 {"found", true},     {"frame", 1000},    {"seconds", "0.02267574"}};
    EXPECT_EQ(json::parse(run.lines()[0]), expected);

    const auto text = runcli({"clipping", dir.file("a.wav"), "--from", "1030"});
    EXPECT_EQ(text.exitcode, 1);
    EXPECT_NE(text.out.find("clipping at:    1.133787 s (frame 50000)"), std::string::npos) << text.out;
}

TEST(CliClipping, shouldListEveryRunWithAllResumingAfterEachRun) {
    TempDir dir;
    wavgen::writecdwav(dir.file("a.wav"), clippedat(100000, {1000, 50000, 70000}));
    const auto run = runcli({"clipping", "--json", "--all", "--min-length", "0", dir.file("a.wav")});
    EXPECT_EQ(run.exitcode, 1);
    const json j = json::parse(run.lines().at(0));
    EXPECT_EQ(j["runs"], json::array({1000, 50000, 70000}));
    EXPECT_EQ(j["min_length"], 1);
    EXPECT_EQ(j["frame"], 1000);
}

TEST(CliClipping, shouldExitWithZeroWhenNothingIsClippedOrTheLevelsRuleItOut) {
    TempDir dir;
    wavgen::writecdwav(dir.file("quiet.wav"), clippedat(5000, {}));
    wavgen::writecdwav(dir.file("a.wav"), clippedat(5000, {100}));
    const auto quiet = runcli({"clipping", "--json", "--all", dir.file("quiet.wav")});
    EXPECT_EQ(quiet.exitcode, 0);
    const json j = json::parse(quiet.lines().at(0));
    EXPECT_EQ(j["found"], false);
    EXPECT_TRUE(j["frame"].is_null());
    EXPECT_TRUE(j["seconds"].is_null());
    EXPECT_EQ(j["runs"], json::array());
    EXPECT_EQ(j["minclip"], -32769);

    // Given levels replace the pass: none at all finds nothing.
    const auto none = runcli({"clipping", dir.file("a.wav"), "--minclip", "-32769", "--maxclip", "32768"});
    EXPECT_EQ(none.exitcode, 0);
    EXPECT_NE(none.out.find("no clipping found"), std::string::npos);
}

TEST(CliClipping, shouldExitWithTwoForRefusedMissingOrMisusedFiles) {
    TempDir dir;
    auto header = wavgen::TWavHeader::cdaudio(400);
    header.channels = 1;
    wavgen::writewav(dir.file("mono.wav"), header, std::vector<wavgen::TStereoFrame>(100, {1, 1}));
    const auto refused = runcli({"clipping", "--json", dir.file("mono.wav")});
    EXPECT_EQ(refused.exitcode, 2);
    EXPECT_EQ(json::parse(refused.lines().at(0))["error"], "Not stereo");
    const auto missing = runcli({"clipping", dir.file("missing.wav")});
    EXPECT_EQ(missing.exitcode, 2);
    EXPECT_NE(missing.err.find("Cannot open file"), std::string::npos);
    EXPECT_EQ(runcli({"clipping", "--from", "-5", dir.file("mono.wav")}).exitcode, 2);
}

}  // namespace
