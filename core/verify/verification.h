// One track's verification as a whole, as `verify` and `check` report it: its checksums, the
// AccurateRip verdict, the figures of the ripping log against the file's, and the verdict
// over both. DiscVerification gives it for a track whose checksums rode on a read made
// elsewhere (the album check's one read of each track).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/verify/arresponse.h"
#include "core/verify/discverify.h"
#include "core/verify/riplog.h"

namespace ondulo::verify {

// The first that applies: Error (the track could not be read whole), Mismatch (a figure of the
// log differs), Accurate (the database knows the track), MatchesLog, Unverified.
enum class TrackVerdict { Accurate, MatchesLog, Unverified, Mismatch, Error };
const char* trackverdictname(TrackVerdict verdict);  // "accurate", "matches_log", ...

struct TrackRecord {
    DiscTrack track;
    std::string file;
    TrackVerification result;
    std::optional<LogComparison> log;  // the log has the track and it was read
    bool notinlog = false;             // a log was given and has no track of this number
    TrackVerdict verdict = TrackVerdict::Unverified;
    // A check asked for does not pass: with a response, the database lacks the track; with a
    // log, the log lacks it or a figure differs. (Error is trouble of its own.)
    bool fails = false;
};

// Track `track` of `disc` from what was worked out of it; `log` when a log was given,
// `responsegiven` when a response was.
TrackRecord trackrecord(const DiscLayout& disc, std::size_t track, TrackVerification result, const RipLog* log,
                        bool responsegiven);

// The saved response at `path` for `disc`; its error says why it cannot be used: "cannot be
// read", "not an AccurateRip response: ..." or, for another disc, both IDs.
AccurateRipResponse loadresponse(const std::string& path, const AccurateRipDiscId& disc);
// The ripping log at `path`; its error says why it cannot be checked against.
RipLog loadriplog(const std::string& path);

// A disc, a response and a log held together for tracks checked one by one, on any thread.
class DiscVerification {
public:
    // `response` and `log` optional; `range`: the pressing offsets searched (0: none).
    DiscVerification(DiscLayout disc, std::optional<AccurateRipResponse> response, std::optional<RipLog> log,
                     FrameIndex range);
    ~DiscVerification();
    // The search holds on to the disc and the response: the object stays where it was made.
    DiscVerification(const DiscVerification&) = delete;
    DiscVerification& operator=(const DiscVerification&) = delete;

    const DiscLayout& disc() const { return disc_; }
    const AccurateRipResponse* response() const { return response_ ? &*response_ : nullptr; }
    const RipLog* log() const { return log_ ? &*log_ : nullptr; }

    // Track `track` (from 0) from its checksums at offset 0 (none: the track was not read
    // whole, `error` says why). Never throws; a read at a pressing offset that fails makes the
    // record's error.
    TrackRecord verify(std::size_t track, const std::optional<TrackChecksumResult>& atzero,
                       const std::string& error) const;

private:
    DiscLayout disc_;
    std::optional<AccurateRipResponse> response_;
    std::optional<RipLog> log_;
    std::unique_ptr<PressingSearch> search_;
};

}  // namespace ondulo::verify
