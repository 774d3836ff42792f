// ondulo-cli check PATH... [--against PATH...]: a whole album in one call. The tracks are
// listed and paired, and checked (ondulo::checktrack) on several threads; each typed result
// goes out, in the listing's order, through the writers of checkformat.h.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/check.h"
#include "cli/checkformat.h"
#include "cli/common.h"
#include "core/reports/levelstatistics.h"
#include "core/reports/comparedframes.h"
#include "core/scans/levelhistogram.h"
#include "core/scans/readoffset.h"
#include "core/reports/pairing.h"
#include "core/reports/trackcheck.h"
#include "core/intake/framereader.h"
#include "core/intake/wavfile.h"
#include "core/verify/trackchecksums.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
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
};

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

std::uintmax_t filebytes(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

// A stream that counts the bytes read through it into a counter shared with the bar.
class CountingStream final : public fileio::ReadStream {
public:
    CountingStream(std::unique_ptr<fileio::ReadStream> inner, std::atomic<std::uintmax_t>& count)
        : ReadStream(inner->path()), inner_(std::move(inner)), count_(count) {}
    std::size_t read(void* buffer, std::size_t count) override {
        const std::size_t n = inner_->read(buffer, count);
        position_ += static_cast<fileio::ByteOffset>(n);
        count_ += n;
        return n;
    }
    void seek(fileio::ByteOffset position) override {
        inner_->seek(position);
        position_ = position;
    }
    fileio::ByteOffset size() const override { return inner_->size(); }

private:
    std::unique_ptr<fileio::ReadStream> inner_;
    std::atomic<std::uintmax_t>& count_;
};

// One row of the output: a listed path of the first rip, or of the second one that no track took.
struct Row {
    ondulo::ListedPath entry;
    std::optional<std::string> partner;
    bool secondrip = false;
};

using FrameIndexOrNone = std::optional<ondulo::FrameIndex>;

// The frames the check of an accepted track reads (those present, no more than declared);
// nothing for a file that is refused or cannot be opened (its check says why).
FrameIndexOrNone checksumframes(const std::string& path) {
    try {
        const ondulo::FrameReader reader(path);
        if (!reader.intake().accepted()) return std::nullopt;
        return std::min(reader.fileframes(), reader.intake().frames());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void runcheck(const CheckOptions& o) {
    const ondulo::Listing listing = ondulo::listtracks(o.paths, o.recursive);
    const ondulo::Listing second = ondulo::listtracks(o.against, o.recursive);
    for (const auto& note : listing.notes) std::cerr << "check: " << escapedname(note) << '\n';
    for (const auto& note : second.notes) std::cerr << "check: " << escapedname(note) << '\n';
    const bool against = !o.against.empty();
    if (against && second.entries.empty()) {
        std::cerr << "check: --against names no track\n";
        raise(kUsageOrFileError);
    }
    if (listing.entries.empty()) {
        std::cerr << "check: no WAV or FLAC file found\n";
        raise(kUsageOrFileError);
        return;
    }
    std::vector<ondulo::ListedPath> tracks, secondtracks;
    for (const auto& e : listing.entries)
        if (e.error.empty()) tracks.push_back(e);
    for (const auto& e : second.entries)
        if (e.error.empty()) secondtracks.push_back(e);
    const ondulo::Pairing pairing = ondulo::pairtracks(tracks, secondtracks);

    std::vector<Row> rows;
    for (std::size_t i = 0, k = 0; i < listing.entries.size(); ++i) {
        const auto& e = listing.entries[i];
        rows.push_back({e, e.error.empty() ? pairing.partners[k++] : std::nullopt, false});
    }
    for (const auto& e : second.entries)
        if (!e.error.empty() ||
            std::find(pairing.unpaired.begin(), pairing.unpaired.end(), e.path) != pairing.unpaired.end())
            rows.push_back({e, std::nullopt, true});

    ondulo::TrackCheckOptions options;
    options.minimumlength = o.minlength;
    if (!o.maxoffset.empty()) options.maxoffset = static_cast<ondulo::FrameOffset>(std::stoll(o.maxoffset));
    options.secondrip = against;

    // The tracks of one folder, in order, are taken as a disc: its first and last track's
    // AccurateRip sums leave out the frames at the disc's ends. Files named one by one are
    // middle tracks.
    std::error_code ec;
    const bool disc = o.paths.size() == 1 && !o.recursive && fs::is_directory(o.paths[0], ec);
    std::size_t firsttrack = rows.size(), lasttrack = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].secondrip && rows[i].entry.error.empty()) {
            if (firsttrack == rows.size()) firsttrack = i;
            lasttrack = i;
        }

    const std::size_t n = rows.size();
    const bool progress = stderristerminal();
    std::vector<std::optional<TrackCheck>> results(n);
    std::vector<std::uintmax_t> weights(n);
    std::vector<std::atomic<std::uintmax_t>> bytesread(n);
    std::uintmax_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        weights[i] = rows[i].entry.error.empty() ? filebytes(rows[i].entry.path) + (rows[i].partner ? filebytes(*rows[i].partner) : 0) : 0;
        total += weights[i];
    }
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    auto checkrow = [&](std::size_t i) {
        const Row& row = rows[i];
        if (!row.entry.error.empty()) {
            TrackCheck t;
            t.file = row.entry.path;
            t.error = row.entry.error;
            t.secondrip = row.secondrip;
            return t;
        }
        ondulo::TrackCheckOptions mine = options;
        // The checksums ride on the check's one read of the track.
        std::optional<ondulo::verify::TrackChecksums> sums;
        std::optional<ondulo::SinkProcessor> rider;
        FrameIndexOrNone count = row.secondrip ? std::nullopt : checksumframes(row.entry.path);
        if (count) {
            sums.emplace(0, *count, ondulo::verify::TrackPlace{i == firsttrack && disc, i == lasttrack && disc});
            rider.emplace(*sums);
            mine.riders.push_back(&*rider);
        }
        if (progress) {
            std::atomic<std::uintmax_t>& count = bytesread[i];
            mine.source = [&count](const std::string& path) {
                const fileio::ByteSource file(path);
                return fileio::ByteSource::ofstreams(
                    [file, &count] { return std::make_unique<CountingStream>(file.open(), count); }, path);
            };
        }
        TrackCheck t = row.secondrip ? ondulo::checkunpaired(row.entry.path, mine)
                                     : ondulo::checktrack(row.entry.path, row.partner, mine);
        if (sums && t.verdict != Verdict::Error && t.accepted && t.frames == count) {
            const ondulo::verify::TrackChecksumResult c = sums->result();
            if (c.complete) t.checksums = c;
        }
        return t;
    };
    auto worker = [&] {
        for (std::size_t i; (i = next++) < n;) {
            TrackCheck r = checkrow(i);
            std::lock_guard<std::mutex> guard(lock);
            results[i] = std::move(r);
            ready.notify_all();
        }
    };
    const unsigned jobs = std::max(1u, std::min<unsigned>(o.jobs == 0 ? ondulo::passthreads(0) : static_cast<unsigned>(o.jobs),
                                                           static_cast<unsigned>(std::max<std::size_t>(n, 1))));
    std::vector<std::thread> team;
    for (unsigned t = 0; t < jobs; ++t) team.emplace_back(worker);

    std::unique_ptr<BatchBar> bar;
    if (progress && n > 0) bar = std::make_unique<BatchBar>(n, total);
    // The bytes read so far, each track's counted up to its size (a track is read more than once).
    auto readsofar = [&] {
        std::uintmax_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += std::min<std::uintmax_t>(bytesread[i], weights[i]);
        return sum;
    };
    std::vector<std::string> shownnames;
    for (const auto& row : rows) shownnames.push_back(row.entry.shown);
    const TableLayout layout = tablelayout(against, shownnames);
    if (o.csv) writecsvheader(std::cout, against);
    else if (!o.json) writetableheader(std::cout, layout);

    CheckTally tally;
    // Records go out in row order, each as soon as it and those before it are done.
    for (std::size_t i = 0; i < n; ++i) {
        TrackCheck r;
        {
            std::unique_lock<std::mutex> guard(lock);
            while (!results[i].has_value()) {
                ready.wait_for(guard, std::chrono::milliseconds(250));
                if (bar) bar->reading(readsofar());
            }
            r = std::move(*results[i]);
        }
        if (bar) {
            bytesread[i] = weights[i];
            bar->done();
        }
        if (r.verdict == Verdict::Error) {
            bar.reset();  // the message goes on a line of its own
            std::cerr << escapedname(r.file) << ": " << escapedname(r.error) << '\n';
            if (progress && i + 1 < n) bar = std::make_unique<BatchBar>(n, total);
        }
        tally.add(r);
        raise(r.verdict == Verdict::Ok      ? kNothingToReport
              : r.verdict == Verdict::Error ? kUsageOrFileError
                                            : kSomethingToReport);
        if (o.json) writejsonrecord(std::cout, r);
        else if (o.csv) writecsvrow(std::cout, r, against);
        else writetablerow(std::cout, r, rows[i].entry.shown, layout);
        std::cout.flush();
    }
    for (auto& t : team) t.join();
    bar.reset();

    if (o.json) {
        writejsonsummary(std::cout, tally, n, against, pairing.pairedby);
    } else if (!o.csv) {
        writetablesummary(std::cout, tally, n, against, pairing.pairedby);
        writetablelegend(std::cout, layout, o.minlength);
    }
}

}  // namespace

void addcheck(CLI::App& app) {
    auto options = std::make_shared<CheckOptions>();
    auto* sub = app.add_subcommand("check", "Check a set of tracks (files and folders) in one call: clip statistics per "
                                            "track and, with --against, the comparison with a second rip");
    sub->add_option("PATH", options->paths, "WAV or FLAC files, or folders of them")->required();
    sub->add_option("--against", options->against,
                    "the second rip: files or folders, paired by name, then by track number, then in order "
                    "when both hold as many tracks");
    sub->add_flag("-r,--recursive", options->recursive, "descend into the folders' sub-folders");
    addminlengthoption(sub, options->minlength);
    addfindoffsetoption(sub, options->maxoffset);
    addjobsoption(sub, options->jobs);
    auto* json = sub->add_flag("--json", options->json, "one JSON object per track, one per line, then a summary");
    sub->add_flag("--csv", options->csv, "one CSV row per track, after a header row")->excludes(json);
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
