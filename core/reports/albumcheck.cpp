#include "core/reports/albumcheck.h"

#include <algorithm>
#include <filesystem>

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
    for (std::size_t i = 0, k = 0; i < plan.listing.entries.size(); ++i) {
        const auto& e = plan.listing.entries[i];
        plan.rows.push_back({e, e.error.empty() ? plan.pairing.partners[k++] : std::nullopt, false, {}, {}});
    }
    const auto& unpaired = plan.pairing.unpaired;
    for (const auto& e : plan.second.entries)
        if (!e.error.empty() || std::find(unpaired.begin(), unpaired.end(), e.path) != unpaired.end())
            plan.rows.push_back({e, std::nullopt, true, {}, {}});
    std::error_code ec;
    if (paths.size() == 1 && !recursive && std::filesystem::is_directory(paths[0], ec)) {
        AlbumRow* first = nullptr;
        AlbumRow* last = nullptr;
        for (auto& row : plan.rows)
            if (!row.secondrip && row.entry.error.empty()) {
                if (first == nullptr) first = &row;
                last = &row;
            }
        if (first != nullptr) first->place.firstondisc = true;
        if (last != nullptr) last->place.lastondisc = true;
    }
    return plan;
}

AlbumVerification verifyalbum(AlbumPlan& plan, const std::string& responsepath, const std::string& logpath) {
    AlbumVerification out;
    if (responsepath.empty() && logpath.empty()) return out;
    std::vector<std::string> tracks;
    std::vector<AlbumRow*> rows;
    for (auto& row : plan.rows) {
        if (row.secondrip) continue;
        if (!row.entry.error.empty()) {
            out.discerror = row.entry.path + ": " + row.entry.error;
            return out;
        }
        tracks.push_back(row.entry.path);
        rows.push_back(&row);
    }
    verify::DiscLayout disc = verify::layoutfromfiles(tracks);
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
    for (std::size_t k = 0; k < rows.size(); ++k) {
        rows[k]->place = disc.tracks[k].place;
        rows[k]->disctrack = k;
    }
    out.verification = std::make_shared<verify::DiscVerification>(std::move(disc), std::move(response), std::move(log),
                                                                   verify::kOffsetSearchFrames);
    return out;
}

namespace {

std::uintmax_t filebytes(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
}

}  // namespace

AlbumCheck::AlbumCheck(std::vector<AlbumRow> rows, const TrackCheckOptions& options, unsigned jobs, bool countbytes,
                       std::function<void(std::size_t)> onrowdone)
    : rows_(std::move(rows)),
      options_(options),
      countbytes_(countbytes),
      onrowdone_(std::move(onrowdone)),
      weights_(rows_.size(), 0),
      counts_(new std::atomic<std::uintmax_t>[rows_.size()]),
      states_(rows_.size(), State::Waiting),
      results_(rows_.size()) {
    const std::size_t n = rows_.size();
    for (std::size_t i = 0; i < n; ++i) {
        counts_[i] = 0;
        const AlbumRow& r = rows_[i];
        if (countbytes_ && r.entry.error.empty())
            weights_[i] = filebytes(r.entry.path) + (r.partner ? filebytes(*r.partner) : 0);
        total_ += weights_[i];
    }
    const unsigned threads = std::max(
        1u, std::min<unsigned>(jobs == 0 ? passthreads(0) : jobs, static_cast<unsigned>(std::max<std::size_t>(n, 1))));
    for (unsigned t = 0; t < threads; ++t) team_.emplace_back([this] { work(); });
}

AlbumCheck::~AlbumCheck() {
    stop();
    wait();
}

TrackCheck AlbumCheck::checkrow(std::size_t i) {
    const AlbumRow& row = rows_[i];
    if (!row.entry.error.empty()) {
        TrackCheck t;
        t.file = row.entry.path;
        t.error = row.entry.error;
        t.secondrip = row.secondrip;
        return t;
    }
    TrackCheckOptions mine = options_;
    mine.place = row.place;
    mine.disctrack = row.disctrack;
    if (countbytes_) {
        std::atomic<std::uintmax_t>& count = counts_[i];
        mine.source = [&count](const std::string& path) { return fileio::countingsource(path, count); };
    }
    return row.secondrip ? checkunpaired(row.entry.path, mine) : checktrack(row.entry.path, row.partner, mine);
}

void AlbumCheck::work() {
    for (;;) {
        std::size_t i;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_ || next_ >= rows_.size()) return;
            i = next_++;
            states_[i] = State::Running;
        }
        TrackCheck r = checkrow(i);
        {
            std::lock_guard<std::mutex> guard(lock_);
            results_[i] = std::move(r);
            states_[i] = State::Done;
            ++ended_;
        }
        changed_.notify_all();
        if (onrowdone_) onrowdone_(i);
    }
}

void AlbumCheck::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) return;
        stopping_ = true;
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
    return changed_.wait_for(guard, most, [&] { return states_[i] == State::Done || states_[i] == State::NotChecked; });
}

void AlbumCheck::wait() {
    for (auto& t : team_)
        if (t.joinable()) t.join();
}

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

std::uintmax_t AlbumCheck::bytesread() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::uintmax_t sum = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        sum += states_[i] == State::Done ? weights_[i] : std::min<std::uintmax_t>(counts_[i], weights_[i]);
    return sum;
}

}  // namespace ondulo
