/*
 * One pass over the image feeds two running sums, and snapshots of them are taken as the scan
 * crosses two windows of file positions, one for where the summed part of the track can begin and
 * one for where it can end. Once the scan has ended, each shift's checksum comes from subtracting
 * one pair of snapshots, so no frame is read twice. Blocks have to come in ascending order, since
 * the sums only run forward.
 */
#include "core/verify/shiftedv1.h"

#include <algorithm>

namespace ondulo::verify {

ShiftedV1::ShiftedV1(FrameIndex trackstart, FrameIndex count, TrackPlace place, FrameIndex range)
    : range_(std::max<FrameIndex>(range, 0)), trackstart_(trackstart) {
    a_ = place.firstondisc ? kAccurateRipSkipFrames : 1;
    // Silence after the track's frames (TrackPlace) moves the last-track rule's frames into it.
    const FrameIndex silence = place.silenceat >= count ? std::max<FrameIndex>(place.silenceframes, 0) : 0;
    // Silent frames add nothing to the sum, so the end is capped at count: with 10 frames of
    // silence it moves back by the skip less 10.
    b_ = place.lastondisc ? std::min(count, count + silence - kAccurateRipSkipFrames) : count;
    empty_ = b_ < a_;
    // With trackstart 1000, range 2, a_ 1 and b_ 10, the windows are positions 998 to 1002 and
    // 1008 to 1012.
    lofirst_ = trackstart - range_ + a_ - 1;
    hifirst_ = trackstart - range_ + b_;
    const auto shifts = static_cast<std::size_t>(2 * range_ + 1);
    lo_.resize(shifts);
    hi_.resize(shifts);
    lonoted_.assign(shifts, false);
    hinoted_.assign(shifts, false);
}

void ShiftedV1::note(FrameIndex position) {
    const FrameIndex last = 2 * range_;
    // The windows overlap when the track is short against the range, so one position may be noted
    // in both.
    if (position >= lofirst_ && position - lofirst_ <= last) {
        lo_[static_cast<std::size_t>(position - lofirst_)] = sums_;
        lonoted_[static_cast<std::size_t>(position - lofirst_)] = true;
    }
    if (position >= hifirst_ && position - hifirst_ <= last) {
        hi_[static_cast<std::size_t>(position - hifirst_)] = sums_;
        hinoted_[static_cast<std::size_t>(position - hifirst_)] = true;
    }
}

void ShiftedV1::frames(FrameIndex first, const unsigned char* bytes, std::size_t n) {
    if (empty_ || n == 0) return;
    if (first < next_) {  // frames handed on again: only the new ones count
        const FrameIndex again = std::min<FrameIndex>(next_ - first, static_cast<FrameIndex>(n));
        bytes += again * kFrameBytes;
        first += again;
        n -= static_cast<std::size_t>(again);
        if (n == 0) return;
    }
    // Frames not handed on are silence: the sums stand still over them.
    const FrameIndex last = 2 * range_;
    for (const FrameIndex start : {lofirst_, hifirst_})
        for (FrameIndex x = std::max(next_, start); x < first && x <= start + last; ++x) note(x);

    const FrameIndex end = first + static_cast<FrameIndex>(n);
    auto inwindow = [&](FrameIndex x) {
        return (x >= lofirst_ && x - lofirst_ <= last) || (x >= hifirst_ && x - hifirst_ <= last);
    };
    auto word = [&](FrameIndex x) {
        const unsigned char* p = bytes + (x - first) * kFrameBytes;
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    };
    for (FrameIndex x = first; x < end;) {
        if (inwindow(x)) {
            // Noted before the word is added, because a snapshot covers only the frames below its
            // position.
            note(x);
            const std::uint32_t d = word(x);
            sums_.s0 += d;
            sums_.s1 += static_cast<std::uint32_t>(x) * d;
            ++x;
            continue;
        }
        // Outside the windows no snapshot is due, so the loop runs without checks up to the next
        // window's start or the block's end.
        FrameIndex stop = end;
        if (lofirst_ > x) stop = std::min(stop, lofirst_);
        if (hifirst_ > x) stop = std::min(stop, hifirst_);
        std::uint32_t s0 = 0, s1 = 0;
        for (; x < stop; ++x) {
            const std::uint32_t d = word(x);
            s0 += d;
            s1 += static_cast<std::uint32_t>(x) * d;
        }
        sums_.s0 += s0;
        sums_.s1 += s1;
    }
    next_ = end;
}

std::vector<std::uint32_t> ShiftedV1::checksums() const {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(2 * range_ + 1), 0);
    if (empty_) return out;
    // A position no block reached: before the file (nothing summed yet) or after the last
    // frame handed on (everything summed).
    auto at = [&](const std::vector<Sums>& noted, const std::vector<bool>& was, FrameIndex firstposition, std::size_t i) {
        if (was[i]) return noted[i];
        // The position equal to next_ lands here too: a track ending with the file takes its end
        // from the full sums.
        return firstposition + static_cast<FrameIndex>(i) >= next_ ? sums_ : Sums{};
    };
    for (std::size_t i = 0; i < out.size(); ++i) {
        const Sums lo = at(lo_, lonoted_, lofirst_, i), hi = at(hi_, hinoted_, hifirst_, i);
        const FrameIndex p = trackstart_ - range_ + static_cast<FrameIndex>(i);  // the track's first frame at this shift
        // For p = 100 and two frames d and e, 100d + 101e - 99(d + e) = d + 2e. Unsigned
        // wraparound keeps this exact mod 2^32, even where p - 1 is negative.
        out[i] = (hi.s1 - lo.s1) - static_cast<std::uint32_t>(p - 1) * (hi.s0 - lo.s0);
    }
    return out;
}

}  // namespace ondulo::verify
