// The check's records: each track's typed result as a JSON object, a CSV row or a row of the
// text table, and the album's summary after them.
#include "cli/checkformat.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/check.h"
#include "cli/verifyformat.h"
#include "core/reports/comparedframes.h"
#include "core/reports/levelstatistics.h"
#include "core/scans/levelhistogram.h"
#include "core/scans/readoffset.h"

namespace cli {

using ondulo::TrackCheck;
using ondulo::Verdict;

namespace {

// The checksums in eight upper-case hex digits, as ripping logs print them, by their column
// name; empty texts for a track read without them.
std::vector<std::pair<const char*, std::string>> checksumtexts(const TrackCheck& t) {
    // The leading zeros stay: 0x1A2B becomes "00001A2B". The test on `t.checksums` comes first, so
    // the default values taken below for a track without checksums are never printed.
    const auto hex8 = [&](std::uint32_t x) {
        if (!t.checksums) return std::string();
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08X", x);
        return std::string(buf);
    };
    const ondulo::verify::TrackChecksumResult c = t.checksums.value_or(ondulo::verify::TrackChecksumResult{});
    // The names serve as JSON keys, and the CSV row appends the values in this order, so it has to
    // match the last four names of kCsvLastColumns.
    return {{"crc32", hex8(c.crc)}, {"crc32_nonull", hex8(c.crcnonull)}, {"ar_v1", hex8(c.accuraterip1)},
            {"ar_v2", hex8(c.accuraterip2)}};
}

// Times go into the JSON as the same text the CSV prints, not as numbers.
Json seconds(ondulo::FrameIndex frame) { return ondulo::secondstext(frame); }

// Where a CUE sheet's track lies: the sheet, the track's number, the image and its frame 0
// there, its flag; the hidden track's frames on the sheet's first track.
void addcuefields(Json& j, const ondulo::CueTrackRef& c) {
    j["cue"] = c.sheet;
    j["track"] = c.number;
    // Title and performer leave no key when the sheet has none. The hidden track's length below
    // does appear as 0 on the first track of a disc without one.
    if (!c.title.empty()) j["title"] = c.title;
    if (!c.performer.empty()) j["performer"] = c.performer;
    j["image"] = c.image;
    j["start_frame"] = c.first;
    j["pre_emphasis"] = c.preemphasis;
    if (c.place.firstondisc) j["hidden_track_frames"] = c.hiddenframes;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& x : texts) out += (out.empty() ? "" : "; ") + x;
    return out;
}

std::string groupedframes(ondulo::FrameIndex n) { return ondulo::groupeddigits(n); }

// A DR figure with one decimal, as a JSON number (null when absent) and as text.
Json drjson(const std::optional<double>& dr) {
    if (!dr) return nullptr;
    // Rounded to tenths by way of a whole number: 12.34 gives 123.4, then 123, then 12.3. A figure
    // of -0.04 rounds to -0.0, which adding 0.0 turns into 0.0.
    return std::round(*dr * 10) / 10 + 0.0;  // + 0.0: never "-0.0"
}

std::string drdecimal(const std::optional<double>& dr) {
    if (!dr) return {};
    char buf[32];
    // Rounding first makes the text agree with the JSON number. For 12.25, round() goes away from
    // zero to 12.3, while printf alone would take the even neighbour, 12.2.
    std::snprintf(buf, sizeof buf, "%.1f", std::round(*dr * 10) / 10 + 0.0);
    return buf;
}

// A figure in dB with two decimals as a JSON number; null when absent or not finite.
Json db2json(const std::optional<double>& db) {
    // JSON has no way to write infinity or NaN, so both become null like an absent figure.
    if (!db || !std::isfinite(*db)) return nullptr;
    return std::round(*db * 100) / 100 + 0.0;
}

// The same as text, with `decimals` decimals and "+" before a positive figure when `sign`;
// empty when absent.
std::string dbdecimal(const std::optional<double>& db, int decimals = 2, bool sign = false) {
    if (!db || !std::isfinite(*db)) return {};
    // Scales for one and two decimals are the only ones here; another `decimals` would need its
    // own, or the value is rounded to hundredths before printing. With `sign`, a figure that
    // rounds to zero prints as "+0.0", even when it came from slightly below zero.
    const double scale = decimals == 1 ? 10.0 : 100.0;
    char buf[32];
    std::snprintf(buf, sizeof buf, sign ? "%+.*f" : "%.*f", decimals, std::round(*db * scale) / scale + 0.0);
    return buf;
}

// dB of a linear level; absent for 0 (silence).
std::optional<double> lineardb(double level) {
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // levels. The callers then show null, an empty cell or "-" instead of minus infinity.
    if (!(level > 0)) return std::nullopt;
    return ondulo::measures::lineartodb(level);
}

// The figures of a track's loudness that may be shown: none for a part of a track.
const ondulo::measures::LoudnessResult* shownloudness(const TrackCheck& t) {
    // The pointer leads into `t` and is valid only as long as `t` is. The JSON, CSV and table
    // writers all take their figures through here, so a track read in part shows none in any of
    // them.
    return t.loudness && t.loudness->whole ? &t.loudness->figures : nullptr;
}

std::optional<double> highertruepeakdb(const ondulo::measures::LoudnessResult& r) {
    if (!r.truepeak) return std::nullopt;
    // The channels are compared as linear levels and converted once. With one channel silent the
    // other decides; with both silent there is no figure.
    return lineardb(std::max((*r.truepeak)[0], (*r.truepeak)[1]));
}

const char* overchannels(const ondulo::measures::OverRun& o) {
    // The last case is not tested: a run with neither flag set would be called "right".
    return o.left && o.right ? "both" : o.left ? "left" : "right";
}

}  // namespace

// Says why a track has no loudness figures; an empty text means there is nothing to explain. A
// part of a track is reported first, as its figures are withheld whatever they are. The second
// reason is given only when loudness itself was measured, so a run for the true peak alone does
// not mention it. CheckTally collects the same texts for the table's legend.
std::string loudnessnote(const TrackCheck& t) {
    if (!t.loudness) return {};
    if (!t.loudness->whole) return "the track is short: no figure of a part of it";
    if (t.loudness->loudness && !t.loudness->figures.integrated) return "too short or too quiet for a gated 400 ms block";
    return {};
}

// A line on what a track's verdict rests on, for the verdicts that need a word; empty otherwise.
std::string verdictnote(const TrackCheck& t) {
    switch (t.verdict) {
    case Verdict::Short:
        // An early end during reading is told first, for a cue track as well; only after that does
        // it matter whether the declared length came from a sheet or from the file's header.
        if (t.fileendedearly)
            return "the file ended while it was read: " + groupedframes(t.frames.value_or(0)) + " of " +
                   groupedframes(t.framesdeclared.value_or(0)) + " declared frames present";
        if (t.cue)
            return groupedframes(t.frames.value_or(0)) + " of the sheet's " + groupedframes(t.framesdeclared.value_or(0)) +
                   " frames present (the image ends inside the track)";
        return groupedframes(t.frames.value_or(0)) + " of " + groupedframes(t.framesdeclared.value_or(0)) +
               " declared frames present (the file is cut short)";
    case Verdict::Unpaired:
        return (t.secondrip ? "of the second rip: " : "") + t.lacking;
    case Verdict::Offset: {
        // Both dereferences rely on the verdict: Offset is to be given only to a track with a
        // comparison whose offset search has a result.
        const ondulo::PairComparison& c = *t.comparison;
        const ondulo::FrameOffset d = c.offsetsearch->offset;
        const ondulo::FrameIndex one = c.coverage.file1.onlyin(), two = c.coverage.file2.onlyin();
        std::string text = "same audio at " + std::string(d > 0 ? "+" : "") + std::to_string(d) + "; ";
        // Equal counts are tested first, so the two one-sided cases below know that the other side
        // is not zero. With 6 frames on this side and 0 on the other, the text names this rip
        // alone; with 6 and 4 it names both.
        if (one == two) return text + ondulo::framestext(one) + " only in each";
        if (two == 0) return text + ondulo::framestext(one) + " only in this rip";
        if (one == 0) return text + ondulo::framestext(two) + " only in the second rip";
        return text + ondulo::framestext(one) + " only in this rip, " + groupedframes(two) + " only in the second";
    }
    default:
        return {};
    }
}

// Builds one track's record. Apart from the short form for an error, a figure that could not be
// had is null under its usual key, while blocks that were not asked for (DR, loudness, comparison,
// verification) leave no keys at all. A reader can thus tell "not measured" from "no result".
Json checkjson(const TrackCheck& t) {
    // An error record holds no measurements, not even as nulls, so readers have to look at the
    // verdict before they expect any.
    if (t.verdict == Verdict::Error) {
        Json j{{"file", t.file}, {"error", t.error}, {"verdict", "error"}};
        if (t.secondrip) j["second_rip"] = true;
        if (t.cue) addcuefields(j, *t.cue);
        return j;
    }
    Json j{{"file", t.file}, {"accepted", t.accepted}, {"reasons", t.reasons}};
    j["frames"] = t.frames ? Json(*t.frames) : Json(nullptr);
    j["seconds"] = t.frames ? seconds(*t.frames) : Json(nullptr);
    if (t.verdict == Verdict::Short) {
        // Dereferenced without a test: a Short verdict has to come with a declared length.
        j["frames_declared"] = *t.framesdeclared;
        j["file_ended_early"] = t.fileendedearly;
    }
    // Written as held, without the found flags that the CSV tests before it fills these cells.
    j["minclip"] = t.clip.minclip;
    j["maxclip"] = t.clip.maxclip;
    j["clipped_samples"] = {t.levels.clippedleft, t.levels.clippedright};
    j["clip_runs"] = t.runs.runs;
    j["longest_run"] = t.runs.longest;
    // Frame 0 is a valid place for the first clip, so only a negative value means there was none.
    j["first_clip"] = t.runs.firstclip >= 0 ? Json{{"frame", t.runs.firstclip}, {"seconds", seconds(t.runs.firstclip)}}
                                             : Json(nullptr);
    j["peak"] = {t.levels.peakleft, t.levels.peakright};
    if (t.dr) adddrjson(j, *t.dr);
    if (t.loudness) {
        // Every figure null, with a note, for a track that has none or was read in part only.
        const ondulo::measures::LoudnessResult* r = shownloudness(t);
        // The keys depend on what was measured and their values on `r`. A track read in part thus
        // keeps every key, with nulls.
        if (t.loudness->loudness) {
            j["lufs"] = r ? db2json(r->integrated) : Json(nullptr);
            j["lra"] = r ? db2json(r->range) : Json(nullptr);
            j["sample_peak_dbfs"] = r ? Json{db2json(lineardb(r->samplepeak[0])), db2json(lineardb(r->samplepeak[1]))}
                                      : Json{nullptr, nullptr};
            j["rg_track_gain"] = r ? db2json(r->replaygain) : Json(nullptr);
            // A linear level kept to six decimals, not dB like its neighbours: 0.98765432 becomes
            // 0.987654.
            j["rg_track_peak"] = r ? Json(std::round(r->replaygainpeak * 1e6) / 1e6) : Json(nullptr);
        }
        // Tested on the stored figures and not on `r`, so that a track read in part gets the keys
        // too. Where `r` is set it points to these same figures, which makes the dereferences
        // below valid.
        if (t.loudness->figures.truepeak) {
            j["true_peak_dbtp"] = r ? Json{db2json(lineardb((*r->truepeak)[0])), db2json(lineardb((*r->truepeak)[1]))}
                                    : Json{nullptr, nullptr};
            // The count has its own field and is not taken from the length of the list written
            // below.
            j["overs"] = r ? Json(t.loudness->overs) : Json(nullptr);
            // Made an array explicitly: a default Json is null, and a track without overs should
            // give an empty list.
            Json list = Json::array();
            if (r)
                for (const auto& o : r->overs)
                    list.push_back({{"frame", o.frame},
                                    {"seconds", seconds(o.frame)},
                                    {"length", o.length},
                                    {"channels", overchannels(o)},
                                    {"true_peak_dbtp", db2json(o.peakdbtp)}});
            j["overs_list"] = list;
        }
        if (const std::string note = loudnessnote(t); !note.empty()) j["loudness_note"] = note;
    }
    if (t.comparison) {
        // A comparison has to come with the name of the file it was made against; `against` is not
        // tested here.
        j["against"] = *t.against;
        j["compare"] = comparejson(t.file, *t.against, *t.comparison, kCheckRangesKept);
    }
    if (!t.lacking.empty()) j["lacking"] = t.lacking;
    if (t.secondrip) j["second_rip"] = true;
    // All four keys are in every record but an error's; the empty text for a missing checksum
    // becomes null.
    for (const auto& [name, value] : checksumtexts(t)) j[name] = value.empty() ? Json(nullptr) : Json(value);
    if (t.cue) addcuefields(j, *t.cue);
    if (t.verified) j["verify"] = verifyrecordjson(*t.verified);
    j["verdict"] = ondulo::verdictname(t.verdict);
    return j;
}

namespace {

// The column lists and the pushes in writecsvrow() are matched by position alone, and nothing
// checks them against each other. A column added, removed or moved in one has to be changed in the
// other at the same place.
const std::vector<std::string> kCsvColumns = {
    "file", "verdict", "accepted", "reasons", "frames", "seconds", "minclip", "maxclip", "clipped_left",
    "clipped_right", "clip_runs", "longest_run", "first_clip_frame", "first_clip_seconds", "peak_left", "peak_right",
    "peak_dbfs"};
// Written only when there is a second rip to compare with; a track without a comparison then gets
// one empty cell for each name here.
const std::vector<std::string> kCsvCompareColumns = {
    "against", "offset", "same_audio", "frames_compared", "differing_frames", "first_difference_frame",
    "first_difference_seconds", "frames_only_in_1", "frames_only_in_2", "nonsilent_only_in_1", "nonsilent_only_in_2"};
const std::vector<std::string> kCsvLastColumns = {"frames_declared", "file_ended_early", "note", "error",
                                                   "dr", "dr_left", "dr_right", "crc32", "crc32_nonull",
                                                   "ar_v1", "ar_v2"};
const std::vector<std::string> kCsvCueColumns = {"cue", "track", "image", "start_frame", "pre_emphasis",
                                                  "hidden_track_frames"};

// verify's columns that check's own do not hold already, and the names they take in check's
// CSV: its verdict is "verified", its error "verify_error", its track and start_frame
// "disc_track" and "disc_start_frame".
std::vector<std::pair<std::size_t, std::string>> verifycolumns() {
    // Each entry holds the position in verify's own list and the name used here. The header takes
    // the name and the row takes the cell at that position, so both leave out the same columns and
    // keep the same order.
    std::vector<std::pair<std::size_t, std::string>> out;
    const auto& all = verifycsvcolumns();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& c = all[i];
        // These six are already written by check itself; a second column of the same name would
        // make the header ambiguous.
        if (c == "file" || c == "frames" || c == "crc32" || c == "crc32_nonull" || c == "ar_v1" || c == "ar_v2") continue;
        // The disc's track number and start keep names of their own beside a CUE sheet's
        // track and start in its image.
        out.emplace_back(i, c == "verdict"       ? "verified"
                            : c == "error"       ? "verify_error"
                            : c == "track"       ? "disc_track"
                            : c == "start_frame" ? "disc_start_frame"
                                                 : c);
    }
    return out;
}

const std::vector<std::string> kCsvLoudnessColumns = {"lufs", "lra", "sample_peak_left_dbfs", "sample_peak_right_dbfs",
                                                      "rg_track_gain", "rg_track_peak", "loudness_note"};
const std::vector<std::string> kCsvTruePeakColumns = {"true_peak_left_dbtp", "true_peak_right_dbtp", "overs"};

}  // namespace

// `against` and `extras` have to be the same here and for each row that follows, since they decide
// which groups of columns exist. The groups come in a fixed order: check's own, comparison, last
// columns, cue, verify, loudness, true peak.
void writecsvheader(std::ostream& out, bool against, const CheckExtras& extras) {
    std::string line;
    for (const auto& c : kCsvColumns) line += (line.empty() ? "" : ",") + c;
    if (against)
        for (const auto& c : kCsvCompareColumns) line += "," + c;
    for (const auto& c : kCsvLastColumns) line += "," + c;
    if (extras.cue)
        for (const auto& c : kCsvCueColumns) line += "," + c;
    if (extras.verified)
        for (const auto& c : verifycolumns()) line += "," + c.second;
    if (extras.loudness)
        for (const auto& c : kCsvLoudnessColumns) line += "," + c;
    if (extras.truepeak)
        for (const auto& c : kCsvTruePeakColumns) line += "," + c;
    out << line << '\n';
}

namespace {

std::string booltext(bool b) { return b ? "true" : "false"; }

std::string dbtext(std::int32_t peak) {
    char db[16];
    // Digital silence has no finite level in dB, so 0 gets a fixed text and does not reach the
    // logarithm.
    if (peak == 0)
        std::snprintf(db, sizeof db, "-inf");
    else
        std::snprintf(db, sizeof db, "%.2f", ondulo::peakdbfs(peak));
    return db;
}

}  // namespace

// Collects the cells in the header's order and joins them at the end. Each optional group is
// written whole or filled with empty cells, so every row has as many cells as the header.
void writecsvrow(std::ostream& out, const TrackCheck& t, bool against, const CheckExtras& extras) {
    std::vector<std::string> f;
    f.push_back(escapedname(t.file, true));
    f.push_back(ondulo::verdictname(t.verdict));
    const bool error = t.verdict == Verdict::Error;
    // Being free of error is not enough: a refused track was not read. Its peak in dB would
    // otherwise show "-inf" as if it were silent.
    const bool read = !error && t.accepted;  // the track's audio was read
    // Blank for an error only; a refused track prints its counters as they stand.
    auto number = [&](std::int64_t n) { return error ? std::string() : std::to_string(n); };
    f.push_back(error ? std::string() : booltext(t.accepted));
    f.push_back(joined(t.reasons));
    const bool length = !error && t.frames;
    f.push_back(length ? std::to_string(*t.frames) : std::string());
    f.push_back(length ? ondulo::secondstext(*t.frames) : std::string());
    // No clip level: an empty cell.
    f.push_back(t.clip.minclipfound ? std::to_string(t.clip.minclip) : std::string());
    f.push_back(t.clip.maxclipfound ? std::to_string(t.clip.maxclip) : std::string());
    f.push_back(number(t.levels.clippedleft));
    f.push_back(number(t.levels.clippedright));
    f.push_back(number(t.runs.runs));
    f.push_back(number(t.runs.longest));
    const bool first = t.runs.firstclip >= 0;
    f.push_back(first ? std::to_string(t.runs.firstclip) : std::string());
    f.push_back(first ? ondulo::secondstext(t.runs.firstclip) : std::string());
    f.push_back(number(t.levels.peakleft));
    f.push_back(number(t.levels.peakright));
    // The louder channel decides, as in the table.
    f.push_back(read ? dbtext(std::max(t.levels.peakleft, t.levels.peakright)) : std::string());
    if (against) {
        if (t.comparison) {
            const ondulo::PairComparison& c = *t.comparison;
            const bool found = c.first.end == ondulo::ScanEnd::Found;
            f.push_back(escapedname(*t.against, true));
            // Empty both when no offset was searched for and when the search found none.
            f.push_back(c.offsetsearch && c.offsetsearch->found ? std::to_string(c.offsetsearch->offset) : std::string());
            f.push_back(booltext(c.coverage.sameaudio()));
            f.push_back(std::to_string(c.coverage.framescompared));
            // An empty cell means there is no report, which is not the same as a report with 0
            // differing frames.
            f.push_back(c.report ? std::to_string(c.report->differingframes) : std::string());
            f.push_back(found ? std::to_string(c.first.frame) : std::string());
            f.push_back(found ? ondulo::secondstext(c.first.frame) : std::string());
            f.push_back(std::to_string(c.coverage.file1.onlyin()));
            f.push_back(std::to_string(c.coverage.file2.onlyin()));
            f.push_back(std::to_string(c.coverage.file1.nonsilent()));
            f.push_back(std::to_string(c.coverage.file2.nonsilent()));
        } else {
            // The number of fillers comes from the column list, so a new comparison column needs
            // no change here.
            f.insert(f.end(), kCsvCompareColumns.size(), std::string());
        }
    }
    f.push_back(read && t.framesdeclared ? std::to_string(*t.framesdeclared) : std::string());
    f.push_back(read ? booltext(t.fileendedearly) : std::string());
    // Notes and errors can contain file names and other foreign text, so they are escaped like the
    // names.
    f.push_back(escapedname(verdictnote(t), true));
    f.push_back(escapedname(t.error, true));
    const bool dr = !error && t.dr;
    f.push_back(dr ? drdecimal(t.dr->dr) : std::string());
    f.push_back(dr ? drdecimal(t.dr->channels[0].dr) : std::string());
    f.push_back(dr ? drdecimal(t.dr->channels[1].dr) : std::string());
    // Four cells in the order of checksumtexts(), empty for a track read without checksums.
    for (const auto& [name, value] : checksumtexts(t)) f.push_back(value);
    if (extras.cue && t.cue) {
        const ondulo::CueTrackRef& c = *t.cue;
        f.push_back(escapedname(c.sheet, true));
        f.push_back(std::to_string(c.number));
        f.push_back(escapedname(c.image, true));
        f.push_back(std::to_string(c.first));
        f.push_back(booltext(c.preemphasis));
        f.push_back(c.place.firstondisc ? std::to_string(c.hiddenframes) : std::string());
    } else if (extras.cue) {
        // Lists can mix cue tracks with plain files; the plain ones still have to fill the cue
        // columns.
        f.insert(f.end(), kCsvCueColumns.size(), std::string());
    }
    if (extras.verified) {
        // Without a verification the cell list is empty, so the loop below may index it only when
        // the track has one.
        const std::vector<std::string> cells = t.verified ? verifycsvcells(*t.verified) : std::vector<std::string>();
        for (const auto& c : verifycolumns()) f.push_back(t.verified ? cells[c.first] : std::string());
    }
    // Empty cells for a track without the figure; the note says why where it was read.
    const ondulo::measures::LoudnessResult* r = shownloudness(t);
    if (extras.loudness) {
        f.push_back(r ? dbdecimal(r->integrated) : std::string());
        f.push_back(r ? dbdecimal(r->range) : std::string());
        f.push_back(r ? dbdecimal(lineardb(r->samplepeak[0])) : std::string());
        f.push_back(r ? dbdecimal(lineardb(r->samplepeak[1])) : std::string());
        f.push_back(r ? dbdecimal(r->replaygain) : std::string());
        // Starts as an empty text, which is what gets pushed when there are no figures.
        char peak[32] = "";
        if (r) std::snprintf(peak, sizeof peak, "%.6f", std::round(r->replaygainpeak * 1e6) / 1e6);
        f.push_back(peak);
        f.push_back(loudnessnote(t));
    }
    if (extras.truepeak) {
        // Two conditions: the track was read whole, and the true peak was measured.
        const bool tp = r && r->truepeak;
        f.push_back(tp ? dbdecimal(lineardb((*r->truepeak)[0])) : std::string());
        f.push_back(tp ? dbdecimal(lineardb((*r->truepeak)[1])) : std::string());
        f.push_back(tp ? std::to_string(t.loudness->overs) : std::string());
    }
    std::string line;
    // The comma depends on the position, not on the line being empty so far: an empty first cell
    // still needs its separator. Quoting is left to csvfield(), applied to each cell once.
    for (std::size_t i = 0; i < f.size(); ++i) line += (i == 0 ? "" : ",") + csvfield(f[i]);
    out << line << '\n';
}

// m:ss.s, as a player shows a time.
std::string clocktext(ondulo::FrameIndex frame) {
    const double s = static_cast<double>(frame) / ondulo::kFramesPerSecond;
    // The cast drops the fraction, leaving whole minutes; the rest is printed at least four wide.
    // 65 seconds give 1 minute and 5.0, written "1:05.0", and 90.5 seconds give "1:30.5".
    const auto minutes = static_cast<long long>(s / 60);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%04.1f", minutes, s - 60.0 * static_cast<double>(minutes));
    return buf;
}

namespace {

// A time in at most 7 characters, for a table cell: m:ss.s below 100 minutes, then h:mm:ss,
// then whole hours.
std::string celltime(ondulo::FrameIndex frame) {
    const std::string exact = clocktext(frame);
    // Seven characters reach up to "99:59.9". 100 minutes would be "100:00.0", one too many, and
    // become "1:40:00" below; 10 hours would be "10:00:00" and become "10h".
    if (exact.size() <= 7) return exact;
    // Whole-number division: the longer forms drop the fraction of a second instead of rounding
    // it.
    const long long s = frame / ondulo::kFramesPerSecond;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    if (std::string(buf).size() <= 7) return buf;
    std::snprintf(buf, sizeof buf, "%lldh", s / 3600);
    return buf;
}

// A count in at most `width` characters: exact while it fits, else in thousands or millions.
std::string counttext(std::int64_t n, std::size_t width) {
    std::string s = std::to_string(n);
    if (s.size() <= width) return s;
    // Divides without rounding, so the shortened count never exceeds the true one. In 5 characters
    // 123456 becomes "123k"; in 4, 1999999 would be "1999k", which is too long, and becomes "1M".
    s = std::to_string(n / 1000) + "k";
    if (s.size() <= width) return s;
    return std::to_string(n / 1000000) + "M";
}

// At most `width` bytes, cut between two characters, "~" marking the cut.
std::string fit(const std::string& text, std::size_t width) {
    if (text.size() <= width) return text;
    // One byte is kept for the "~", so `width` must be at least 1: the subtraction is unsigned.
    // The loop below steps back while the first byte to be dropped is a UTF-8 continuation byte.
    // For "abcéde" at width 5 the cut starts at 4, inside the "é", moves to 3 and gives "abc~".
    std::size_t cut = width - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "~";
}

// Never shortens: a text longer than the column pushes the rest of the line to the right, so texts
// of open length go through fit() first. The width is counted in bytes.
std::string pad(const std::string& text, std::size_t width, bool right = false) {
    if (text.size() >= width) return text;
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

// The start that all names share, up to the last separator in it (a space, '-', '_', '.'
// or '/'), so that no name loses part of a word or number; empty for fewer than two names.
std::string commonprefix(const std::vector<std::string>& names) {
    if (names.size() < 2) return {};
    // Starts as the whole first name and is cut by each name to the part they share.
    std::string prefix = names[0];
    for (const auto& n : names) {
        std::size_t k = 0;
        while (k < prefix.size() && k < n.size() && prefix[k] == n[k]) ++k;
        prefix.resize(k);
    }
    // "Album - 01.wav" and "Album - 02.wav" share "Album - 0"; cutting after the last separator
    // leaves "Album - ", so the numbers stay whole. "01.wav" and "02.wav" share "0", which has no
    // separator, and nothing is taken off.
    const std::size_t last = prefix.find_last_of(" -_./");
    prefix.resize(last == std::string::npos ? 0 : last + 1);
    // Every name keeps something of its own.
    for (const auto& n : names)
        if (n.size() <= prefix.size()) return {};
    return prefix;
}

}  // namespace

// The track column is as wide as the longest name shown (the part after the common prefix),
// up to 40 characters.
TableLayout tablelayout(bool against, const std::vector<std::string>& names) {
    // The 5 is the width of the head "track", the least the column may have.
    TableLayout t{against, 5, commonprefix(names)};
    // Measured after escaping, since that is what the rows print and an escaped name can be
    // longer. The min() keeps substr() from throwing on a name shorter than the prefix.
    for (const auto& n : names) t.track = std::max(t.track, escapedname(n.substr(std::min(n.size(), t.prefix.size()))).size());
    t.track = std::min<std::size_t>(t.track, 40);
    return t;
}

namespace {
constexpr std::size_t kVerifiedWidth = 9;  // "NOT FOUND"
}  // namespace

// The `fails` flag outranks a good verdict: a track that is accurate or matches its log still
// reads "NOT FOUND" when it is set. No text here may be longer than kVerifiedWidth.
std::string verifiedcell(const TrackCheck& r) {
    if (!r.verified) return "-";
    switch (r.verified->verdict) {
    case ondulo::verify::TrackVerdict::Accurate: return r.verified->fails ? "NOT FOUND" : "accurate";
    case ondulo::verify::TrackVerdict::MatchesLog: return r.verified->fails ? "NOT FOUND" : "log ok";
    case ondulo::verify::TrackVerdict::Unverified: return "NOT FOUND";
    case ondulo::verify::TrackVerdict::Mismatch: return "MISMATCH";
    case ondulo::verify::TrackVerdict::Error: return "ERROR";
    }
    // There is no default case, so a verdict added later ends up here as "-" until it gets a text
    // of its own.
    return "-";
}

std::string verifiednote(const TrackCheck& r) {
    if (!r.verified) return {};
    const ondulo::verify::TrackRecord& v = *r.verified;
    if (v.verdict == ondulo::verify::TrackVerdict::Error) return "verified: " + v.result.error;
    // A match at an offset other than 0 deserves a line even when the track passes, because the
    // cell just says "accurate".
    const bool shifted = v.result.accuraterip && v.result.accuraterip->found && v.result.accuraterip->pressingoffset != 0;
    if (!v.fails && !shifted) return {};
    // The second argument tells whether a log had a part in this: the track has an entry in it or
    // was marked as lacking one.
    return "verified: " + verifysays(v, v.log.has_value() || v.notinlog);
}

void writetableheader(std::ostream& out, const TableLayout& t) {
    if (!t.prefix.empty()) out << "every track name starts with: " << escapedname(t.prefix) << '\n';
    // The widths and the order of the columns are repeated in writetablerow() and have to be
    // changed in both. The verdict comes last and is not padded, so its length disturbs no column.
    std::string line = pad("track", t.track) + ' ' + pad("length", 7, true) + ' ' + pad("clip levels", 12) + ' ' +
                       pad("clipped L/R", 11, true) + ' ' + pad("runs", 4, true) + ' ' + pad("long", 4, true) + ' ' +
                       pad("1stclip", 7, true) + ' ' + pad("peak", 6, true) + ' ' + pad("DR", 4, true);
    if (t.extras.loudness) line += ' ' + pad("LUFS", 5, true);
    if (t.extras.truepeak) line += ' ' + pad("dBTP", 5, true) + ' ' + pad("overs", 5, true);
    if (t.against) line += ' ' + pad("offst", 5, true) + ' ' + pad("differ", 6, true) + ' ' + pad("1stdiff", 7, true);
    if (t.verified) line += ' ' + pad("verified", kVerifiedWidth);
    line += " verdict";
    out << line << '\n';
}

// Under the table: what the terse column heads stand for.
void writetablelegend(std::ostream& out, const TableLayout& t, std::int64_t minlength, const CheckTally& tally) {
    // The printed length is kept between 1 and 41: a `minlength` of 0 is shown as 1 and one of 100
    // as 41.
    const std::int64_t l = std::clamp<std::int64_t>(minlength, 1, 41);
    out << "runs: clipped runs of at least " << l << " frames; long: the longest clipped stretch, in frames\n";
    out << "DR: dynamic range in dB, the mean of both channels'";
    // Explains the "-" cells of the DR column, with the reasons that add() gathered from the
    // tracks.
    if (!tally.drmissing.empty()) {
        out << "; - none:";
        const char* sep = " ";
        for (const auto& why : tally.drmissing) {
            out << sep << why;
            sep = ", ";
        }
    }
    out << '\n';
    if (t.extras.loudness || t.extras.truepeak) {
        std::string line;
        if (t.extras.loudness) line = "LUFS: integrated loudness (EBU R128)";
        if (t.extras.truepeak) {
            char over[64];
            // Adding 0.0 turns a limit of -0.0 into 0.0, so it prints as "+0.0" and not "-0.0".
            std::snprintf(over, sizeof over, "%+.1f", tally.overdbtp + 0.0);
            line += std::string(line.empty() ? "" : "; ") + "dBTP: the higher channel's true peak; overs: stretches above " +
                    over + " dBTP";
        }
        out << line;
        // Stands outside both conditions above because the reasons apply to whichever of the two
        // measures is shown.
        if (!tally.loudnessmissing.empty()) {
            out << "; - none:";
            const char* sep = " ";
            for (const auto& why : tally.loudnessmissing) {
                out << sep << why;
                sep = ", ";
            }
        }
        out << '\n';
    }
    if (t.against) out << "ends: the rips differ only in sound that one of them holds at an edge\n";
    if (t.verified)
        out << "verified: accurate (the response knows the track), log ok (the log's figures are the file's), "
               "NOT FOUND (the response or the log lacks it), MISMATCH (a figure differs from the log)\n";
}

bool anycuetrack(const std::vector<ondulo::ListedPath>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const ondulo::ListedPath& e) { return e.cue.has_value(); });
}

void writecuelegend(std::ostream& out, const std::vector<ondulo::ListedPath>& entries) {
    // Sheet by sheet, in the order listed.
    std::vector<std::string> sheets;
    // A linear search in a vector keeps the order of the list, which a sorted set would lose.
    for (const auto& e : entries)
        if (e.cue && std::find(sheets.begin(), sheets.end(), e.cue->sheet) == sheets.end()) sheets.push_back(e.cue->sheet);
    for (const std::string& sheet : sheets) {
        std::string flagged;
        for (const auto& e : entries) {
            if (!e.cue || e.cue->sheet != sheet) continue;
            const ondulo::CueTrackRef& c = *e.cue;
            // Told at once, while the pre-emphasis numbers are gathered over the whole sheet to
            // make one line. A hidden length of 0 gives no line.
            if (c.place.firstondisc && c.hiddenframes > 0)
                out << escapedname(sheet) << ": " << clocktext(c.hiddenframes) << " ("
                    << ondulo::framestext(c.hiddenframes) << ") of audio before track " << c.number
                    << ", a hidden track: not checked\n";
            if (c.preemphasis) flagged += (flagged.empty() ? "" : ", ") + std::to_string(c.number);
        }
        // A comma in the gathered text means more than one track: "3" gives "track 3" and "3, 5"
        // gives "tracks 3, 5".
        if (!flagged.empty())
            out << escapedname(sheet) << ": pre-emphasis flagged (PRE) on track" << (flagged.find(',') != std::string::npos ? "s " : " ")
                << flagged << ": the audio is to be de-emphasised on playback\n";
    }
}

namespace {

std::string cliplevelstext(const ondulo::ClipLevels& clip) {
    const std::int32_t lo = clip.minclip, hi = clip.maxclip;
    // One "-" when neither side has a clip level. With one side only, the other keeps its place:
    // "-/32000" or "-32000/-".
    if (lo == ondulo::kNoMinClip && hi == ondulo::kNoMaxClip) return "-";
    return (lo == ondulo::kNoMinClip ? std::string("-") : std::to_string(lo)) + "/" +
           (hi == ondulo::kNoMaxClip ? std::string("-") : std::to_string(hi));
}

}  // namespace

// `t` has to come from tablelayout() over the names shown, as its prefix is cut off by length
// alone, without comparing it with `shown`. Tracks with an error or a refusal get their reason in
// place of the figures; the others get one row and, below it, up to two indented notes.
void writetablerow(std::ostream& out, const TrackCheck& r, const std::string& shown, const TableLayout& t) {
    const std::string name = escapedname(shown.substr(std::min(shown.size(), t.prefix.size())));
    const std::string verdict = ondulo::verdictname(r.verdict);
    // Everything but "ok" in capitals: the tracks that need a look stand out.
    std::string caps = verdict;
    // The cast to unsigned char matters: toupper() is undefined for negative values other than
    // EOF.
    if (r.verdict != Verdict::Ok)
        std::transform(caps.begin(), caps.end(), caps.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Cut first, then padded, so the column has exactly its width in bytes.
    std::string line = pad(fit(name, t.track), t.track) + ' ';
    if (r.verdict == Verdict::Error || r.verdict == Verdict::Refused) {
        // The first reason whole; the others are in JSON and CSV.
        std::string why = r.verdict == Verdict::Error ? r.error : r.reasons.empty() ? std::string() : r.reasons[0];
        if (r.reasons.size() > 1) why += " (and " + std::to_string(r.reasons.size() - 1) + " more)";
        // Eight leaves a space after "REFUSED", the longer of the two words that can stand here.
        out << line << pad(caps, 8) << escapedname(why) << '\n';
        return;
    }
    // The widths hold the longest usual contents: "-32768/32767" has 12 characters, and two counts
    // of up to 5 with a slash have 11. Counts and times are shortened before padding so that they
    // keep to their cells.
    line += pad(celltime(r.frames.value_or(0)), 7, true) + ' ' + pad(cliplevelstext(r.clip), 12) + ' ' +
            pad(counttext(r.levels.clippedleft, 5) + "/" + counttext(r.levels.clippedright, 5), 11, true) + ' ' +
            pad(counttext(r.runs.runs, 4), 4, true) + ' ' + pad(counttext(r.runs.longest, 4), 4, true) + ' ' +
            pad(r.runs.firstclip >= 0 ? celltime(r.runs.firstclip) : "-", 7, true) + ' ' +
            pad(dbtext(std::max(r.levels.peakleft, r.levels.peakright)), 6, true) + ' ' +
            pad(r.dr && r.dr->dr ? ondulo::measures::drtext(r.dr->dr) : "-", 4, true);
    const ondulo::measures::LoudnessResult* loud = shownloudness(r);
    if (t.extras.loudness) {
        // One decimal here, while JSON and CSV give two: the column has 5 characters, enough for
        // "-10.3".
        const std::string lufs = loud ? dbdecimal(loud->integrated, 1) : std::string();
        line += ' ' + pad(lufs.empty() ? "-" : lufs, 5, true);
    }
    if (t.extras.truepeak) {
        const std::string tp = loud ? dbdecimal(highertruepeakdb(*loud), 1, true) : std::string();
        line += ' ' + pad(tp.empty() ? "-" : tp, 5, true) + ' ' +
                pad(loud && loud->truepeak ? counttext(static_cast<std::int64_t>(r.loudness->overs), 5) : "-", 5, true);
    }
    if (t.against) {
        std::string offset = "-", differ = "-", firstdiff = "-";
        if (r.comparison) {
            const ondulo::PairComparison& c = *r.comparison;
            if (c.offsetsearch && c.offsetsearch->found) {
                const ondulo::FrameOffset d = c.offsetsearch->offset;
                // An offset such as "-2940" just fits. A longer one is cut with a mark: "+12345"
                // becomes "+123~", and the full value is in JSON and CSV.
                offset = fit((d > 0 ? "+" : "") + std::to_string(d), 5);
            }
            // A comparison without a report counts as 0 here, where the CSV leaves the cell empty.
            differ = counttext(c.report ? c.report->differingframes : 0, 6);
            // A real difference outranks "ends", which is used only when the frames compared agree
            // and the audio still is not the same. When neither applies the cell stays "-".
            if (c.first.end == ondulo::ScanEnd::Found) firstdiff = celltime(c.first.frame);
            else if (!c.coverage.sameaudio()) firstdiff = "ends";  // sound only one file holds
        }
        line += ' ' + pad(offset, 5, true) + ' ' + pad(differ, 6, true) + ' ' + pad(firstdiff, 7, true);
    }
    if (t.verified) line += ' ' + pad(verifiedcell(r), kVerifiedWidth);
    out << line << ' ' << caps << '\n';
    // Notes go on lines of their own because their length is open and would break the columns.
    const std::string note = verdictnote(r);
    if (!note.empty()) out << "    " << escapedname(note) << '\n';
    if (t.verified)
        if (const std::string v = verifiednote(r); !v.empty()) out << "    " << escapedname(v) << '\n';
}

void writejsonrecord(std::ostream& out, const TrackCheck& t) { writejson(out, checkjson(t)); }

// Has to be called once for each track before the legend and the summaries are written, as they
// take their counts and reasons from here. Tracks of a second rip count among the verdicts but not
// in the album's length, DR, loudness or overs, which would otherwise include the same music
// twice.
void CheckTally::add(const TrackCheck& r) {
    switch (r.verdict) {
    case Verdict::Ok: ++ok; break;
    case Verdict::Clipped: ++clipped; break;
    case Verdict::Differs: ++differs; break;
    case Verdict::Refused: ++refused; break;
    case Verdict::Error: ++error; break;
    case Verdict::Short: ++shortened; break;
    case Verdict::Unpaired: ++unpaired; break;
    case Verdict::Offset: ++offset; break;
    }
    // The album's length and DR: of the first rip's tracks.
    if (!r.secondrip) frames += r.frames.value_or(0);
    if (!r.secondrip && r.dr) drs.push_back(*r.dr);
    // Errors and refusals are left out because their rows have no DR cell to explain. Tracks of
    // the second rip are included, as theirs can show a "-" too.
    if (r.dr && !r.dr->dr && r.verdict != Verdict::Error && r.verdict != Verdict::Refused)
        drmissing.insert(ondulo::measures::drmissingtext(r.dr->missing));
    // Indexed by the enumerator's value. Both summaries read 0 to 4 as accurate, matches the log,
    // unverified, mismatch and error, so reordering the enum would mislabel the counts.
    if (r.verified) ++verdicts[static_cast<int>(r.verified->verdict)];
    if (r.loudness) {
        if (const std::string note = loudnessnote(r); !note.empty()) loudnessmissing.insert(note);
        if (!r.secondrip && r.loudness->whole) {
            // The measure itself is kept, not its figures, since albumloudness() works from the
            // tracks' measures and not from their finished results. Parts of tracks stay out, so
            // that they do not distort the album.
            loudness.push_back(r.loudness->measure);
            overs += r.loudness->overs;
        }
    }
}

namespace {

// The pointers are borrowed from the tally, which owns the measures, and are needed only during
// the call.
ondulo::measures::AlbumLoudness albumfigures(const CheckTally& tally) {
    std::vector<const ondulo::measures::Loudness*> tracks;
    for (const auto& l : tally.loudness) tracks.push_back(l.get());
    return ondulo::measures::albumloudness(tracks);
}

// Keeps the order of the rules; no rule gives an empty text, which the JSON writes as null and the
// table as "nothing".
std::string pairedbytext(const std::vector<ondulo::PairRule>& rules) {
    std::string pairedby;
    for (const auto rule : rules) pairedby += (pairedby.empty() ? "" : ", ") + std::string(ondulo::pairrulename(rule));
    return pairedby;
}

}  // namespace

void writejsonsummary(std::ostream& out, const CheckTally& tally, std::size_t tracks, bool against,
                      const std::vector<ondulo::PairRule>& pairedbyrules) {
    const std::string pairedby = pairedbytext(pairedbyrules);
    Json summary{{"summary", true},       {"tracks", tracks},
                 {"ok", tally.ok},        {"clipped", tally.clipped},
                 {"differs", tally.differs}, {"refused", tally.refused},
                 {"error", tally.error},  {"seconds", ondulo::secondstext(tally.frames)},
                 {"short", tally.shortened}, {"unpaired", tally.unpaired},
                 {"offset", tally.offset}};
    // The key appears only for a run with a second rip, where null means that no rule paired
    // anything.
    if (against) summary["paired_by"] = pairedby.empty() ? Json(nullptr) : Json(pairedby);
    const ondulo::measures::AlbumDr dr = ondulo::measures::albumdr(tally.drs);
    summary["dr"] = drjson(dr.dr);
    summary["dr_tracks"] = dr.trackscounted;
    if (tally.verifying) {
        summary["verify"] = Json{{"accurate", tally.verdicts[0]}, {"matches_log", tally.verdicts[1]},
                                 {"unverified", tally.verdicts[2]}, {"mismatch", tally.verdicts[3]},
                                 {"error", tally.verdicts[4]}};
        if (tally.loginfo) summary["log_info"] = *tally.loginfo;
    }
    if (tally.extras.loudness || tally.extras.truepeak) {
        // Of the first rip's tracks read whole.
        const ondulo::measures::AlbumLoudness a = albumfigures(tally);
        // The album's peak is a plain number and not an optional, so without any track read whole
        // it needs this test to become null. The integrated loudness and the gain become null by
        // themselves.
        const bool any = !tally.loudness.empty();
        if (tally.extras.loudness) {
            summary["album_lufs"] = db2json(a.integrated);
            summary["rg_album_gain"] = db2json(a.replaygain);
            summary["rg_album_peak"] = any ? Json(std::round(a.replaygainpeak * 1e6) / 1e6) : Json(nullptr);
        }
        if (tally.extras.truepeak) {
            summary["true_peak_dbtp"] = a.truepeak ? db2json(lineardb(*a.truepeak)) : Json(nullptr);
            summary["overs"] = tally.overs;
            summary["over_dbtp"] = std::round(tally.overdbtp * 100) / 100 + 0.0;
        }
        // Tells how many tracks the album figures rest on; it can be lower than "tracks", as
        // second-rip tracks and those read in part are not counted.
        summary["loudness_tracks"] = tally.loudness.size();
    }
    writejson(out, summary);
}

void writetablesummary(std::ostream& out, const CheckTally& tally, std::size_t tracks, bool against,
                       const std::vector<ondulo::PairRule>& pairedbyrules) {
    const std::string pairedby = pairedbytext(pairedbyrules);
    const std::size_t n = tracks;
    out << n << (n == 1 ? " track, " : " tracks, ") << clocktext(tally.frames) << ": " << tally.ok << " ok, "
        << tally.clipped << " clipped, " << tally.differs << " differ, " << tally.refused << " refused, "
        << tally.error << (tally.error == 1 ? " error" : " errors");
    // The five counts above are printed even when 0; these rarer ones appear only when there is
    // something to tell.
    if (tally.shortened > 0) out << ", " << tally.shortened << " short";
    if (tally.unpaired > 0) out << ", " << tally.unpaired << " unpaired";
    if (tally.offset > 0) out << ", " << tally.offset << " at a read offset";
    if (against) out << "; paired by " << (pairedby.empty() ? "nothing" : pairedby);
    out << '\n';
    const ondulo::measures::AlbumDr dr = ondulo::measures::albumdr(tally.drs);
    // Three outcomes: the album's figure, the reason why it is missing although tracks were
    // measured, or no line at all when no track brought a DR.
    if (dr.dr)
        out << "album " << ondulo::measures::drtext(dr.dr) << ": the mean of the DR of " << dr.trackscounted
            << (dr.trackscounted == 1 ? " track\n" : " tracks\n");
    else if (!tally.drs.empty())
        out << "album DR-: " << ondulo::measures::drmissingtext(dr.missing) << '\n';
    if (tally.verifying)
        out << "verified: " << tally.verdicts[0] << " accurate, " << tally.verdicts[1] << " match the log, "
            << tally.verdicts[2] << " unverified, " << tally.verdicts[3] << " mismatch, " << tally.verdicts[4]
            << " error\n";
    if (tally.extras.loudness || tally.extras.truepeak) {
        const ondulo::measures::AlbumLoudness a = albumfigures(tally);
        const std::size_t k = tally.loudness.size();
        std::string line = "album";
        if (tally.extras.loudness) {
            // The gain is printed only beside an integrated loudness; without one the line shows
            // "LUFS -".
            line += a.integrated ? " " + dbdecimal(a.integrated, 1) + " LUFS (ReplayGain " + dbdecimal(a.replaygain, 2, true) +
                                       " dB)"
                                 : " LUFS -";
        }
        if (tally.extras.truepeak) {
            const std::string tp = a.truepeak ? dbdecimal(lineardb(*a.truepeak), 1, true) : std::string();
            char over[32];
            std::snprintf(over, sizeof over, "%+.1f", tally.overdbtp + 0.0);
            // The comma is needed only after the loudness part. With the true peak alone the line
            // begins "album true peak".
            line += std::string(tally.extras.loudness ? "," : "") + " true peak " + (tp.empty() ? "-" : tp + " dBTP") +
                    ", " + std::to_string(tally.overs) + (tally.overs == 1 ? " over" : " overs") + " above " + over +
                    " dBTP";
        }
        out << line << ": of " << k << (k == 1 ? " track read whole\n" : " tracks read whole\n");
    }
}

}  // namespace cli
