/*
 * Plans the rows of an album check, ties them to a disc when a response or a log is given, and
 * checks them on several threads. The verification writes places and disc tracks into the plan's
 * rows, so it has to run before those rows are handed to the checker. The workers start in the
 * constructor; each claims the next row under one mutex, checks it with the mutex free, and stores
 * the outcome under it again. Stopping sets a flag that the rows' streams test before a read, so a
 * row in flight ends by an exception from its own read.
 */
#include "core/reports/albumcheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/intake/countingstream.h"
#include "core/scans/levelhistogram.h"
#include "core/verify/offsetchecksums.h"
#include "core/verify/verification.h"

namespace ondulo {

AlbumPlan planalbum(const std::vector<std::string>& paths, const std::vector<std::string>& against, bool recursive) {
    AlbumPlan plan;
    plan.listing = listtracks(paths, recursive);
    plan.second = listtracks(against, recursive);
    plan.against = !against.empty();
    std::vector<ListedPath> tracks, secondtracks;
    for (const auto& e : plan.listing.entries)
        if (e.error.empty()) tracks.push_back(e);
    for (const auto& e : plan.second.entries)
        if (e.error.empty()) secondtracks.push_back(e);
    plan.pairing = pairtracks(tracks, secondtracks);
    // `k` moves only on entries without an error, because the pairing was given only those. With
    // entries A, a failed B and C, A takes partners[0], B takes none and C takes partners[1].
    for (std::size_t i = 0, k = 0; i < plan.listing.entries.size(); ++i) {
        const auto& e = plan.listing.entries[i];
        plan.rows.push_back({e, e.error.empty() ? plan.pairing.partners[k++] : std::nullopt, false, {}, std::nullopt, {}});
        AlbumRow& row = plan.rows.back();
        if (e.cue) row.place = e.cue->place;
        // The pairing names a partner only by its path, so its frame range is looked up again in
        // the second listing.
        if (row.partner)
            for (const auto& b : plan.second.entries)
                if (b.path == *row.partner) row.partnercue = b.cue;
    }
    const auto& unpaired = plan.pairing.unpaired;
    // These rows come after all of the first rip's. An entry that could not be listed was kept out
    // of the pairing, so it is not in `unpaired` and needs its own test to get a row.
    for (const auto& e : plan.second.entries)
        if (!e.error.empty() || std::find(unpaired.begin(), unpaired.end(), e.path) != unpaired.end())
            plan.rows.push_back({e, std::nullopt, true, e.cue ? e.cue->place : verify::TrackPlace{}, std::nullopt, {}});
    std::error_code ec;
    // Only a single folder, not searched recursively, counts as one disc here. The error_code
    // overload makes a path that cannot be examined count as no folder instead of throwing.
    if (paths.size() == 1 && !recursive && std::filesystem::is_directory(paths[0], ec)) {
        AlbumRow* first = nullptr;
        AlbumRow* last = nullptr;
        for (auto& row : plan.rows)
            if (!row.secondrip && row.entry.error.empty()) {
                // The pointers stay valid because no row is added after this. In a folder with one
                // usable track both point to the same row, which then gets both flags.
                if (first == nullptr) first = &row;
                last = &row;
            }
        if (first != nullptr) first->place.firstondisc = true;
        if (last != nullptr) last->place.lastondisc = true;
    }
    return plan;
}

// Changes the plan only in its last steps, so every early return leaves the rows as planned and
// the verification empty. An unusable response ends the work before the log is even loaded, while
// an unusable log is dropped and the response still used.
AlbumVerification verifyalbum(AlbumPlan& plan, const std::string& responsepath, const std::string& logpath) {
    AlbumVerification out;
    if (responsepath.empty() && logpath.empty()) return out;
    std::vector<std::string> tracks;
    std::vector<AlbumRow*> rows;
    for (auto& row : plan.rows) {
        if (row.secondrip) continue;
        // One track in error rules out the whole disc: the table of contents is built from all the
        // tracks, and leaving one out would move those after it.
        if (!row.entry.error.empty()) {
            out.discerror = row.entry.path + ": " + row.entry.error;
            return out;
        }
        tracks.push_back(row.entry.path);
        // Kept in step with `tracks`. These point into plan.rows, which must not grow while they
        // are in use.
        rows.push_back(&row);
    }
    // The tracks of one CUE sheet are its disc, laid out as the sheet says (gaps, a hidden
    // track, a data track); track files are the disc without gaps. A mix has no one disc.
    const auto cuerows = std::count_if(rows.begin(), rows.end(), [](const AlbumRow* r) { return r->entry.cue.has_value(); });
    verify::DiscLayout disc;
    if (cuerows > 0) {
        const std::string& sheet = rows.front()->entry.cue ? rows.front()->entry.cue->sheet : std::string();
        // The count is compared first, because the lambda dereferences every row's cue and a plain
        // file has none.
        const bool onesheet = static_cast<std::size_t>(cuerows) == rows.size() &&
                              std::all_of(rows.begin(), rows.end(), [&](const AlbumRow* r) { return r->entry.cue->sheet == sheet; });
        if (!onesheet) {
            out.discerror = "a verification takes the tracks of one CUE sheet, or track files, as the disc; not a mix";
            return out;
        }
        std::error_code ec;
        // The size is taken before the text is read, so that a huge file named as a sheet is
        // refused without being loaded.
        const auto bytes = std::filesystem::file_size(sheet, ec);
        std::ifstream in(sheet, std::ios::binary);
        if (ec || bytes > kMostSheetBytes || !in) {
            out.discerror = sheet + ": cannot read the CUE sheet";
            return out;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        disc = verify::layoutfromcue(sheet, text);
        if (disc.ok()) {
            // The rows in the disc's order: by the sheet's track numbers.
            std::vector<AlbumRow*> ordered;
            // Together with the size test below, this makes rows and disc tracks match one to one.
            // For a sheet with tracks 1 to 3, rows 1 and 3 fail here at track 2; rows 1, 2, 2 and
            // 3 pass the loop but fail the size test, with 3 against 4.
            for (const verify::DiscTrack& d : disc.tracks) {
                const auto at = std::find_if(rows.begin(), rows.end(), [&](const AlbumRow* r) { return r->entry.cue->number == d.number; });
                if (at == rows.end()) {
                    out.discerror = sheet + ": track " + std::to_string(d.number) + " is not among the tracks checked";
                    return out;
                }
                ordered.push_back(*at);
            }
            if (ordered.size() != rows.size()) {
                out.discerror = sheet + ": the tracks checked are not the sheet's audio tracks";
                return out;
            }
            // Only the pointers are reordered; the plan keeps its rows in listing order.
            rows = std::move(ordered);
        }
    } else {
        disc = verify::layoutfromfiles(tracks);
    }
    // The disc ID is required even when only a log is given. A layout that failed above also
    // arrives here, and its own error is the one reported.
    const auto arid = disc.ok() ? verify::accuraterip_discid(disc.toc) : std::nullopt;
    if (!disc.ok() || !arid) {
        out.discerror = disc.ok() ? "the tracks do not make a table of contents" : disc.error;
        return out;
    }
    std::optional<verify::AccurateRipResponse> response;
    if (!responsepath.empty()) {
        response = verify::loadresponse(responsepath, *arid);
        if (!response->ok()) {
            out.responseerror = response->error;
            return out;
        }
    }
    std::optional<verify::RipLog> log;
    if (!logpath.empty()) {
        log = verify::loadriplog(logpath);
        if (!log->ok()) {
            out.logerror = log->error;
            log.reset();
        }
    }
    if (!response && !log) return out;
    // This has to come before the disc is moved away below. `rows` is in disc order by now, so `k`
    // is the track's index on the disc, from 0.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        rows[k]->place = disc.tracks[k].place;
        rows[k]->disctrack = k;
    }
    out.verification = std::make_shared<verify::DiscVerification>(std::move(disc), std::move(response), std::move(log),
                                                                   verify::kOffsetSearchFrames);
    return out;
}

namespace {

// A row's stream that ends its check once the album check is stopped: the next read throws
// (the check then ends in error, which the row does not keep) and marks the row as cut.
class StoppingStream final : public fileio::ForwardingStream {
public:
    // Both flags are held by reference and must outlive the stream.
    StoppingStream(std::unique_ptr<fileio::ReadStream> inner, const std::atomic<bool>& stop, std::atomic<bool>& cut)
        : ForwardingStream(std::move(inner)), stop_(stop), cut_(cut) {}

private:
    void before(std::size_t) override {
        // Relaxed order is enough, as the flag carries no other data with it. The row is marked
        // before the throw, so that work() finds the mark once the check has ended.
        if (stop_.load(std::memory_order_relaxed)) {
            cut_ = true;
            throw std::runtime_error("stopped");
        }
    }
    const std::atomic<bool>& stop_;
    std::atomic<bool>& cut_;
};

std::uintmax_t filebytes(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    // A file whose size cannot be read weighs nothing in the progress total.
    return ec ? 0 : n;
}

// The bytes a track reads: a CUE sheet's track its share of the image.
std::uintmax_t trackbytes(const std::string& path, const std::optional<CueTrackRef>& cue) {
    // A track with 250,000 of an image's 1,000,000 frames, in a file of 4,000,044 bytes, weighs
    // 1,000,011 bytes. An image without frames gives 0, which avoids the division, and a share
    // above 1 is cut to the whole file.
    if (!cue) return filebytes(path);
    if (cue->imageframes <= 0) return 0;
    const long double share = static_cast<long double>(cue->count) / static_cast<long double>(cue->imageframes);
    return static_cast<std::uintmax_t>(static_cast<long double>(filebytes(cue->image)) * std::min<long double>(share, 1));
}

}  // namespace

// The row's own path is tested first, so if both rips name the same path, the first rip's frame
// range is used.
fileio::ByteSource rowsource(const AlbumRow& row, const std::string& path,
                             const std::function<fileio::ByteSource(const std::string&)>& open) {
    if (row.entry.cue && path == row.entry.path) return cuetracksource(*row.entry.cue, open);
    if (row.partnercue && row.partner && path == *row.partner) return cuetracksource(*row.partnercue, open);
    return open ? open(path) : fileio::ByteSource(path);
}

// `rows_` is declared first and so is filled before the other members take their sizes from it.
// The threads start last, once the weights and the total are complete; those are not changed
// afterwards and can be read without the lock.
AlbumCheck::AlbumCheck(std::vector<AlbumRow> rows, const TrackCheckOptions& options, unsigned jobs, bool countbytes,
                       std::function<void(std::size_t)> onrowdone)
    : rows_(std::move(rows)),
      options_(options),
      countbytes_(countbytes),
      onrowdone_(std::move(onrowdone)),
      weights_(rows_.size(), 0),
      counts_(new std::atomic<std::uintmax_t>[rows_.size()]),
      cut_(new std::atomic<bool>[rows_.size()]),
      states_(rows_.size(), State::Waiting),
      results_(rows_.size()) {
    const std::size_t n = rows_.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Set explicitly, because before C++20 new[] leaves atomics without a value.
        counts_[i] = 0;
        cut_[i] = false;
        const AlbumRow& r = rows_[i];
        if (countbytes_ && r.entry.error.empty())
            weights_[i] = trackbytes(r.entry.path, r.entry.cue) + (r.partner ? trackbytes(*r.partner, r.partnercue) : 0);
        total_ += weights_[i];
    }
    // At least one thread is made, even for no rows, where it returns at once. Eight jobs for
    // three rows give three threads.
    const unsigned threads = std::max(
        1u, std::min<unsigned>(jobs == 0 ? passthreads(0) : jobs, static_cast<unsigned>(std::max<std::size_t>(n, 1))));
    for (unsigned t = 0; t < threads; ++t) team_.emplace_back([this] { work(); });
}

AlbumCheck::~AlbumCheck() {
    stop();
    wait();
}

// Runs without the lock, reading only rows and options that stay fixed after construction. A row
// in error becomes a result straight away, without opening a file.
TrackCheck AlbumCheck::checkrow(std::size_t i) {
    const AlbumRow& row = rows_[i];
    if (!row.entry.error.empty()) {
        TrackCheck t;
        t.file = row.entry.path;
        t.error = row.entry.error;
        t.secondrip = row.secondrip;
        t.cue = row.entry.cue;
        return t;
    }
    // A copy for this row, since place, disc track and source differ from row to row while other
    // workers read `options_`.
    TrackCheckOptions mine = options_;
    mine.place = row.place;
    mine.disctrack = row.disctrack;
    std::atomic<std::uintmax_t>& count = counts_[i];
    std::atomic<bool>& cut = cut_[i];
    const bool counted = countbytes_;
    const std::function<fileio::ByteSource(const std::string&)> given = options_.source;
    // Every file of the row (a CUE track's image too) is read through a stream that Stop cuts.
    const std::function<fileio::ByteSource(const std::string&)> open = [this, &count, &cut, counted,
                                                                        given](const std::string& path) {
        // The counting stream lies inside the stopping one, so a read refused by a stop never
        // reaches the counter.
        const fileio::ByteSource file = given ? given(path) : fileio::ByteSource(path);
        const fileio::ByteSource inner = counted ? fileio::countingsource(file, count) : file;
        return fileio::ByteSource::ofstreams(
            [this, inner, &cut] { return std::make_unique<StoppingStream>(inner.open(), interrupt_, cut); }, path);
    };
    if (row.entry.cue || row.partnercue) mine.source = [&row, open](const std::string& path) { return rowsource(row, path, open); };
    else mine.source = open;
    TrackCheck t = row.secondrip ? checkunpaired(row.entry.path, mine) : checktrack(row.entry.path, row.partner, mine);
    t.cue = row.entry.cue;
    return t;
}

void AlbumCheck::work() {
    for (;;) {
        std::size_t i;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Claiming a row and moving `next_` on happen under one lock, so no two workers get
            // the same row.
            if (stopping_ || next_ >= rows_.size()) return;
            i = next_++;
            states_[i] = State::Running;
        }
        TrackCheck r = checkrow(i);
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The mark is set only when a read was really refused. A row that had finished reading
            // when the stop came is therefore kept as Done.
            if (cut_[i]) {
                states_[i] = State::NotChecked;
            } else {
                results_[i] = std::move(r);
                states_[i] = State::Done;
            }
            ++ended_;
        }
        changed_.notify_all();
        // Called with the lock free, so the callback may ask for state() or result(). Rows that
        // stop() takes off the queue get no call; rows cut while running do.
        if (onrowdone_) onrowdone_(i);
    }
}

// Does not wait for the workers. With ten rows and `next_` at 4, rows 4 to 9 become NotChecked and
// add 6 to `ended_`; those of rows 0 to 3 still running add themselves in work().
void AlbumCheck::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) return;
        stopping_ = true;
        interrupt_ = true;
        for (std::size_t i = next_; i < rows_.size(); ++i) {
            states_[i] = State::NotChecked;
            ++ended_;
        }
        next_ = rows_.size();
    }
    changed_.notify_all();
}

bool AlbumCheck::waitrow(std::size_t i, std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> guard(lock_);
    // One condition variable serves every row, so a wake-up may concern another one; the predicate
    // is tested again under the lock each time.
    return changed_.wait_for(guard, most, [&] { return states_[i] == State::Done || states_[i] == State::NotChecked; });
}

// May be called again, as the destructor does, since joined threads are skipped. It must not be
// called from the row callback, where a worker would join itself.
void AlbumCheck::wait() {
    for (auto& t : team_)
        if (t.joinable()) t.join();
}

// Each row is counted once, by its worker or by stop(). This can be true while the last worker is
// still inside its callback.
bool AlbumCheck::finished() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ended_ == rows_.size();
}

AlbumCheck::State AlbumCheck::state(std::size_t i) const {
    std::lock_guard<std::mutex> guard(lock_);
    return states_[i];
}

std::optional<TrackCheck> AlbumCheck::result(std::size_t i) const {
    std::lock_guard<std::mutex> guard(lock_);
    return results_[i];
}

std::size_t AlbumCheck::rowsdone() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ended_;
}

// A running row with weight 100 that has read 250 bytes counts 100, so rereading never pushes the
// sum past the total. A row cut short keeps what it had read, so after a stop the sum can stay
// below the total.
std::uintmax_t AlbumCheck::bytesread() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::uintmax_t sum = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        sum += states_[i] == State::Done ? weights_[i] : std::min<std::uintmax_t>(counts_[i], weights_[i]);
    return sum;
}

}  // namespace ondulo
