#include "core/scans/framesums.h"

#include <algorithm>
#include <cstring>

namespace ondulo {

void CarriedSums::ask(FrameIndex from, FrameIndex to, FrameIndex shift) {
    if (asked_ >= 2 || from >= to) return;
    // Weights from + shift .. to - 1 + shift must fit the 32-bit lanes, with room for a
    // step of four past the last.
    constexpr FrameIndex kMaxWeight = (FrameIndex{1} << 32) - 8;
    if (from + shift < 1 || to + shift > kMaxWeight) return;
    stretches_[asked_++] = {from, to, shift};
}

std::optional<std::uint32_t> CarriedSums::weightof(FrameIndex first, std::size_t n) const {
    if (n == 0 || n > kSumsPieces * kSumsPieceFrames) return std::nullopt;
    const FrameIndex end = first + static_cast<FrameIndex>(n);
    for (int i = 0; i < asked_; ++i) {
        const Stretch& s = stretches_[i];
        if (first >= s.from && end <= s.to) return static_cast<std::uint32_t>(first + s.shift);
    }
    return std::nullopt;
}

void CarriedSums::took(FrameIndex first, std::size_t n, const WeightedSums& sums, const std::uint64_t* zeropieces) {
    taken_.first = first;
    taken_.count = n;
    taken_.sums = sums;
    std::memcpy(taken_.zeropieces, zeropieces, sizeof taken_.zeropieces);
    has_ = true;
    ++blocks_;
}

const CarriedSums::Taken* CarriedSums::takenfor(FrameIndex first, std::size_t n) {
    if (!has_ || taken_.first != first || taken_.count != n) {
        has_ = false;
        return nullptr;
    }
    has_ = false;
    return &taken_;
}

}  // namespace ondulo
