// Weighted sums of frames, taken as 32-bit little-endian words d (the left sample in the low
// half): over frames with consecutive weights w, the sums of the 64-bit products w x d and of
// their low 32-bit halves, both mod 2^64. The AccurateRip checksums are made of them.
//
// The same sums can be taken for a checksum by another processor's loop over the same block
// (CarriedSums): the level counting's loop waits on its counters most of the time, and four
// frames' multiplies fit in those waits, so on the read that both share the sums cost next to
// nothing there, against a tenth of the counting's time in a loop of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/intake/wavfile.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondulo {

struct WeightedSums {
    std::uint64_t products = 0;   // sum of w x d
    std::uint64_t lowhalves = 0;  // sum of the low 32 bits of each w x d
};

// Frames a piece: a block's sums note, per piece of this many frames from its first frame,
// whether a sample of it is zero.
constexpr std::size_t kSumsPieceFrames = 256;
// The pieces of the largest block sums are carried for (a scan's blocks are 65,536 frames).
constexpr std::size_t kSumsPieces = 256;

#if defined(__SSE2__)
// The sums four frames a step in SSE2 lanes, the weights as 32-bit lanes (they must stay
// below 2^32), and whether any 16-bit sample taken was zero. The one loop body of the
// checksums' portable loops and of the level counting's loop that carries them.
class SumsLanes {
public:
    explicit SumsLanes(std::uint32_t weight)
        : w_(_mm_setr_epi32(static_cast<int>(weight), static_cast<int>(weight + 1), static_cast<int>(weight + 2),
                            static_cast<int>(weight + 3))) {}
    // Four frames at p.
    void take(const unsigned char* p) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        zeros_ = _mm_or_si128(zeros_, _mm_cmpeq_epi16(d, _mm_setzero_si128()));
        const __m128i even = _mm_mul_epu32(d, w_);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(d, 32), _mm_srli_epi64(w_, 32));
        const __m128i low = _mm_set1_epi64x(0xffffffff);
        products_ = _mm_add_epi64(products_, _mm_add_epi64(even, odd));
        lowhalves_ = _mm_add_epi64(lowhalves_, _mm_add_epi64(_mm_and_si128(even, low), _mm_and_si128(odd, low)));
        w_ = _mm_add_epi32(w_, _mm_set1_epi32(4));
    }
    // Whether a sample taken since the last call was zero.
    bool zerosince() {
        const bool zero = _mm_movemask_epi8(zeros_) != 0;
        zeros_ = _mm_setzero_si128();
        return zero;
    }
    void addto(WeightedSums& out) const {
        alignas(16) std::uint64_t p[2], l[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(p), products_);
        _mm_store_si128(reinterpret_cast<__m128i*>(l), lowhalves_);
        out.products += p[0] + p[1];
        out.lowhalves += l[0] + l[1];
    }

private:
    __m128i w_;
    __m128i products_ = _mm_setzero_si128(), lowhalves_ = _mm_setzero_si128(), zeros_ = _mm_setzero_si128();
};
#endif

// The sums a checksum asks the processor that reads a block before it to take for it. The
// checksum asks for stretches of file frames, each with the weight of its frame f being
// f + shift; the taker takes a block only when the whole block lies in one stretch, and
// leaves every other block to the checksum's own loops. Taker and checksum run on one thread,
// the taker first.
class CarriedSums {
public:
    // Up to two stretches: file frames from .. to - 1, weighted frame + shift. A stretch whose
    // weights do not all lie in 1 .. 2^32 - 1 is not taken.
    void ask(FrameIndex from, FrameIndex to, FrameIndex shift);

    // For the taker: the weight of frame `first`, when frames first .. first + n - 1 (at most
    // kSumsPieces pieces) all lie in one stretch asked for.
    std::optional<std::uint32_t> weightof(FrameIndex first, std::size_t n) const;
    // For the taker: the sums of the n frames from `first` on, and a bit per piece that holds
    // a zero sample (piece i: bit i % 64 of zeropieces[i / 64]).
    void took(FrameIndex first, std::size_t n, const WeightedSums& sums, const std::uint64_t* zeropieces);

    struct Taken {
        FrameIndex first = 0;
        std::size_t count = 0;
        WeightedSums sums;
        std::uint64_t zeropieces[kSumsPieces / 64] = {};
        bool zeroin(std::size_t piece) const { return (zeropieces[piece / 64] >> (piece % 64) & 1u) != 0; }
    };
    // For the checksum: what was taken of exactly this block, once; null when it was not.
    const Taken* takenfor(FrameIndex first, std::size_t n);

    // Blocks taken so far (the tests see that the carried path ran).
    std::size_t blockstaken() const { return blocks_; }

private:
    struct Stretch {
        FrameIndex from = 0, to = 0, shift = 0;
    };
    Stretch stretches_[2];
    int asked_ = 0;
    bool has_ = false;  // taken_ holds a block not yet handed over
    Taken taken_;
    std::size_t blocks_ = 0;
};

}  // namespace ondulo
