#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <tuple>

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
    EXPECT_EQ(j["runs_total"], 3);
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

// Every number option is read whole, in decimal, into a type that holds its range; what is
// not such a number is a usage error with a one-line message that names the option.
TEST(CliClipping, shouldReadEveryNumberOptionAsAWholeDecimalNumberInItsRange) {
    TempDir dir;
    wavgen::writecdwav(dir.file("a.wav"), clippedat(5000, {100}));
    struct Case {
        std::vector<std::string> args;
        const char* field;  // checked in the JSON when the run is no usage error
        json value;
    };
    const json usageerror = nullptr;
    const std::vector<Case> cases{
        {{"--from", "+16"}, "from", 16},
        {{"--from", "016"}, "from", 16},
        {{"--from", "-0"}, "from", 0},
        {{"--from", "9223372036854775807"}, "from", 9223372036854775807LL},
        {{"--from", "0x10"}, "", usageerror},
        {{"--from", "1e3"}, "", usageerror},
        {{"--from", "5.0"}, "", usageerror},
        {{"--from", " 5"}, "", usageerror},
        {{"--from", "+-5"}, "", usageerror},
        {{"--from", "-1"}, "", usageerror},
        {{"--from", "99999999999999999999999"}, "", usageerror},
        {{"--min-length", "-9223372036854775808"}, "min_length", 1},
        {{"--min-length", "9223372036854775807"}, "min_length", 41},
        {{"--min-length", "9223372036854775808"}, "", usageerror},
        {{"--minclip", "-32769", "--maxclip", "32768"}, "maxclip", 32768},
        {{"--minclip", "-32770"}, "", usageerror},
        {{"--maxclip", "32769"}, "", usageerror},
        {{"--minclip", "2147483647", "--maxclip", "-2147483648"}, "", usageerror},
        {{"--minclip", "-50000", "--maxclip", "-40000"}, "", usageerror},
        {{"--threads", "0"}, "", usageerror},
        {{"--threads", "99999999999"}, "maxclip", 30000},  // held to the cores
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"clipping", "--json", dir.file("a.wav")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runcli(args);
        const std::string what = c.args[0] + " " + c.args[1];
        if (c.value.is_null()) {
            EXPECT_EQ(run.exitcode, 2) << what;
            EXPECT_TRUE(run.out.empty()) << what;
            const std::string first = run.err.substr(0, run.err.find('\n'));
            EXPECT_EQ(first.rfind(c.args[0] + ": ", 0), 0u) << what << ": " << run.err;
            EXPECT_LT(first.size(), 160u) << what << ": " << run.err;
            continue;
        }
        ASSERT_LT(run.exitcode, 2) << what << ": " << run.err;
        EXPECT_EQ(json::parse(run.lines().at(0))[c.field], c.value) << what;
    }
}

// Inside -32769..32768 every level finds what a plain frame-by-frame test finds: a level
// beyond the sample range on its own side never, one at or beyond the other end every frame.
TEST(CliClipping, shouldFindWhatAPlainFrameTestFindsForEveryLevelOfTheRange) {
    TempDir dir;
    std::vector<wavgen::TStereoFrame> frames(50, {-5, 5});
    wavgen::writecdwav(dir.file("plain.wav"), frames);
    frames[20] = {-32768, 0};
    frames[30] = {0, 32767};
    wavgen::writecdwav(dir.file("ends.wav"), frames);
    const std::vector<std::tuple<const char*, const char*, const char*, json>> cases{
        {"plain.wav", "-32769", "-32769", 0}, {"plain.wav", "32768", "32768", 0},   {"plain.wav", "-32769", "-32768", 0},
        {"plain.wav", "32767", "32768", 0},   {"plain.wav", "-5", "32768", 0},      {"plain.wav", "-32769", "5", 0},
        {"plain.wav", "-6", "6", nullptr},    {"ends.wav", "-32769", "32768", nullptr}, {"ends.wav", "-32768", "32768", 20},
        {"ends.wav", "-32769", "32767", 30},  {"ends.wav", "-6", "6", 20},          {"ends.wav", "-32769", "-32769", 0},
    };
    for (const auto& [file, minclip, maxclip, frame] : cases) {
        const auto run = runcli({"clipping", "--json", "--min-length", "1", "--minclip", minclip, "--maxclip", maxclip,
                                 dir.file(file)});
        ASSERT_LT(run.exitcode, 2) << run.err;
        EXPECT_EQ(json::parse(run.lines().at(0))["frame"], frame) << file << " " << minclip << " " << maxclip;
    }
}

// Dense clipping: every other frame begins a run. The first 100,000 finds are listed and all
// are counted.
TEST(CliClipping, shouldListTheFirstHundredThousandRunsAndCountThemAll) {
    TempDir dir;
    std::vector<wavgen::TStereoFrame> frames(250000);
    for (std::size_t k = 0; k < frames.size(); ++k) frames[k] = k % 2 == 0 ? wavgen::TStereoFrame{30000, 0} : wavgen::TStereoFrame{1, 1};
    wavgen::writecdwav(dir.file("a.wav"), frames);
    const auto run = runcli({"clipping", "--json", "--all", "--min-length", "1", dir.file("a.wav")});
    EXPECT_EQ(run.exitcode, 1);
    const json j = json::parse(run.lines().at(0));
    EXPECT_EQ(j["maxclip"], 30000);
    ASSERT_EQ(j["runs"].size(), 100000u);
    EXPECT_EQ(j["runs"][0], 0);
    EXPECT_EQ(j["runs"][99999], 199998);
    EXPECT_EQ(j["runs_total"], 125000);
    EXPECT_FALSE(j.contains("file_ended_early"));

    const auto text = runcli({"clipping", "--all", "--min-length", "1", dir.file("a.wav")});
    EXPECT_NE(text.out.find("clipped runs:   125000 (the first 100000 listed)\n"), std::string::npos);
    // Without --all there is neither list nor count.
    EXPECT_FALSE(json::parse(runcli({"clipping", "--json", dir.file("a.wav")}).out).contains("runs_total"));
}

}  // namespace
