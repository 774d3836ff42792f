// The album check as a whole: which rows it has (the tracks listed, each with its partner in a
// second rip, then the second rip's tracks that no track took), checking them on several
// threads, Stop, and the bytes read so far for a progress bar. The command line and the album
// window both run it, and both count and write its rows with the check's writers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/reports/pairing.h"
#include "core/reports/trackcheck.h"
#include "core/verify/trackchecksums.h"

namespace ondulo {

// One row of an album check: a listed path of the first rip (an entry with an error is a row
// in error), or of the second rip when no track took it or it could not be listed.
struct AlbumRow {
    ListedPath entry;
    std::optional<std::string> partner;
    bool secondrip = false;
    // The tracks of one folder, in order, are a disc: its first and last track get the
    // AccurateRip rules of a disc's ends. Files named one by one are middle tracks; a CUE
    // sheet's tracks take their places on the sheet's disc.
    verify::TrackPlace place;
    // The partner's frame range when it is a track of a CUE sheet.
    std::optional<CueTrackRef> partnercue = std::nullopt;
    // With a verification: the row's track on the disc (from 0).
    std::optional<std::size_t> disctrack;
};

// The source a row's track (or its partner, a path of the second rip) is read from: a CUE
// sheet's track as its frame range of the image, any other path as the file; the files are
// opened through `open` (by their paths when empty).
fileio::ByteSource rowsource(const AlbumRow& row, const std::string& path,
                             const std::function<fileio::ByteSource(const std::string&)>& open = {});

struct AlbumPlan {
    Listing listing;
    Listing second;       // empty without a second rip
    bool against = false;  // a second rip was named
    Pairing pairing;
    std::vector<AlbumRow> rows;
};
// Lists `paths` (and `against`, the second rip, when not empty) and pairs the tracks.
AlbumPlan planalbum(const std::vector<std::string>& paths, const std::vector<std::string>& against, bool recursive);

// A verification of the first rip's tracks (an AccurateRip response, a ripping log): they are
// taken, in order, as the whole disc, with the first and last track's AccurateRip rules.
struct AlbumVerification {
    // None when nothing can be verified; otherwise the rows of the first rip have their place
    // and disc track set.
    std::shared_ptr<const verify::DiscVerification> verification;
    std::string discerror;      // the tracks do not make a disc (a track in error, not CD audio)
    std::string responseerror;  // the response cannot be used (nothing is verified then)
    std::string logerror;       // the log cannot be checked against (the response still is)
};
// `responsepath`, `logpath`: empty when not given. Pressing offsets within 2940 frames are
// searched for a track the response does not know at offset 0.
AlbumVerification verifyalbum(AlbumPlan& plan, const std::string& responsepath, const std::string& logpath);

// Runs the checks of the rows on `jobs` threads (0: one per core, never more than rows), in
// row order as threads come free. The object stops the run and waits for it when it goes.
class AlbumCheck {
public:
    enum class State { Waiting, Running, Done, NotChecked };

    // With `countbytes`, the tracks are read through counting streams for bytesread();
    // `onrowdone` (optional) is called on the worker's thread as each row's check ends.
    AlbumCheck(std::vector<AlbumRow> rows, const TrackCheckOptions& options, unsigned jobs, bool countbytes,
               std::function<void(std::size_t)> onrowdone = {});
    ~AlbumCheck();
    AlbumCheck(const AlbumCheck&) = delete;
    AlbumCheck& operator=(const AlbumCheck&) = delete;

    std::size_t size() const { return rows_.size(); }
    const AlbumRow& row(std::size_t i) const { return rows_[i]; }

    // No row starts from now on, the rows waiting become NotChecked, and the rows being
    // checked end at their next read: each of them becomes NotChecked too, unless its check
    // had read all it needed (it is then Done, whole). A row never holds part of a check.
    void stop();
    // Waits up to `most` for row `i` to be Done or NotChecked; true when it is.
    bool waitrow(std::size_t i, std::chrono::milliseconds most);
    // Waits for every thread to end.
    void wait();
    // Every row is Done or NotChecked.
    bool finished() const;

    State state(std::size_t i) const;
    // The check of a row that is Done; nothing otherwise.
    std::optional<TrackCheck> result(std::size_t i) const;
    std::size_t rowsdone() const;  // rows Done or NotChecked

    // The bytes of the files the rows read (a pair counts both files), and how many of them
    // have been read: a row that is Done counts whole, a row being read up to its own size
    // (a clipped track is read more than once). Both 0 without countbytes.
    std::uintmax_t bytestotal() const { return total_; }
    std::uintmax_t bytesread() const;

private:
    TrackCheck checkrow(std::size_t i);
    void work();

    std::vector<AlbumRow> rows_;
    TrackCheckOptions options_;
    bool countbytes_;
    std::function<void(std::size_t)> onrowdone_;
    std::vector<std::uintmax_t> weights_;
    std::unique_ptr<std::atomic<std::uintmax_t>[]> counts_;
    // Set by stop(): every stream of a row in flight throws at its next read, and marks the
    // row as cut short.
    std::atomic<bool> interrupt_{false};
    std::unique_ptr<std::atomic<bool>[]> cut_;
    std::uintmax_t total_ = 0;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<State> states_;
    std::vector<std::optional<TrackCheck>> results_;
    std::size_t next_ = 0;
    std::size_t ended_ = 0;  // rows Done or NotChecked
    bool stopping_ = false;
    std::vector<std::thread> team_;
};

}  // namespace ondulo
