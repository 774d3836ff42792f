// ondulo-cli check PATH... [--against PATH...]: a whole album in one call. The tracks are
// listed, paired and checked by the album run (ondulo::AlbumCheck) on several threads; each typed result
// goes out, in the listing's order, through the writers of checkformat.h.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/checkformat.h"
#include "cli/common.h"
#include "cli/verifyformat.h"
#include "core/reports/levelstatistics.h"
#include "core/reports/comparedframes.h"
#include "core/scans/levelhistogram.h"
#include "core/scans/readoffset.h"
#include "core/reports/albumcheck.h"
#include "core/reports/pairing.h"
#include "core/reports/trackcheck.h"
#include "core/intake/wavfile.h"
#include "core/verify/offsetchecksums.h"
#include "core/verify/verification.h"

namespace cli {

namespace {

using ondulo::TrackCheck;
using ondulo::Verdict;

struct CheckOptions {
    std::vector<std::string> paths;
    std::vector<std::string> against;
    std::int64_t minlength = 3;
    std::string maxoffset;  // --find-offset's MAX as given; the default when empty
    std::int64_t jobs = 0;
    bool recursive = false;
    bool json = false;
    bool csv = false;
    // Verification: a saved AccurateRip response and a ripping log, as verify takes them.
    std::string accuraterip;
    std::string log;
    // Loudness and true peak, asked for on their own.
    bool loudness = false;
    bool truepeak = false;
    double overdbtp = 0.0;
};

// --over LEVEL: dBTP as a plain decimal number ("-1", "0.5", "+1.25"), from kLowestOver to
// kHighestOver; nothing for any other text (no exponent, no "inf" or "nan").
constexpr double kLowestOver = -20.0, kHighestOver = 12.0;
std::optional<double> overlevel(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0, point = 0;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') ++digits;
        else if (text[i] == '.' && point == 0) ++point;
        else return std::nullopt;
    }
    if (digits == 0 || digits > 12) return std::nullopt;
    const double level = std::strtod(text.c_str(), nullptr);
    if (!(level >= kLowestOver && level <= kHighestOver)) return std::nullopt;
    return level;
}

// ---- Progress on a terminal: the tracks done and the bytes read, also inside a track.

class BatchBar {
public:
    BatchBar(std::size_t tracks, std::uintmax_t bytes)
        : tracks_(tracks), bytes_(std::max<std::uintmax_t>(bytes, 1)), start_(std::chrono::steady_clock::now()) {
        show();
    }
    ~BatchBar() { std::cerr << "\r\033[K" << std::flush; }
    void done() {
        ++done_;
        show();
    }
    // `read`: the bytes read of the tracks done and of those being read.
    void reading(std::uintmax_t read) {
        if (read == read_) return;
        read_ = std::min(read, bytes_);
        show();
    }

private:
    void show() {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::ostringstream s;
        s << "\rcheck: " << done_ << " of " << tracks_ << " tracks, " << read_ / 1000000 << " of " << bytes_ / 1000000
          << " MB";
        if (read_ > 0 && done_ < tracks_) {
            const double left = elapsed * static_cast<double>(bytes_ - read_) / static_cast<double>(read_);
            s << ", about " << static_cast<long long>(left + 0.5) << " s left";
        }
        std::cerr << s.str() << "\033[K" << std::flush;
    }
    std::size_t tracks_, done_ = 0;
    std::uintmax_t bytes_, read_ = 0;
    std::chrono::steady_clock::time_point start_;
};

// ---- Verification: the first rip's tracks, in order, taken as the whole disc.

struct Verifying {
    std::shared_ptr<const ondulo::verify::DiscVerification> verification;
    std::optional<Json> loginfo;
    std::string logpath;
};

// The verification the options ask for, with the rows' places and disc tracks set; nothing
// when none is asked for, or after reporting why it cannot be made (exit 2), with `stop` set
// when the tracks are not to be checked either: they do not make a disc, the response cannot
// be used. (A log that cannot be read is an error for that check alone, as in verify.) A log
// found beside a folder of tracks (not named with --log) is used only when the disc can be
// laid out, and said on stderr.
std::optional<Verifying> verifying(const CheckOptions& o, ondulo::AlbumPlan& plan, bool& stop) {
    stop = false;
    std::error_code ec;
    std::string logpath = o.log;
    bool logfound = false;
    if (logpath.empty() && o.paths.size() == 1 && !o.recursive && std::filesystem::is_directory(o.paths[0], ec)) {
        logpath = logbeside(o.paths[0]);
        logfound = !logpath.empty();
    }
    const ondulo::AlbumVerification made = ondulo::verifyalbum(plan, o.accuraterip, logpath);
    const bool asked = !o.accuraterip.empty() || !o.log.empty();
    if (!made.discerror.empty()) {
        if (!asked) return std::nullopt;
        std::cerr << "check: " << escapedname(made.discerror) << ": the tracks do not make a disc to verify\n";
        raise(kUsageOrFileError);
        stop = true;
        return std::nullopt;
    }
    if (!made.responseerror.empty()) {
        fileerror(o.json, o.accuraterip, made.responseerror);
        stop = true;
        return std::nullopt;
    }
    if (!made.logerror.empty()) {
        // Found, not asked for: a log that cannot be used is passed over, with a word.
        if (logfound)
            std::cerr << "check: the log beside the tracks is not used: " << escapedname(logpath) << ": "
                      << escapedname(made.logerror) << '\n';
        else
            fileerror(o.json, logpath, "the log cannot be checked against: " + made.logerror);
    }
    if (!made.verification) return std::nullopt;
    Verifying out;
    out.verification = made.verification;
    if (const auto* log = made.verification->log()) {
        if (logfound)
            std::cerr << "check: the tracks are checked against the log beside them: " << escapedname(logpath) << '\n';
        out.loginfo = loginfojson(logpath, *log);
        out.logpath = logpath;
    }
    return out;
}

void runcheck(const CheckOptions& o) {
    ondulo::AlbumPlan plan = ondulo::planalbum(o.paths, o.against, o.recursive);
    for (const auto& note : plan.listing.notes) std::cerr << "check: " << escapedname(note) << '\n';
    for (const auto& note : plan.second.notes) std::cerr << "check: " << escapedname(note) << '\n';
    const bool against = plan.against;
    if (against && plan.second.entries.empty()) {
        std::cerr << "check: --against names no track\n";
        raise(kUsageOrFileError);
    }
    if (plan.listing.entries.empty()) {
        std::cerr << "check: no WAV or FLAC file found\n";
        raise(kUsageOrFileError);
        return;
    }

    bool stop = false;
    const std::optional<Verifying> verify = verifying(o, plan, stop);
    if (stop) return;

    ondulo::TrackCheckOptions options;
    options.minimumlength = o.minlength;
    if (verify) options.verification = verify->verification;
    if (!o.maxoffset.empty()) options.maxoffset = static_cast<ondulo::FrameOffset>(std::stoll(o.maxoffset));
    options.secondrip = against;
    if (o.loudness || o.truepeak) {
        ondulo::measures::LoudnessOptions loudness;
        loudness.truepeak = o.truepeak;
        loudness.loudness = o.loudness;
        loudness.overthreshold = o.overdbtp;
        options.loudness = loudness;
    }
    const CheckExtras extras{o.loudness, o.truepeak};

    const std::size_t n = plan.rows.size();
    const bool progress = stderristerminal();
    ondulo::AlbumCheck check(plan.rows, options, static_cast<unsigned>(o.jobs), progress);

    std::unique_ptr<BatchBar> bar;
    if (progress && n > 0) bar = std::make_unique<BatchBar>(n, check.bytestotal());
    std::vector<std::string> shownnames;
    for (const auto& row : plan.rows) shownnames.push_back(row.entry.shown);
    TableLayout layout = tablelayout(against, shownnames);
    layout.verified = verify.has_value();
    layout.extras = extras;
    std::vector<ondulo::ListedPath> entries;
    for (const auto& row : plan.rows) entries.push_back(row.entry);
    CheckExtras csvextras = extras;
    csvextras.cue = anycuetrack(entries);
    csvextras.verified = layout.verified;
    if (o.csv) {
        writecsvheader(std::cout, against, csvextras);
    } else if (!o.json) {
        if (verify && verify->verification->log())
            std::cout << loginfoline(verify->logpath, *verify->verification->log()) << '\n';
        writetableheader(std::cout, layout);
    }

    CheckTally tally;
    if (verify) {
        tally.verifying = true;
        tally.loginfo = verify->loginfo;
    }
    tally.extras = extras;
    tally.overdbtp = o.overdbtp;
    // Records go out in row order, each as soon as it and those before it are done.
    for (std::size_t i = 0; i < n; ++i) {
        while (!check.waitrow(i, std::chrono::milliseconds(250)))
            if (bar) bar->reading(check.bytesread());
        const TrackCheck r = *check.result(i);
        if (bar) bar->done();
        if (r.verdict == Verdict::Error) {
            bar.reset();  // the message goes on a line of its own
            std::cerr << escapedname(r.file) << ": " << escapedname(r.error) << '\n';
            if (progress && i + 1 < n) bar = std::make_unique<BatchBar>(n, check.bytestotal());
        }
        tally.add(r);
        raise(r.verdict == Verdict::Ok      ? kNothingToReport
              : r.verdict == Verdict::Error ? kUsageOrFileError
                                            : kSomethingToReport);
        if (r.verified) {
            if (r.verified->verdict == ondulo::verify::TrackVerdict::Error) raise(kUsageOrFileError);
            else if (r.verified->fails) raise(kSomethingToReport);
        }
        if (o.json) writejsonrecord(std::cout, r);
        else if (o.csv) writecsvrow(std::cout, r, against, csvextras);
        else writetablerow(std::cout, r, plan.rows[i].entry.shown, layout);
        std::cout.flush();
    }
    check.wait();
    bar.reset();

    if (o.json) {
        writejsonsummary(std::cout, tally, n, against, plan.pairing.pairedby);
    } else if (!o.csv) {
        writetablesummary(std::cout, tally, n, against, plan.pairing.pairedby);
        writetablelegend(std::cout, layout, o.minlength, tally);
        if (csvextras.cue) writecuelegend(std::cout, entries);
    }
}

}  // namespace

void addcheck(CLI::App& app) {
    auto options = std::make_shared<CheckOptions>();
    auto* sub = app.add_subcommand("check", "Check a set of tracks (files and folders) in one call: clip statistics per "
                                            "track and, with --against, the comparison with a second rip");
    sub->add_option("PATH", options->paths, "WAV or FLAC files, folders of them, or CUE sheets (each track a row)")->required();
    sub->add_option("--against", options->against,
                    "the second rip: files or folders, paired by name, then by track number, then in order "
                    "when both hold as many tracks");
    sub->add_flag("-r,--recursive", options->recursive, "descend into the folders' sub-folders");
    addminlengthoption(sub, options->minlength);
    addfindoffsetoption(sub, options->maxoffset);
    addjobsoption(sub, options->jobs);
    sub->add_option("--accuraterip", options->accuraterip,
                    "a saved AccurateRip response (dBAR-...bin) for the tracks taken as the whole disc, as verify "
                    "takes them; pressing offsets within 2940 frames are searched")
        ->type_name("FILE");
    sub->add_option("--log", options->log,
                    "a ripping log to check the tracks against, as verify does; without it, the one .log file "
                    "in the folder checked is taken when there is one")
        ->type_name("FILE");
    auto* json = sub->add_flag("--json", options->json, "one JSON object per track, one per line, then a summary");
    sub->add_flag("--csv", options->csv, "one CSV row per track, after a header row")->excludes(json);
    sub->add_flag("--loudness", options->loudness,
                  "per track the integrated loudness (LUFS), loudness range (LU), sample peak and ReplayGain 2 gain "
                  "and peak; the album's loudness and gain in the summary");
    auto* truepeak = sub->add_flag("--true-peak", options->truepeak,
                                   "per track the true peak per channel (dBTP, 4x oversampled) and the overs: the "
                                   "stretches whose true peak exceeds --over");
    sub->add_option(
           "--over",
           [options](const CLI::results_t& values) {
               const auto level = overlevel(values.back());
               if (level) options->overdbtp = *level;
               return level.has_value();
           },
           "with --true-peak: the level in dBTP an over exceeds, a decimal number from -20 to 12 (default 0.0)")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                if (overlevel(text)) return "";
                return printable(text) + " is not a level in dBTP from -20 to 12 (a decimal number such as -1 or 0.5)";
            },
            ""))
        ->type_name("LEVEL")
        ->needs(truepeak);
    sub->footer(kNumbersAccepted);
    sub->callback([options] { runcheck(*options); });
}

}  // namespace cli

namespace cli {
void addminlengthoption(CLI::App* sub, std::int64_t& minlength) {
    addinteger(sub, "--min-length", minlength, std::numeric_limits<std::int64_t>::min(),
               std::numeric_limits<std::int64_t>::max(), "minimum length of a clipped run in samples, held to 1..41 (default 3)");
}
void addjobsoption(CLI::App* sub, std::int64_t& jobs) {
    addinteger(sub, "-j,--jobs", jobs, 1, kMostJobs, "tracks checked at the same time, 1 to 256 (default: one per core)");
}
}  // namespace cli
