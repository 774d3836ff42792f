#include "core/verify/verification.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <utility>

namespace ondulo::verify {

const char* trackverdictname(TrackVerdict verdict) {
    switch (verdict) {
    case TrackVerdict::Accurate: return "accurate";
    case TrackVerdict::MatchesLog: return "matches_log";
    case TrackVerdict::Unverified: return "unverified";
    case TrackVerdict::Mismatch: return "mismatch";
    case TrackVerdict::Error: return "error";
    }
    return "error";
}

TrackRecord trackrecord(const DiscLayout& disc, std::size_t track, TrackVerification result, const RipLog* log,
                        bool responsegiven) {
    TrackRecord r;
    r.track = disc.tracks[track];
    r.file = disc.files[r.track.file];
    r.result = std::move(result);
    const bool read = r.result.error.empty();
    if (log && read) {
        if (const LogTrack* lt = log->track(r.track.number)) r.log = comparewithlog(*lt, r.result.sums);
        else r.notinlog = true;
    }
    const bool found = r.result.accuraterip && r.result.accuraterip->found;
    if (!read) r.verdict = TrackVerdict::Error;
    else if (r.log && !r.log->matches) r.verdict = TrackVerdict::Mismatch;
    else if (found) r.verdict = TrackVerdict::Accurate;
    else if (r.log) r.verdict = TrackVerdict::MatchesLog;
    else r.verdict = TrackVerdict::Unverified;
    r.fails = read && ((responsegiven && !found) || (log && !(r.log && r.log->matches)));
    return r;
}

namespace {

std::optional<std::string> readwhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

AccurateRipResponse loadresponse(const std::string& path, const AccurateRipDiscId& disc) {
    const auto bytes = readwhole(path);
    AccurateRipResponse response;
    if (!bytes) {
        response.error = "cannot be read";
        return response;
    }
    response = parseaccurateripresponse(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    if (!response.ok()) {
        response.error = "not an AccurateRip response: " + response.error;
        return response;
    }
    const auto foreign = foreignblocks(response, disc);
    if (!foreign.empty())
        response.error = "the response is for disc " + discidtext(response.blocks[foreign.front()].disc) +
                         ", the tracks make disc " + discidtext(disc);
    return response;
}

RipLog loadriplog(const std::string& path) {
    const auto bytes = readwhole(path);
    if (bytes) return parseriplog(*bytes);
    RipLog log;
    log.error = "cannot be read";
    return log;
}

DiscVerification::DiscVerification(DiscLayout disc, std::optional<AccurateRipResponse> response,
                                   std::optional<RipLog> log, FrameIndex range)
    : disc_(std::move(disc)), response_(std::move(response)), log_(std::move(log)) {
    if (response_) search_ = std::make_unique<PressingSearch>(disc_, *response_, range);
}

DiscVerification::~DiscVerification() = default;

TrackRecord DiscVerification::verify(std::size_t track, const std::optional<TrackChecksumResult>& atzero,
                                     const std::string& error) const {
    TrackVerification v;
    if (atzero) v.sums = *atzero;
    else v.error = error.empty() ? "the file ended before the track's last frame" : error;
    if (search_) {
        v.accuraterip = AccurateRipVerdict{};
        if (v.error.empty()) {
            try {
                v.accuraterip = search_->verdict(track, v.sums);
            } catch (const std::exception& e) {
                v.error = e.what();
            }
        }
    }
    return trackrecord(disc_, track, std::move(v), log(), response_.has_value());
}

}  // namespace ondulo::verify
