#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/runcli.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using nlohmann::json;

namespace {

using Frames = std::vector<wavgen::TStereoFrame>;
constexpr ondulo::FrameIndex kSector = 588;

Frames music(std::uint32_t seed, ondulo::FrameIndex frames, int clipat) {
    wavgen::MusicOptions o;
    o.frames = frames;
    o.seed = seed;
    o.loudness = clipat > 0 ? 1.4 : 0.4;
    o.clipat = clipat;
    return wavgen::music(o);
}

void writetext(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<json> records(const CliRun& run) {
    std::vector<json> out;
    for (const auto& line : run.lines()) out.push_back(json::parse(line));
    return out;
}

// "mm:ss:ff" of a frame number on a sector's edge.
std::string msf(ondulo::FrameIndex frame) {
    const ondulo::FrameIndex sectors = frame / kSector;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(sectors / 75 / 60),
                  static_cast<long long>(sectors / 75 % 60), static_cast<long long>(sectors % 75));
    return buf;
}

// Three tracks as files of their own and as one image behind a hidden track, with a CUE sheet
// that cuts the image into the same three tracks.
struct CueAlbum {
    TempDir dir;
    std::vector<Frames> tracks;
    Frames hidden = music(9, 75 * kSector, 0);
    std::vector<ondulo::FrameIndex> starts;  // each track's frame 0 in the image

    CueAlbum() {
        tracks = {music(1, 400 * kSector, 0), music(2, 700 * kSector, 30000), music(3, 300 * kSector + 100, 0)};
        std::filesystem::create_directory(dir.path() / "files");
        const char* names[] = {"01 One.wav", "02 Two.wav", "03 Three.wav"};
        Frames image = hidden;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            wavgen::writecdwav((dir.path() / "files" / names[i]).string(), tracks[i]);
            starts.push_back(static_cast<ondulo::FrameIndex>(image.size()));
            image.insert(image.end(), tracks[i].begin(), tracks[i].end());
        }
        wavgen::writecdwav(dir.file("image.wav"), image);
        wavgen::writeflac(dir.file("image.flac"), image);
        for (const char* kind : {"wav", "flac"})
            writetext(dir.file(std::string("album-") + kind + ".cue"), sheet(std::string("image.") + kind));
    }

    std::string sheet(const std::string& image, const std::string& extra = "") const {
        std::string text = "PERFORMER \"Someone\"\nTITLE \"Album\"\nFILE \"" + image + "\" WAVE\n";
        const char* titles[] = {"One", "Two", "Three"};
        for (std::size_t i = 0; i < starts.size(); ++i) {
            text += "  TRACK 0" + std::to_string(i + 1) + " AUDIO\n    TITLE \"" + titles[i] + "\"\n";
            if (i == 1) text += "    FLAGS DCP PRE\n    INDEX 00 " + msf(starts[i] - 2 * kSector) + "\n";
            text += "    INDEX 01 " + msf(starts[i]) + "\n";
        }
        return text + extra;
    }
};

TEST(CliCue, shouldGiveEachTrackOfAnImageTheFiguresOfTheSameTrackAsAFile) {
    CueAlbum album;
    const CliRun files = runcli({"check", "--json", (album.dir.path() / "files").string()});
    const std::vector<json> expected = records(files);
    ASSERT_EQ(expected.size(), 4u);
    for (const char* kind : {"wav", "flac"}) {
        SCOPED_TRACE(kind);
        const std::string cue = album.dir.file(std::string("album-") + kind + ".cue");
        const CliRun run = runcli({"check", "--json", cue});
        EXPECT_EQ(run.exitcode, files.exitcode) << run.err;
        const std::vector<json> got = records(run);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            json same = got[i];
            // Where the track lies; every figure is the file's, the first and last track's
            // checksum rules included.
            EXPECT_EQ(same["file"], cue + "#0" + std::to_string(i + 1));
            EXPECT_EQ(same["cue"], cue);
            EXPECT_EQ(same["track"], i + 1);
            EXPECT_EQ(same["image"], album.dir.file(std::string("image.") + kind));
            EXPECT_EQ(same["start_frame"], album.starts[i]);
            EXPECT_EQ(same["pre_emphasis"], i == 1);
            EXPECT_EQ(same.contains("hidden_track_frames"), i == 0);
            if (i == 0) {
                EXPECT_EQ(same["hidden_track_frames"], 75 * kSector);
            }
            for (const char* key : {"file", "cue", "track", "title", "image", "start_frame", "pre_emphasis", "hidden_track_frames"})
                same.erase(key);
            json plain = expected[i];
            plain.erase("file");
            EXPECT_EQ(same, plain);
        }
        EXPECT_EQ(got[3], expected[3]) << "the summary";
        EXPECT_EQ(got[1]["verdict"], "clipped");
    }
    // The table names the tracks by number and title and says what lies outside them.
    const CliRun table = runcli({"check", album.dir.file("album-wav.cue")});
    EXPECT_NE(table.out.find("01 - One"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("02 - Two"), std::string::npos);
    EXPECT_NE(table.out.find("album-wav.cue: 0:01.0 (44,100 frames) of audio before track 1, a hidden track: not checked"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("pre-emphasis flagged (PRE) on track 2"), std::string::npos);
    const CliRun csv = runcli({"check", "--csv", album.dir.file("album-wav.cue")});
    ASSERT_EQ(csv.lines().size(), 4u);
    EXPECT_NE(csv.lines()[0].find(",cue,track,image,start_frame,pre_emphasis,hidden_track_frames"), std::string::npos);
    EXPECT_NE(csv.lines()[2].find(",2," + album.dir.file("image.wav") + "," + std::to_string(album.starts[1]) + ",true,"),
              std::string::npos)
        << csv.lines()[2];
}

TEST(CliCue, shouldPairTwoCueSheetsByTrackNumberAndACueSheetWithFilesByName) {
    CueAlbum album;
    // The second rip: the same image with one frame of track 2 changed.
    Frames image = album.hidden;
    for (const auto& t : album.tracks) image.insert(image.end(), t.begin(), t.end());
    const ondulo::FrameIndex changed = 1234;
    image[static_cast<std::size_t>(album.starts[1] + changed)].left ^= 1;
    std::filesystem::create_directory(album.dir.path() / "second");
    wavgen::writecdwav(album.dir.file("second/other.wav"), image);
    // Its sheet names the tracks otherwise: only the numbers pair them.
    std::string sheet = "FILE \"other.wav\" WAVE\n";
    for (std::size_t i = 0; i < 3; ++i)
        sheet += "  TRACK 0" + std::to_string(i + 1) + " AUDIO\n    INDEX 01 " + msf(album.starts[i]) + "\n";
    writetext(album.dir.file("second/other.cue"), sheet);

    const CliRun run = runcli({"check", "--json", album.dir.file("album-flac.cue"), "--against", album.dir.file("second/other.cue")});
    const std::vector<json> got = records(run);
    ASSERT_EQ(got.size(), 4u) << run.out;
    EXPECT_EQ(run.exitcode, 1);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i]["against"], album.dir.file("second/other.cue") + "#0" + std::to_string(i + 1));
        EXPECT_EQ(got[i]["verdict"], i == 1 ? "differs" : i == 0 ? "ok" : "ok");
    }
    EXPECT_EQ(got[1]["compare"]["frame"], changed);
    EXPECT_EQ(got[1]["compare"]["differing_frames"], 1);
    EXPECT_EQ(got[3]["paired_by"], "track number");

    // A sheet against the tracks as files: by name ("01 - One" and "01 One.wav" by number).
    const CliRun mixed = runcli({"check", "--json", album.dir.file("album-wav.cue"), "--against", (album.dir.path() / "files").string()});
    const std::vector<json> pairs = records(mixed);
    ASSERT_EQ(pairs.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pairs[i]["verdict"], i == 1 ? "clipped" : "ok") << i;
        EXPECT_EQ(pairs[i]["compare"]["same_audio"], true) << i;
    }
}

TEST(CliCue, shouldNameTheSheetsLineOfWhatIsWrongAndCheckEveryOtherTrack) {
    CueAlbum album;
    const std::string image = "image.wav";
    const ondulo::FrameIndex imageframes = album.starts[2] + 300 * kSector + 100;
    const ondulo::FrameIndex pastend = (imageframes / kSector + 1) * kSector;
    const ondulo::FrameIndex fiveseconds = 5 * 44100;  // 00:05:00
    // An image whose header declares every frame but whose file ends 5000 frames early.
    {
        Frames whole = album.hidden;
        for (const auto& t : album.tracks) whole.insert(whole.end(), t.begin(), t.end());
        whole.resize(whole.size() - 5000);
        wavgen::writewav(album.dir.file("cut.wav"), ondulo::TWavHeader::cdaudio(static_cast<std::uint32_t>(4 * imageframes)), whole);
    }
    struct Broken {
        const char* what;
        std::string sheet;
        std::vector<std::string> verdicts;  // of the sheet's rows, in order
        std::string error;                  // the error row's text starts with it
        std::optional<std::size_t> cut;     // the short row
        ondulo::FrameIndex present = 0, declared = 0;
    };
    const std::string two = "FILE \"" + image + "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n";
    const Broken cases[] = {
        {"a file that is missing", album.sheet(image, "FILE \"gone.wav\" WAVE\n  TRACK 04 AUDIO\n    INDEX 01 00:00:00\n"),
         {"ok", "clipped", "ok", "error"}, "line 15: the file \"gone.wav\" is missing", std::nullopt},
        {"times out of order", two + "    INDEX 01 00:05:00\n  TRACK 03 AUDIO\n    INDEX 01 00:04:00\n",
         {"error"}, "line 7: INDEX 01 at 00:04:00 is not after the index on line 5", std::nullopt},
        {"a track past the image's end", two + "    INDEX 01 00:05:00\n  TRACK 03 AUDIO\n    INDEX 01 " + msf(pastend) + "\n",
         {"ok", "short", "error"}, "line 7: INDEX 01 of track 3 lies at or past the end of \"image.wav\"", 1,
         imageframes - fiveseconds, pastend - fiveseconds},
        {"an image cut inside its last track", album.sheet("cut.wav"), {"ok", "clipped", "short"}, "", 2,
         imageframes - 5000 - album.starts[2], imageframes - album.starts[2]},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.what);
        writetext(album.dir.file("broken.cue"), c.sheet);
        // A plain file named after the sheet is checked whatever the sheet holds.
        const CliRun run = runcli({"check", "--json", album.dir.file("broken.cue"), album.dir.file("files/01 One.wav")});
        const std::vector<json> got = records(run);
        ASSERT_EQ(got.size(), c.verdicts.size() + 2) << run.out;
        for (std::size_t i = 0; i < c.verdicts.size(); ++i) {
            EXPECT_EQ(got[i]["verdict"], c.verdicts[i]) << i << got[i].dump();
            if (c.verdicts[i] == "error") {
                EXPECT_EQ(got[i]["error"].get<std::string>().rfind(c.error, 0), 0u) << got[i]["error"];
                EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
            }
        }
        if (c.cut) {
            EXPECT_EQ(got[*c.cut]["frames"], c.present);
            EXPECT_EQ(got[*c.cut]["frames_declared"], c.declared);
        }
        EXPECT_EQ(got[c.verdicts.size()]["verdict"], "ok") << "the file after the sheet";
        const bool error = std::find(c.verdicts.begin(), c.verdicts.end(), "error") != c.verdicts.end();
        EXPECT_EQ(run.exitcode, error ? 2 : 1);
    }
}

}  // namespace
