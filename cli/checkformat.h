// The records of `ondulo-cli check`: each track's typed result as a JSON object, a CSV row or a
// row of the text table, and the album's summary. Each writer writes whole lines to the stream
// it is given; none of them flushes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/common.h"
#include "core/reports/pairing.h"
#include "core/reports/trackcheck.h"

namespace cli {

// A line on what a track's verdict rests on, for the verdicts that need a word; empty otherwise.
std::string verdictnote(const ondulo::TrackCheck& t);

// JSON Lines: one object per track, then the summary.
Json checkjson(const ondulo::TrackCheck& t);
void writejsonrecord(std::ostream& out, const ondulo::TrackCheck& t);

// The figures asked for beyond those every check gives (check --loudness, --true-peak).
struct CheckExtras {
    bool loudness = false;
    bool truepeak = false;
    bool cue = false;       // some track is a CUE sheet's (CSV only)
    bool verified = false;  // --accuraterip, --log (CSV only; the table has TableLayout::verified)
};

// CSV: a header row, then one row per track. With `against` the comparison's columns sit
// between the track's own and the last ones, empty for a track that was not compared.
// Then the extras' columns, each set only when asked for: with `cue` (some track is a CUE
// sheet's) cue, track, image, start_frame, pre_emphasis, hidden_track_frames (empty for a
// track that is a file); with `verified` (--accuraterip, --log) the verification's, empty for
// a track without a record; with `loudness` and `truepeak` theirs.
void writecsvheader(std::ostream& out, bool against, const CheckExtras& extras = {});
void writecsvrow(std::ostream& out, const ondulo::TrackCheck& t, bool against, const CheckExtras& extras = {});

// The text table: the header, a row (and a note line under it where the verdict needs a
// word) per track, then the summary and the legend.
struct TableLayout {
    bool against;
    std::size_t track;
    std::string prefix;  // the start all shown names share, shown once above the table
    bool verified = false;  // the "verified" column (--accuraterip, --log)
    CheckExtras extras{};  // their columns come after DR
};
// The track column is as wide as the longest name shown (the part after the common prefix),
// up to 40 characters.
TableLayout tablelayout(bool against, const std::vector<std::string>& names);
void writetableheader(std::ostream& out, const TableLayout& t);
// `shown`: the track's name as listed (ListedPath::shown).
void writetablerow(std::ostream& out, const ondulo::TrackCheck& r, const std::string& shown, const TableLayout& t);

// The "verified" cell of a track: "accurate", "log ok", "NOT FOUND", "MISMATCH", "ERROR", or
// "-" for a track without a record; and the line under the row where it needs a word.
std::string verifiedcell(const ondulo::TrackCheck& r);
std::string verifiednote(const ondulo::TrackCheck& r);

// m:ss.s, as a player shows a time.
std::string clocktext(ondulo::FrameIndex frame);

// The verdicts counted over the album's records, and its length.
struct CheckTally {
    std::size_t ok = 0, clipped = 0, differs = 0, refused = 0, error = 0, shortened = 0, unpaired = 0, offset = 0;
    ondulo::FrameIndex frames = 0;  // the frames present in the first rip's tracks
    std::vector<ondulo::measures::DrResult> drs;  // the DR of the first rip's tracks that were read
    std::set<std::string> drmissing;              // why a row's DR is "-", in a few words
    // With a verification: the records' verdicts counted (index: verify::TrackVerdict), and
    // the log's record when a log was read.
    bool verifying = false;
    std::size_t verdicts[5] = {0, 0, 0, 0, 0};
    std::optional<Json> loginfo;
    // With loudness asked for: the measures of the first rip's tracks read whole, for the
    // album's figures; why a row has no loudness; the overs counted, above `overdbtp`.
    CheckExtras extras;
    double overdbtp = 0.0;
    std::vector<std::shared_ptr<const ondulo::measures::Loudness>> loudness;
    std::set<std::string> loudnessmissing;
    std::size_t overs = 0;
    void add(const ondulo::TrackCheck& r);
};

// Why a track read has no loudness figure, in a few words; empty when it has one.
std::string loudnessnote(const ondulo::TrackCheck& t);
// Under the table: what the terse column heads stand for, and why a DR is "-" where one is.
void writetablelegend(std::ostream& out, const TableLayout& t, std::int64_t minlength, const CheckTally& tally);
// After the legend, for the tracks of CUE sheets among `entries`: the audio before a sheet's
// first track (a hidden track, not checked) and the tracks flagged for pre-emphasis. Nothing
// when there are none.
void writecuelegend(std::ostream& out, const std::vector<ondulo::ListedPath>& entries);
// Whether any of the entries is a CUE sheet's track (the CSV's CUE columns).
bool anycuetrack(const std::vector<ondulo::ListedPath>& entries);

// `tracks`: the records written; `pairedby`: the rules that paired a track (Pairing::pairedby).
void writejsonsummary(std::ostream& out, const CheckTally& tally, std::size_t tracks, bool against,
                      const std::vector<ondulo::PairRule>& pairedby);
void writetablesummary(std::ostream& out, const CheckTally& tally, std::size_t tracks, bool against,
                       const std::vector<ondulo::PairRule>& pairedby);

}  // namespace cli
