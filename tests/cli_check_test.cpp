#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "tests/support/runcli.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using nlohmann::json;

namespace {

using Frames = std::vector<wavgen::TStereoFrame>;

Frames music(std::uint32_t seed, double loudness, int clipat, ondulo::FrameIndex frames = 44100 * 3) {
    wavgen::MusicOptions o;
    o.frames = frames;
    o.seed = seed;
    o.loudness = loudness;
    o.clipat = clipat;
    o.leadinsilence = 2000;
    return wavgen::music(o);
}

// A short album with the cases a rip checker meets: clipped at full scale, clipped below
// full scale and dithered afterwards, normalised to full scale without clipping, quiet,
// refused, and unreadable.
struct Album {
    TempDir dir;
    std::vector<std::string> names{"01 full scale.wav", "02 dithered.wav", "03 normalised.wav", "04 quiet.wav",
                                   "05 mono.wav", "06 broken.wav"};
    Album() {
        std::filesystem::create_directory(dir.path() / "rip");
        wavgen::writecdwav(file(0), music(1, 1.5, 32767));
        Frames dithered = music(2, 1.4, 29000);
        std::mt19937 rng(3);
        for (auto& f : dithered) {
            if (std::abs(f.left) >= 29000) f.left = static_cast<ondulo::SampleValue>(f.left + static_cast<int>(rng() % 3) - 1);
        }
        wavgen::writecdwav(file(1), dithered);
        Frames normalised = music(4, 0.5, 0);
        normalised[50000] = {32767, -32768};
        wavgen::writecdwav(file(2), normalised);
        wavgen::writecdwav(file(3), music(5, 0.1, 0));
        ondulo::TWavHeader mono = ondulo::TWavHeader::cdaudio(4000);
        mono.channels = 1;
        wavgen::writewav(file(4), mono, Frames(1000, {1, 1}));
        // Unreadable: a link to nothing (root reads a file whatever its permissions).
        std::filesystem::create_symlink(dir.path() / "nothing.wav", file(5));
    }
    std::string folder() const { return (dir.path() / "rip").string(); }
    std::string file(std::size_t i) const { return (dir.path() / "rip" / names[i]).string(); }
};

std::vector<json> jsonlines(const CliRun& run) {
    std::vector<json> out;
    for (const auto& l : run.lines()) out.push_back(json::parse(l));
    return out;
}

TEST(CliCheck, shouldGiveEveryTrackTheFiguresOfHistogramAndClippingRunOneByOne) {
    const Album album;
    const auto run = runcli({"check", "--json", album.folder()});
    EXPECT_EQ(run.exitcode, 2) << "an unreadable track wins";
    const auto records = jsonlines(run);
    ASSERT_EQ(records.size(), album.names.size() + 1) << run.out;
    const std::vector<std::string> verdicts{"clipped", "clipped", "ok", "ok", "refused", "error"};
    for (std::size_t i = 0; i < album.names.size(); ++i) {
        const json& r = records[i];
        EXPECT_EQ(r["file"], album.file(i)) << "sorted by name";
        EXPECT_EQ(r["verdict"], verdicts[i]) << album.names[i];
        if (verdicts[i] == "refused") {
            EXPECT_EQ(r["reasons"], json::array({"Not stereo"}));
        }
        if (verdicts[i] == "error") {
            EXPECT_TRUE(r.contains("error"));
        }
        if (r["accepted"] != true) continue;

        const json h = json::parse(runcli({"histogram", "--json", "--levels", album.file(i)}).lines().at(0));
        EXPECT_EQ(r["minclip"], h["minclip"]);
        EXPECT_EQ(r["maxclip"], h["maxclip"]);
        std::int64_t clippedl = 0, clippedr = 0, peakl = 0, peakr = 0;
        for (const auto& row : h["levels"]) {
            const int level = row[0];
            const std::int64_t l = row[1], rr = row[2];
            if (level >= h["maxclip"].get<int>() || level <= h["minclip"].get<int>()) {
                clippedl += l;
                clippedr += rr;
            }
            if (l > 0) peakl = std::max<std::int64_t>(peakl, std::abs(level));
            if (rr > 0) peakr = std::max<std::int64_t>(peakr, std::abs(level));
        }
        EXPECT_EQ(r["clipped_samples"], json::array({clippedl, clippedr})) << album.names[i];
        EXPECT_EQ(r["peak"], json::array({peakl, peakr})) << album.names[i];

        const json c = json::parse(runcli({"clipping", "--json", "--all", album.file(i)}).lines().at(0));
        EXPECT_EQ(r["clip_runs"], c["runs"].size()) << album.names[i];
        if (c["found"] == true) {
            EXPECT_EQ(r["first_clip"]["frame"], c["frame"]);
        } else {
            EXPECT_TRUE(r["first_clip"].is_null());
        }
    }
    EXPECT_EQ(records[2]["peak"], json::array({32767, 32768})) << "full scale, yet not clipped";
    EXPECT_GT(records[0]["longest_run"].get<int>(), 1);
    const json& summary = records.back();
    EXPECT_EQ(summary["summary"], true);
    EXPECT_EQ(summary["tracks"], 6);
    EXPECT_EQ(summary["ok"], 2);
    EXPECT_EQ(summary["clipped"], 2);
    EXPECT_EQ(summary["refused"], 1);
    EXPECT_EQ(summary["error"], 1);
}

TEST(CliCheck, shouldGiveTheSameRecordsInTheSameOrderWhateverTheJobs) {
    const Album album;
    const auto one = runcli({"check", "--json", "-j", "1", album.folder()});
    const auto three = runcli({"check", "--json", "-j", "3", album.folder()});
    const auto a = jsonlines(one), b = jsonlines(three);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i + 1 < a.size(); ++i) EXPECT_EQ(a[i], b[i]);
    EXPECT_EQ(one.exitcode, three.exitcode);
}

TEST(CliCheck, shouldSayTheSameInTheTableAndTheCsvAsInJson) {
    const Album album;
    const auto records = jsonlines(runcli({"check", "--json", album.folder()}));
    const auto csv = runcli({"check", "--csv", album.folder()});
    const auto rows = csv.lines();
    ASSERT_EQ(rows.size(), album.names.size() + 1) << "a header row, then a row per track, no summary";
    EXPECT_EQ(rows[0].rfind("file,verdict,", 0), 0u) << rows[0];
    for (std::size_t i = 0; i < album.names.size(); ++i) {
        std::istringstream fields(rows[i + 1]);
        std::string file, verdict;
        std::getline(fields, file, ',');
        std::getline(fields, verdict, ',');
        EXPECT_EQ(file, album.file(i));
        EXPECT_EQ(verdict, records[i]["verdict"]);
    }

    const auto text = runcli({"check", album.folder()});
    const auto lines = text.lines();
    ASSERT_EQ(lines.size(), album.names.size() + 5)
        << "a header, a row per track, the summary, the album's DR and two legend lines\n" << text.out;
    for (const auto& l : lines) EXPECT_LE(l.size(), 100u) << l;
    EXPECT_NE(lines[1].find("CLIPPED"), std::string::npos) << lines[1];
    EXPECT_NE(lines[3].find(" ok"), std::string::npos) << lines[3];
    EXPECT_NE(lines[5].find("REFUSED"), std::string::npos) << lines[5];
    EXPECT_NE(lines[6].find("ERROR"), std::string::npos) << lines[6];
    EXPECT_NE(lines[7].find("6 tracks"), std::string::npos) << lines[7];
    // The tracks are too short for a DR: "-", and the legend says why.
    EXPECT_NE(lines[1].find("    - CLIPPED"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[8], "album DR-: no track has a figure");
    EXPECT_NE(lines[9].find("runs: clipped runs of at least 3 frames"), std::string::npos) << lines[9];
    EXPECT_EQ(lines[10], "DR: dynamic range in dB, the mean of both channels'; - none: shorter than two 3-second blocks");
    EXPECT_NE(text.err.find("06 broken.wav"), std::string::npos) << "the unreadable track is named on stderr";
}

TEST(CliCheck, shouldExitWithZeroOnlyWhenEveryTrackIsOk) {
    const Album album;
    EXPECT_EQ(runcli({"check", album.file(2), album.file(3)}).exitcode, 0);
    EXPECT_EQ(runcli({"check", album.file(2), album.file(0)}).exitcode, 1);
    EXPECT_EQ(runcli({"check", album.file(4)}).exitcode, 1);
    EXPECT_EQ(runcli({"check", album.file(5), album.file(2)}).exitcode, 2);
    EXPECT_EQ(runcli({"check", "--json", "--csv", album.file(2)}).exitcode, 2) << "one format at a time";
    // Number options are whole decimal numbers in their range, or a usage error that names them.
    for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
             {"--min-length", "0x5"}, {"--min-length", "9223372036854775808"}, {"-j", "0"}, {"-j", "257"}, {"-j", "1e1"}}) {
        const auto run = runcli({"check", option, value, album.file(2)});
        EXPECT_EQ(run.exitcode, 2) << option << ' ' << value;
        EXPECT_TRUE(run.out.empty()) << option << ' ' << value;
        EXPECT_NE(run.err.find(value + " is not a whole decimal number from "), std::string::npos) << run.err;
    }
    EXPECT_EQ(runcli({"check", "-j", "+1", "--min-length", "-5", album.file(2)}).exitcode, 0);
}

TEST(CliCheck, shouldDescendIntoSubFoldersOnlyWithRecursive) {
    const Album album;
    std::filesystem::create_directory(album.dir.path() / "rip" / "cd2");
    wavgen::writecdwav((album.dir.path() / "rip" / "cd2" / "01.wav").string(), music(9, 0.2, 0, 1000));
    wavgen::writebytes((album.dir.path() / "rip" / "notes.txt").string(), {'h', 'i'});
    EXPECT_EQ(jsonlines(runcli({"check", "--json", album.folder()})).size(), 7u);
    EXPECT_EQ(jsonlines(runcli({"check", "--json", "-r", album.folder()})).size(), 8u);
}

}  // namespace

namespace {

// Two rips of three tracks: the same audio; a read offset of 6 frames; a track cut by a
// sector (588 frames) at its end; and, in the second rip, a damaged stretch of 300 frames.
struct TwoRips {
    TempDir dir;
    std::string first() const { return (dir.path() / "a").string(); }
    std::string second() const { return (dir.path() / "b").string(); }
    TwoRips() {
        std::filesystem::create_directory(dir.path() / "a");
        std::filesystem::create_directory(dir.path() / "b");
        const Frames one = music(11, 0.3, 0), two = music(12, 0.3, 0), three = music(13, 0.3, 0),
                     four = music(14, 0.3, 0);
        wavgen::writecdwav(first() + "/1.wav", one);
        wavgen::writecdwav(second() + "/1.wav", one);
        wavgen::writecdwav(first() + "/2.wav", two);
        Frames shifted(6, wavgen::TStereoFrame{123, -77});  // the edge of the track before
        shifted.insert(shifted.end(), two.begin(), two.end() - 6);
        wavgen::writecdwav(second() + "/2.wav", shifted);
        wavgen::writecdwav(first() + "/3.wav", three);
        wavgen::writecdwav(second() + "/3.wav", Frames(three.begin(), three.end() - 588));
        wavgen::writecdwav(first() + "/4.wav", four);
        Frames damaged = four;
        for (std::size_t k = 60000; k < 60300; ++k) damaged[k].left = static_cast<ondulo::SampleValue>(damaged[k].left / 2 + 200);
        wavgen::writecdwav(second() + "/4.wav", damaged);
    }
};

TEST(CliCheck, shouldCompareEveryTrackWithItsSecondRipAsCompareWithFindOffsetDoes) {
    const TwoRips rips;
    const auto run = runcli({"check", "--json", rips.first(), "--against", rips.second()});
    EXPECT_EQ(run.exitcode, 1);
    const auto records = jsonlines(run);
    ASSERT_EQ(records.size(), 5u) << run.out;
    // The rip read 6 frames late holds sound of the track before it, and lacks its last 6
    // frames: lined up, no frame differs, and each file has only the 6 frames the offset
    // explains that the other lacks.
    const std::vector<std::string> verdicts{"ok", "offset", "differs", "differs"};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string name = std::to_string(i + 1) + ".wav";
        EXPECT_EQ(records[i]["verdict"], verdicts[i]) << name;
        EXPECT_EQ(records[i]["against"], rips.second() + "/" + name);
        const auto one = runcli({"compare", "--json", "--all", "--find-offset", rips.first() + "/" + name,
                                 rips.second() + "/" + name});
        EXPECT_EQ(records[i]["compare"], json::parse(one.lines().at(0))) << name;
    }
    EXPECT_EQ(records[1]["compare"]["offset_search"]["offset"], 6);
    EXPECT_EQ(records[1]["compare"]["differing_frames"], 0);
    EXPECT_EQ(records[1]["compare"]["nonsilent_only_in"], json::array({6, 6}));
    EXPECT_EQ(records[2]["compare"]["frames_only_in"][0], 588);
    EXPECT_EQ(records[3]["compare"]["differing_frames"], 300);
    EXPECT_EQ(records[4]["differs"], 2);
    EXPECT_EQ(records[4]["offset"], 1);

    const auto text = runcli({"check", rips.first(), "--against", rips.second()}).lines();
    ASSERT_EQ(text.size(), 11u) << "with a note under the offset row, the album's DR and three legend lines";
    for (const auto& l : text) EXPECT_LE(l.size(), 100u) << l;
    EXPECT_NE(text[2].find("+6"), std::string::npos) << text[2];
    EXPECT_NE(text[2].find("OFFSET"), std::string::npos) << text[2];
    EXPECT_EQ(text[3], "    same audio at +6; 6 frames only in each");
    EXPECT_NE(text[4].find("ends"), std::string::npos) << text[4];
    EXPECT_NE(text[5].find("DIFFERS"), std::string::npos) << text[5];
}

TEST(CliCheck, shouldPairInSortedOrderOnlyWhenBothRipsHoldAsManyTracks) {
    const TwoRips rips;
    const TempDir other;
    wavgen::writecdwav(other.file("x.wav"), music(11, 0.3, 0));
    wavgen::writecdwav(other.file("y.wav"), music(12, 0.3, 0));
    // No name or number in common, as many tracks: in order.
    const auto inorder = runcli({"check", "--json", rips.first() + "/1.wav", rips.first() + "/2.wav", "--against",
                                 other.file("x.wav"), other.file("y.wav")});
    auto records = jsonlines(inorder);
    ASSERT_EQ(records.size(), 3u) << inorder.out;
    EXPECT_EQ(records[0]["against"], other.file("x.wav"));
    EXPECT_EQ(records[0]["verdict"], "ok");
    EXPECT_EQ(records[1]["against"], other.file("y.wav"));
    EXPECT_EQ(records[2]["paired_by"], "order");

    // A track more on one side: nothing is paired, and every track says it lacks a partner.
    const auto uneven = runcli({"check", "--json", rips.first() + "/1.wav", rips.first() + "/2.wav", "--against",
                                other.file("x.wav")});
    EXPECT_EQ(uneven.exitcode, 1);
    records = jsonlines(uneven);
    ASSERT_EQ(records.size(), 4u) << uneven.out;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i]["verdict"], "unpaired") << records[i];
        EXPECT_FALSE(records[i].contains("against"));
        EXPECT_TRUE(records[i]["lacking"].is_string());
    }
    EXPECT_EQ(records[2]["file"], other.file("x.wav"));
    EXPECT_EQ(records[2]["second_rip"], true);
    EXPECT_EQ(records[3]["unpaired"], 3);
    EXPECT_TRUE(records[3]["paired_by"].is_null());
}

}  // namespace

namespace {

// One album with what a rip checker must not call "ok", and a second rip: a WAV paired with
// the FLAC of the same name, a WAV and a FLAC cut short, a pair at a read offset, a track on
// each side without a partner, and in a sub-folder a file that cannot be read, a dangling
// link, a FIFO, a resource-fork file and two names that differ only by a backslash written
// out and a newline.
struct HardAlbum {
    TempDir dir;
    std::string a() const { return (dir.path() / "a").string(); }
    std::string b() const { return (dir.path() / "b").string(); }
    std::string inA(const std::string& name) const { return a() + "/" + name; }
    std::string inB(const std::string& name) const { return b() + "/" + name; }
    const std::string literal = "cd2/lit\\x0a.wav", newline = "cd2/lit\n.wav";
    HardAlbum() {
        std::filesystem::create_directories(dir.path() / "a" / "cd2");
        std::filesystem::create_directory(dir.path() / "b");
        const Frames one = music(21, 0.3, 0), two = music(22, 0.3, 0), three = music(23, 0.3, 0),
                     four = music(24, 0.3, 0), five = music(25, 0.3, 0, 20000);
        wavgen::writecdwav(inA("Band - Album - 01 Intro.wav"), one);
        wavgen::writeflac(inB("Band - Album - 01 Intro.flac"), one);
        // The header declares all of `two`; the file holds its first 100,000 frames.
        wavgen::writecdwav(inA("Band - Album - 02 Cut.wav"), two);
        std::filesystem::resize_file(inA("Band - Album - 02 Cut.wav"), 44 + 4 * 100000);
        wavgen::writecdwav(inB("Band - Album - 02 Cut.wav"), two);
        wavgen::writeflac(inA("Band - Album - 03 Cut.flac"), three);
        std::filesystem::resize_file(inA("Band - Album - 03 Cut.flac"), std::filesystem::file_size(inA("Band - Album - 03 Cut.flac")) / 2);
        wavgen::writecdwav(inB("Band - Album - 03 Cut.wav"), three);
        wavgen::writecdwav(inA("Band - Album - 04 Offset.wav"), four);
        Frames shifted(6, wavgen::TStereoFrame{321, -99});
        shifted.insert(shifted.end(), four.begin(), four.end() - 6);
        wavgen::writecdwav(inB("Band - Album - 04 Offset.wav"), shifted);
        wavgen::writecdwav(inA("Band - Album - 05 Lonely.wav"), five);
        wavgen::writecdwav(inB("Band - Album - 06 Extra.wav"), five);
        wavgen::writecdwav(inA("._Band - Album - 01 Intro.wav"), five);
        wavgen::writebytes(inA("cd2/broken.wav"), {'R', 'I', 'F', 'F', 0, 0});
        std::filesystem::create_symlink(inA("cd2/nothing.wav"), inA("cd2/gone.wav"));
        ::mkfifo(inA("cd2/pipe.wav").c_str(), 0600);
        wavgen::writecdwav(inA(literal), five);
        wavgen::writecdwav(inA(newline), five);
    }
};

TEST(CliCheck, shouldCallOkOnlyWhatItReadWholeAndComparedAndSayTheSameInEveryFormat) {
    const HardAlbum album;
    const auto run = runcli({"check", "--json", "-r", album.a(), "--against", album.b()});
    EXPECT_EQ(run.exitcode, 2) << "the tracks that cannot be read win";
    const auto records = jsonlines(run);
    const std::vector<std::pair<std::string, std::string>> expected{
        {album.inA("Band - Album - 01 Intro.wav"), "ok"},
        {album.inA("Band - Album - 02 Cut.wav"), "short"},
        {album.inA("Band - Album - 03 Cut.flac"), "short"},
        {album.inA("Band - Album - 04 Offset.wav"), "offset"},
        {album.inA("Band - Album - 05 Lonely.wav"), "unpaired"},
        {album.inA("cd2/broken.wav"), "refused"},  // too short for a header
        {album.inA("cd2/gone.wav"), "error"},
        {album.inA(album.newline), "unpaired"},  // sorted by bytes: a newline before a backslash
        {album.inA(album.literal), "unpaired"},
        {album.inA("cd2/pipe.wav"), "error"},
        {album.inB("Band - Album - 06 Extra.wav"), "unpaired"},
    };
    ASSERT_EQ(records.size(), expected.size() + 1) << run.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(records[i]["file"], expected[i].first) << i;
        EXPECT_EQ(records[i]["verdict"], expected[i].second) << records[i];
    }
    EXPECT_EQ(records[0]["against"], album.inB("Band - Album - 01 Intro.flac")) << "a WAV pairs with the FLAC of its name";
    EXPECT_EQ(records[1]["frames"], 100000) << "the frames present";
    EXPECT_EQ(records[1]["frames_declared"], 44100 * 3);
    EXPECT_EQ(records[1]["file_ended_early"], false);
    EXPECT_LT(records[2]["frames"].get<std::int64_t>(), records[2]["frames_declared"].get<std::int64_t>());
    EXPECT_EQ(records[3]["compare"]["offset_search"]["offset"], 6);
    EXPECT_NE(records[6]["error"].get<std::string>().find("dangling"), std::string::npos) << records[6];
    EXPECT_NE(records[9]["error"].get<std::string>().find("not a regular file"), std::string::npos) << records[9];
    EXPECT_EQ(records[10]["second_rip"], true);
    const json& summary = records.back();
    EXPECT_EQ(summary["tracks"], expected.size());
    EXPECT_EQ(summary["ok"], 1);
    EXPECT_EQ(summary["short"], 2);
    EXPECT_EQ(summary["offset"], 1);
    EXPECT_EQ(summary["unpaired"], 4);
    EXPECT_EQ(summary["error"], 2);
    EXPECT_EQ(summary["refused"], 1);
    EXPECT_EQ(records[5]["reasons"], json::array({"The file holds only 6 bytes, fewer than the 44 of a WAV header"}));
    EXPECT_EQ(summary["paired_by"], "name");
    EXPECT_NE(run.err.find("._Band - Album - 01 Intro.wav: skipped"), std::string::npos) << run.err;

    // The CSV: the same verdicts, names that stay apart, no clip level as an empty cell.
    const auto csv = runcli({"check", "--csv", "-r", album.a(), "--against", album.b()});
    EXPECT_EQ(csv.exitcode, run.exitcode);
    const auto rows = csv.lines();
    ASSERT_EQ(rows.size(), expected.size() + 1) << csv.out;
    std::vector<std::string> header;
    {
        std::istringstream cells(rows[0]);
        for (std::string c; std::getline(cells, c, ',');) header.push_back(c);
    }
    const auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    ASSERT_LT(column("peak_dbfs"), header.size());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::vector<std::string> cells;
        std::istringstream line(rows[i + 1]);
        for (std::string c; std::getline(line, c, ',');) cells.push_back(c);
        cells.resize(header.size());
        names.push_back(cells[0]);
        EXPECT_EQ(cells[1], expected[i].second) << rows[i + 1];
        if (expected[i].second != "error") {
            EXPECT_EQ(cells[column("minclip")], "") << rows[i + 1];
            EXPECT_EQ(cells[column("peak_dbfs")].empty(), false) << rows[i + 1];
        }
    }
    EXPECT_EQ(names[7], album.inA("cd2/lit\\x0a.wav"));
    EXPECT_EQ(names[8], album.inA("cd2/lit\\\\x0a.wav"));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());

    // The table: a row per track (and a note under those that need a word), the same verdicts.
    const auto table = runcli({"check", "-r", album.a(), "--against", album.b()});
    EXPECT_EQ(table.exitcode, run.exitcode);
    const auto lines = table.lines();
    std::size_t row = 0;
    for (std::size_t l = 1; l < lines.size() && row < expected.size(); ++l) {
        if (lines[l].rfind("    ", 0) == 0) continue;  // a note
        std::string verdict = expected[row].second;
        std::transform(verdict.begin(), verdict.end(), verdict.begin(), [](unsigned char c) { return std::toupper(c); });
        EXPECT_NE(lines[l].find(verdict == "OK" ? " ok" : verdict), std::string::npos) << lines[l];
        ++row;
    }
    EXPECT_EQ(row, expected.size()) << table.out;
    EXPECT_NE(table.out.find("same audio at +6; 6 frames only in each"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("100,000 of 132,300 declared frames present"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("lit\\\\x0a.wav"), std::string::npos) << table.out;

    // Without -r the names share their start, shown once above the table.
    const auto flat = runcli({"check", album.a()}).lines();
    ASSERT_FALSE(flat.empty());
    EXPECT_EQ(flat[0], "every track name starts with: Band - Album - ");
    EXPECT_EQ(flat[2].rfind("01 Intro.wav ", 0), 0u) << flat[2];
}

TEST(CliCheck, shouldWriteANameThatIsNotUtf8WithTheReplacementSignInCsvAndAsBytesInTheTable) {
    const TempDir dir;
    wavgen::writecdwav(dir.file("\xff.wav"), music(31, 0.3, 0, 1000));
    const auto csv = runcli({"check", "--csv", dir.path().string()}).lines();
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[1].rfind(dir.file("\xEF\xBF\xBD.wav") + ",ok,", 0), 0u) << csv[1];
    const auto table = runcli({"check", dir.path().string()}).lines();
    ASSERT_GE(table.size(), 2u);
    EXPECT_EQ(table[1].rfind("\\xff.wav ", 0), 0u) << table[1];
}

}  // namespace

namespace {

// A channel's DR by the plain definition: whole 3-second blocks, the second-largest block
// peak over the root mean square of the loudest 20 % of the blocks' RMS, RMS = sqrt(2 mean x^2).
double plaindr(const Frames& frames, int channel) {
    const std::size_t block = 132300, blocks = frames.size() / block;
    std::vector<double> rms, peaks;
    for (std::size_t b = 0; b < blocks; ++b) {
        double squares = 0, peak = 0;
        for (std::size_t k = b * block; k < (b + 1) * block; ++k) {
            const double x = channel == 0 ? frames[k].left : frames[k].right;
            squares += x * x;
            peak = std::max(peak, std::abs(x));
        }
        rms.push_back(std::sqrt(2 * squares / block));
        peaks.push_back(peak);
    }
    std::sort(rms.rbegin(), rms.rend());
    std::sort(peaks.rbegin(), peaks.rend());
    const std::size_t top = std::max<std::size_t>(1, blocks / 5);
    double sum = 0;
    for (std::size_t i = 0; i < top; ++i) sum += rms[i] * rms[i];
    return 20 * std::log10(peaks[1] / std::sqrt(sum / static_cast<double>(top)));
}

double onedecimal(double x) { return std::round(x * 10) / 10; }

}  // namespace

TEST(CliCheck, shouldGiveEachTrackItsDrAndTheAlbumTheMeanOfTheFiguresShownInEveryFormat) {
    TempDir dir;
    const std::string a = (dir.path() / "a").string(), b = (dir.path() / "b").string();
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    const Frames loud = music(21, 0.9, 0, 44100 * 31), quiet = music(22, 0.2, 0, 44100 * 16);
    wavgen::writecdwav(a + "/1 loud.wav", loud);
    wavgen::writecdwav(a + "/2 quiet.wav", quiet);
    wavgen::writecdwav(a + "/3 short.wav", music(23, 0.5, 0, 44100 * 4));
    wavgen::writecdwav(a + "/4 silent.wav", Frames(44100 * 7, wavgen::TStereoFrame{0, 0}));
    const double dr[2][2] = {{plaindr(loud, 0), plaindr(loud, 1)}, {plaindr(quiet, 0), plaindr(quiet, 1)}};
    const double track[2] = {(dr[0][0] + dr[0][1]) / 2, (dr[1][0] + dr[1][1]) / 2};
    const double album = (std::round(track[0]) + std::round(track[1])) / 2;

    const auto records = jsonlines(runcli({"check", "--json", a}));
    ASSERT_EQ(records.size(), 5u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(records[i]["dr"]["track"].get<double>(), onedecimal(track[i])) << i;
        EXPECT_DOUBLE_EQ(records[i]["dr"]["left"].get<double>(), onedecimal(dr[i][0])) << i;
        EXPECT_DOUBLE_EQ(records[i]["dr"]["right"].get<double>(), onedecimal(dr[i][1])) << i;
        EXPECT_FALSE(records[i].contains("dr_note"));
    }
    EXPECT_TRUE(records[2]["dr"].is_null());
    EXPECT_EQ(records[2]["dr_note"], "shorter than two 3-second blocks");
    EXPECT_TRUE(records[3]["dr"].is_null());
    EXPECT_EQ(records[3]["dr_note"], "silent");
    EXPECT_DOUBLE_EQ(records[4]["dr"].get<double>(), onedecimal(album));
    EXPECT_EQ(records[4]["dr_tracks"], 2);

    // The same figures riding on a comparison with a rip read 6 frames late.
    Frames later(6, wavgen::TStereoFrame{0, 0});
    later.insert(later.end(), loud.begin(), loud.end() - 6);
    wavgen::writecdwav(b + "/1 loud.wav", later);
    const auto paired = jsonlines(runcli({"check", "--json", a + "/1 loud.wav", "--against", b + "/1 loud.wav"}));
    ASSERT_EQ(paired.size(), 2u);
    EXPECT_EQ(paired[0]["compare"]["offset_search"]["offset"], 6);
    EXPECT_EQ(paired[0]["dr"], records[0]["dr"]);

    // CSV: three columns after the error, one decimal, empty where there is no figure; the
    // four checksums (",XXXXXXXX" each) come after them.
    const auto rows = runcli({"check", "--csv", a}).lines();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_NE(rows[0].find(",note,error,dr,dr_left,dr_right,crc32,"), std::string::npos) << rows[0];
    const auto beforesums = [](const std::string& row) { return row.substr(0, row.size() - 4 * 9); };
    char cells[64];
    std::snprintf(cells, sizeof cells, ",%.1f,%.1f,%.1f", onedecimal(track[0]), onedecimal(dr[0][0]), onedecimal(dr[0][1]));
    const std::string one = beforesums(rows[1]), three = beforesums(rows[3]);
    EXPECT_EQ(one.substr(one.size() - std::string(cells).size()), cells) << rows[1];
    EXPECT_EQ(three.substr(three.size() - 3), ",,,") << rows[3];

    // The table: a DR column, the album's figure under the summary, and why a DR is "-".
    const auto text = runcli({"check", a}).lines();
    ASSERT_EQ(text.size(), 9u);
    EXPECT_NE(text[0].find("   DR verdict"), std::string::npos) << text[0];
    EXPECT_NE(text[1].find(" DR" + std::to_string(std::lround(track[0])) + " "), std::string::npos) << text[1];
    EXPECT_NE(text[3].find("    - ok"), std::string::npos) << text[3];
    EXPECT_NE(text[4].find("    - ok"), std::string::npos) << text[4];
    EXPECT_EQ(text[6], "album DR" + std::to_string(std::lround(album)) + ": the mean of the DR of 2 tracks");
    EXPECT_EQ(text[8], "DR: dynamic range in dB, the mean of both channels'; - none: shorter than two 3-second "
                       "blocks, silent");

    // histogram --json: the same sample peak (from its counts) and the same DR (on its threads).
    const json h = json::parse(runcli({"histogram", "--json", a + "/1 loud.wav"}).lines().at(0));
    EXPECT_EQ(h["dr"], records[0]["dr"]);
    EXPECT_EQ(h["sample_peak"], records[0]["peak"]);
}
