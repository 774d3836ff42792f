// check --loudness, --true-peak and --over: the figures of signals whose answer is known,
// libebur128 called directly as the oracle, and the same figures in JSON, CSV and the table.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/runcli.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using nlohmann::json;

namespace {

using Frames = std::vector<wavgen::TStereoFrame>;

constexpr ondulo::FrameIndex kRate = 44100;

// A 1 kHz sine in phase on both channels whose samples peak at `peakdbfs`.
Frames sine1k(ondulo::FrameIndex frames, double peakdbfs) {
    Frames f(static_cast<std::size_t>(frames));
    const double a = 32768.0 * std::pow(10.0, peakdbfs / 20.0);
    for (std::size_t k = 0; k < f.size(); ++k) {
        const auto s = static_cast<ondulo::SampleValue>(std::lround(a * std::sin(2 * M_PI * 1000.0 * static_cast<double>(k) / kRate)));
        f[k] = {s, s};
    }
    return f;
}

// A sine at a quarter of the sample rate with a 45 degree phase, samples +s, +s, -s, -s at
// `peakdbfs`: the wave between them reaches s x sqrt 2 (+3.01 dB). Faded in over 0.1 s, as a
// sudden start overshoots on reconstruction.
Frames tiltedsine(ondulo::FrameIndex frames, double peakdbfs) {
    const double s = std::round(32768 * std::pow(10.0, peakdbfs / 20));
    Frames f(static_cast<std::size_t>(frames));
    for (std::size_t k = 0; k < f.size(); ++k) {
        const double fade = std::min(1.0, static_cast<double>(k) / 4410);
        const auto v = static_cast<ondulo::SampleValue>((k % 4 < 2 ? s : -s) * fade);
        f[k] = {v, v};
    }
    return f;
}

Frames music(std::uint32_t seed, double loudness, ondulo::FrameIndex frames) {
    wavgen::MusicOptions o;
    o.frames = frames;
    o.seed = seed;
    o.loudness = loudness;
    return wavgen::music(o);
}

double db(double linear) { return 20 * std::log10(linear); }
double twodecimals(double x) { return std::round(x * 100) / 100; }

// libebur128 fed a whole track in one call.
struct Direct {
    ebur128_state* st;
    explicit Direct(const Frames& f)
        : st(ebur128_init(2, kRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK)) {
        ebur128_add_frames_short(st, reinterpret_cast<const short*>(f.data()), f.size());
    }
    ~Direct() { ebur128_destroy(&st); }
    Direct(const Direct&) = delete;
    Direct& operator=(const Direct&) = delete;
    double integrated() const {
        double v = 0;
        ebur128_loudness_global(st, &v);
        return v;
    }
    double truepeak(unsigned ch) const {
        double v = 0;
        ebur128_true_peak(st, ch, &v);
        return v;
    }
    double samplepeak(unsigned ch) const {
        double v = 0;
        ebur128_sample_peak(st, ch, &v);
        return v;
    }
};

std::vector<json> jsonlines(const CliRun& run) {
    std::vector<json> out;
    for (const auto& l : run.lines()) out.push_back(json::parse(l));
    return out;
}

// CSV rows by column name (RFC 4180 quoting; no line breaks in these files' cells).
std::vector<std::map<std::string, std::string>> csvrows(const CliRun& run) {
    const auto split = [](const std::string& line) {
        std::vector<std::string> cells(1);
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cells.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                cells.emplace_back();
            } else {
                cells.back() += c;
            }
        }
        return cells;
    };
    const auto lines = run.lines();
    std::vector<std::map<std::string, std::string>> rows;
    if (lines.empty()) return rows;
    const auto head = split(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto cells = split(lines[i]);
        std::map<std::string, std::string> row;
        for (std::size_t c = 0; c < head.size() && c < cells.size(); ++c) row[head[c]] = cells[c];
        rows.push_back(row);
    }
    return rows;
}

std::string fixed(double x, int decimals, bool sign = false) {
    char buf[32];
    std::snprintf(buf, sizeof buf, sign ? "%+.*f" : "%.*f", decimals, x);
    return buf;
}

// An album of known signals: the standard's first case, a track with inter-sample overs,
// music, a silent track, a cut track and a refused one.
struct LoudnessAlbum {
    TempDir dir;
    Frames sine = sine1k(20 * kRate, -23.0);
    Frames tilted = tiltedsine(10 * kRate, -0.5);
    Frames tune = music(31, 0.9, 15 * kRate);
    Frames silent = Frames(5 * kRate, wavgen::TStereoFrame{0, 0});
    LoudnessAlbum() {
        std::filesystem::create_directory(dir.path() / "rip");
        wavgen::writecdwav(file("1 sine.wav"), sine);
        wavgen::writecdwav(file("2 tilted.wav"), tilted);
        wavgen::writecdwav(file("3 music.wav"), tune);
        wavgen::writecdwav(file("4 silent.wav"), silent);
        // Cut: the header declares 12 s, the file holds 3 s.
        wavgen::writecdwav(file("5 cut.wav"), music(32, 0.9, 12 * kRate));
        std::filesystem::resize_file(file("5 cut.wav"), 44 + 4 * 3 * kRate);
        ondulo::TWavHeader mono = ondulo::TWavHeader::cdaudio(4000);
        mono.channels = 1;
        wavgen::writewav(file("6 mono.wav"), mono, Frames(1000, {1, 1}));
    }
    std::string folder() const { return (dir.path() / "rip").string(); }
    std::string file(const std::string& name) const { return (dir.path() / "rip" / name).string(); }
};

}  // namespace

TEST(CliLoudness, shouldMeasureKnownSignalsAsLibebur128DoesAndSayTheSameInEveryFormat) {
    const LoudnessAlbum album;
    const auto run = runcli({"check", "--json", "--loudness", "--true-peak", album.folder()});
    const auto records = jsonlines(run);
    ASSERT_EQ(records.size(), 7u) << run.out << run.err;
    EXPECT_EQ(run.out.find("nan"), std::string::npos);
    EXPECT_EQ(run.out.find("inf"), std::string::npos);

    // The standard's first case: -23.0 LUFS within 0.1, ReplayGain +5 dB.
    const json& sine = records[0];
    EXPECT_NEAR(sine["lufs"].get<double>(), -23.0, 0.1);
    EXPECT_NEAR(sine["rg_track_gain"].get<double>(), 5.0, 0.1);
    EXPECT_NEAR(sine["sample_peak_dbfs"][0].get<double>(), -23.0, 0.01);
    EXPECT_EQ(sine["overs"], 0);
    EXPECT_FALSE(sine.contains("loudness_note"));

    // Each track read whole equals libebur128 fed the file's frames directly.
    const Direct direct[] = {Direct(album.sine), Direct(album.tilted), Direct(album.tune), Direct(album.silent)};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const json& r = records[i];
        EXPECT_DOUBLE_EQ(r["lufs"].get<double>(), twodecimals(direct[i].integrated()));
        EXPECT_DOUBLE_EQ(r["rg_track_gain"].get<double>(), twodecimals(-18.0 - direct[i].integrated()));
        EXPECT_TRUE(r["lra"].is_number());
        for (unsigned ch = 0; ch < 2; ++ch) {
            EXPECT_DOUBLE_EQ(r["true_peak_dbtp"][ch].get<double>(), twodecimals(db(direct[i].truepeak(ch))));
            EXPECT_DOUBLE_EQ(r["sample_peak_dbfs"][ch].get<double>(), twodecimals(db(direct[i].samplepeak(ch))));
        }
        EXPECT_NEAR(r["rg_track_peak"].get<double>(), std::max(direct[i].samplepeak(0), direct[i].samplepeak(1)), 1e-6);
    }

    // Inter-sample overs: the true peak near s x sqrt 2 = +2.51 dBTP while no sample passes
    // -0.5 dBFS; one stretch on both channels from within the fade-in, whose highest true peak
    // is the library's maximum.
    const json& tilted = records[1];
    EXPECT_NEAR(tilted["true_peak_dbtp"][0].get<double>(), -0.5 + 10 * std::log10(2.0), 0.1);
    EXPECT_LE(tilted["sample_peak_dbfs"][0].get<double>(), -0.5);
    EXPECT_EQ(tilted["overs"], 1);
    ASSERT_EQ(tilted["overs_list"].size(), 1u);
    const json& over = tilted["overs_list"][0];
    EXPECT_GT(over["frame"].get<std::int64_t>(), 2000);
    EXPECT_LT(over["frame"].get<std::int64_t>(), 4410);
    EXPECT_GT(over["length"].get<std::int64_t>(), 9 * kRate);
    EXPECT_EQ(over["channels"], "both");
    EXPECT_EQ(over["seconds"].get<std::string>().substr(0, 3), "0.0");
    EXPECT_DOUBLE_EQ(over["true_peak_dbtp"].get<double>(),
                     twodecimals(db(std::max(direct[1].truepeak(0), direct[1].truepeak(1)))));

    // Silence, a cut track: null with a note, never a figure; a refused track: none of it.
    const json& silent = records[3];
    EXPECT_TRUE(silent["lufs"].is_null());
    EXPECT_TRUE(silent["lra"].is_null());
    EXPECT_TRUE(silent["rg_track_gain"].is_null());
    EXPECT_EQ(silent["sample_peak_dbfs"], json::array({nullptr, nullptr}));
    EXPECT_EQ(silent["true_peak_dbtp"], json::array({nullptr, nullptr}));
    EXPECT_EQ(silent["overs"], 0);
    EXPECT_EQ(silent["loudness_note"], "too short or too quiet for a gated 400 ms block");
    const json& cut = records[4];
    EXPECT_EQ(cut["verdict"], "short");
    for (const char* field : {"lufs", "lra", "rg_track_gain", "rg_track_peak", "overs"})
        EXPECT_TRUE(cut[field].is_null()) << field;
    EXPECT_EQ(cut["true_peak_dbtp"], json::array({nullptr, nullptr}));
    EXPECT_EQ(cut["overs_list"], json::array());
    EXPECT_EQ(cut["loudness_note"], "the track is short: no figure of a part of it");
    EXPECT_EQ(records[5]["verdict"], "refused");
    EXPECT_FALSE(records[5].contains("lufs"));

    // The album: every track read whole, from their gated blocks together.
    const json& summary = records[6];
    ebur128_state* states[] = {direct[0].st, direct[1].st, direct[2].st, direct[3].st};
    double albumlufs = 0;
    ASSERT_EQ(ebur128_loudness_global_multiple(states, 4, &albumlufs), EBUR128_SUCCESS);
    EXPECT_DOUBLE_EQ(summary["album_lufs"].get<double>(), twodecimals(albumlufs));
    EXPECT_DOUBLE_EQ(summary["rg_album_gain"].get<double>(), twodecimals(-18.0 - albumlufs));
    double albumpeak = 0, albumtp = 0;
    for (const Direct& d : direct)
        for (unsigned ch = 0; ch < 2; ++ch) {
            albumpeak = std::max(albumpeak, d.samplepeak(ch));
            albumtp = std::max(albumtp, d.truepeak(ch));
        }
    EXPECT_NEAR(summary["rg_album_peak"].get<double>(), albumpeak, 1e-6);
    EXPECT_DOUBLE_EQ(summary["true_peak_dbtp"].get<double>(), twodecimals(db(albumtp)));
    EXPECT_EQ(summary["overs"], 1);
    EXPECT_EQ(summary["over_dbtp"], 0.0);
    EXPECT_EQ(summary["loudness_tracks"], 4);

    // CSV: the same figures in the columns after the last of today's; empty cells where JSON
    // has null, and for the refused track.
    const auto rows = csvrows(runcli({"check", "--csv", "--loudness", "--true-peak", album.folder()}));
    ASSERT_EQ(rows.size(), 6u);
    const std::string header = runcli({"check", "--csv", "--loudness", "--true-peak", album.folder()}).lines()[0];
    EXPECT_NE(header.find(",ar_v2,lufs,lra,sample_peak_left_dbfs,sample_peak_right_dbfs,rg_track_gain,rg_track_peak,"
                          "loudness_note,true_peak_left_dbtp,true_peak_right_dbtp,overs"),
              std::string::npos)
        << header;
    const auto cell = [](const json& v) { return v.is_null() ? std::string() : fixed(v.get<double>(), 2); };
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const json& r = records[i];
        EXPECT_EQ(rows[i].at("lufs"), cell(r["lufs"]));
        EXPECT_EQ(rows[i].at("lra"), cell(r["lra"]));
        EXPECT_EQ(rows[i].at("rg_track_gain"), cell(r["rg_track_gain"]));
        EXPECT_EQ(rows[i].at("rg_track_peak"), r["rg_track_peak"].is_null() ? "" : fixed(r["rg_track_peak"].get<double>(), 6));
        EXPECT_EQ(rows[i].at("sample_peak_left_dbfs"), cell(r["sample_peak_dbfs"][0]));
        EXPECT_EQ(rows[i].at("true_peak_left_dbtp"), cell(r["true_peak_dbtp"][0]));
        EXPECT_EQ(rows[i].at("true_peak_right_dbtp"), cell(r["true_peak_dbtp"][1]));
        EXPECT_EQ(rows[i].at("overs"), r["overs"].is_null() ? "" : std::to_string(r["overs"].get<int>()));
        EXPECT_EQ(rows[i].at("loudness_note"), r.value("loudness_note", ""));
    }
    EXPECT_EQ(rows[5].at("lufs"), "");
    EXPECT_EQ(rows[5].at("overs"), "");

    // The table: LUFS and dBTP (the higher channel) with one decimal, "-" where there is none;
    // the album's figures under the summary; why a figure is "-" in the legend.
    const auto text = runcli({"check", "--loudness", "--true-peak", album.folder()}).lines();
    ASSERT_GE(text.size(), 12u);
    EXPECT_NE(text[0].find("   DR  LUFS  dBTP overs verdict"), std::string::npos) << text[0];
    const auto onedecimal = [](const json& v, bool sign) { return fixed(std::round(v.get<double>() * 10) / 10, 1, sign); };
    for (std::size_t i = 0; i < 3; ++i) {
        const json& r = records[i];
        const double tp = std::max(r["true_peak_dbtp"][0].get<double>(), r["true_peak_dbtp"][1].get<double>());
        const std::string cells = onedecimal(r["lufs"], false) + " " + std::string(5 - fixed(std::round(tp * 10) / 10, 1, true).size(), ' ') +
                                  fixed(std::round(tp * 10) / 10, 1, true);
        EXPECT_NE(text[1 + i].find(cells), std::string::npos) << text[1 + i] << " / " << cells;
    }
    EXPECT_NE(text[4].find("     -     -     0 ok"), std::string::npos) << text[4];
    const std::string albumline = "album " + fixed(std::round(albumlufs * 10) / 10, 1) + " LUFS (ReplayGain " +
                                  fixed(twodecimals(-18.0 - albumlufs), 2, true) + " dB), true peak " +
                                  fixed(std::round(db(albumtp) * 10) / 10, 1, true) +
                                  " dBTP, 1 over above +0.0 dBTP: of 4 tracks read whole";
    EXPECT_NE(std::find(text.begin(), text.end(), albumline), text.end()) << run.out;
    EXPECT_NE(std::find(text.begin(), text.end(),
                        "LUFS: integrated loudness (EBU R128); dBTP: the higher channel's true peak; overs: stretches "
                        "above +0.0 dBTP; - none: the track is short: no figure of a part of it, too short or too "
                        "quiet for a gated 400 ms block"),
              text.end());
}

TEST(CliLoudness, shouldGiveTheSameFiguresWhateverTheJobsAndWithASecondRip) {
    const LoudnessAlbum album;
    const auto one = runcli({"check", "--json", "--loudness", "--true-peak", "-j", "1", album.folder()});
    const auto two = runcli({"check", "--json", "--loudness", "--true-peak", "-j", "3", album.folder()});
    EXPECT_EQ(one.out, two.out);

    // The same track paired with a copy read 6 frames late: the figures ride on the comparison's
    // read and stay the same.
    TempDir other;
    Frames later(6, wavgen::TStereoFrame{0, 0});
    later.insert(later.end(), album.tune.begin(), album.tune.end() - 6);
    const std::string copy = (other.path() / "3 music.wav").string();
    wavgen::writecdwav(copy, later);
    const auto alone = jsonlines(runcli({"check", "--json", "--loudness", "--true-peak", album.file("3 music.wav")}));
    const auto paired = jsonlines(
        runcli({"check", "--json", "--loudness", "--true-peak", album.file("3 music.wav"), "--against", copy}));
    ASSERT_EQ(paired.size(), 2u);
    EXPECT_EQ(paired[0]["compare"]["offset_search"]["offset"], 6);
    for (const char* field : {"lufs", "lra", "sample_peak_dbfs", "rg_track_gain", "rg_track_peak", "true_peak_dbtp",
                              "overs", "overs_list"})
        EXPECT_EQ(paired[0][field], alone[0][field]) << field;
    EXPECT_EQ(paired[1]["album_lufs"], alone[1]["album_lufs"]);
}

TEST(CliLoudness, shouldCountOversAboveTheLevelAskedAndRefuseABadLevel) {
    const LoudnessAlbum album;
    // The tilted sine's true peak is +2.5 dBTP and its samples -0.5 dBFS.
    const struct {
        const char* level;
        int overs;
    } accepted[] = {{"0", 1}, {"+2", 1}, {"2.75", 0}, {"12", 0}, {"-20", 1}, {"-0.25", 1}};
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.level);
        const auto r = runcli({"check", "--json", "--true-peak", "--over", c.level, album.file("2 tilted.wav")});
        const auto records = jsonlines(r);
        ASSERT_EQ(records.size(), 2u) << r.err;
        EXPECT_EQ(records[0]["overs"], c.overs);
        EXPECT_FALSE(records[0].contains("lufs")) << "--true-peak alone";
        EXPECT_DOUBLE_EQ(records[1]["over_dbtp"].get<double>(), std::strtod(c.level, nullptr));
    }
    for (const char* bad : {"abc", "1e3", "nan", "inf", "", "-20.5", "12.01", "1.2.3", "0x1", "+-1", "."}) {
        SCOPED_TRACE(bad);
        const auto r = runcli({"check", "--true-peak", "--over", bad, album.file("1 sine.wav")});
        EXPECT_EQ(r.exitcode, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("--over"), std::string::npos) << r.err;
    }
    // --over implies nothing: alone it is a usage error.
    const auto alone = runcli({"check", "--over", "1", album.file("1 sine.wav")});
    EXPECT_EQ(alone.exitcode, 2);
    EXPECT_NE(alone.err.find("--over requires --true-peak"), std::string::npos) << alone.err;
}
