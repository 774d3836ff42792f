#include "core/clippingsearch.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/rawframes.h"

namespace ondulo {

namespace {

constexpr std::size_t kChunkFrames = 4096;  // tested at once for a candidate

// True when some sample of n frames lies on or beyond a clip level: one branch-free loop
// over plain 16-bit values (the data is little-endian, as the machine where this is used)
// that the compiler turns into vector compares. A level outside the sample range is never
// reached, so its test is left out rather than widened to 32 bits.
template <bool TestHigh, bool TestLow>
bool anyclippedin(const unsigned char* bytes, std::size_t n, std::int16_t lo, std::int16_t hi) {
    int hit = 0;
    for (std::size_t i = 0; i < 2 * n; ++i) {
        std::int16_t s;
        std::memcpy(&s, bytes + 2 * i, 2);
        if constexpr (TestHigh) hit |= s >= hi;
        if constexpr (TestLow) hit |= s <= lo;
    }
    return hit != 0;
}

bool anyclipped(const unsigned char* bytes, std::size_t n, std::int32_t lo, std::int32_t hi) {
    const bool testhigh = hi <= 32767, testlow = lo >= -32768;
    const auto hi16 = static_cast<std::int16_t>(testhigh ? hi : 0), lo16 = static_cast<std::int16_t>(testlow ? lo : 0);
    if (testhigh && testlow) return anyclippedin<true, true>(bytes, n, lo16, hi16);
    if (testhigh) return anyclippedin<true, false>(bytes, n, lo16, hi16);
    if (testlow) return anyclippedin<false, true>(bytes, n, lo16, hi16);
    return false;
}

class Search {
public:
    Search(FrameReader& reader, const ClipLevelsInUse& levels, std::int32_t m, ClipStretches* stretches)
        : reader_(reader), levels_(levels), m_(m), fileframes_(reader.fileframes()), vectorised_(islittleendian()),
          stretches_(stretches) {}

    // The candidate at k, whose frame lies at `bytes` in a block that holds `inblock` more
    // frames after it: does the look-ahead confirm it?
    bool checkcliplength(FrameIndex k, const unsigned char* bytes, std::size_t inblock) {
        if (m_ <= 0) return true;
        int count = 0;
        const FrameIndex available = std::min<FrameIndex>(kLookAhead, fileframes_ - k - 1);
        if (available <= static_cast<FrameIndex>(inblock)) {
            for (FrameIndex i = 1; i <= available; ++i) countnearclip(frameat(bytes + kFrameBytes * i), count, levels_);
            return count >= m_;
        }
        // The look-ahead reaches past the block: read it through a reader of its own, so
        // the scan's block stays as it is.
        if (!lookahead_) lookahead_ = std::make_unique<FrameReader>(reader_.source(), kLookAhead);
        lookahead_->seek(k + 1);
        TStereoFrame f{};
        for (int i = 0; i < kLookAhead && lookahead_->next(f); ++i) countnearclip(f, count, levels_);
        return count >= m_;
    }

    // Tests n frames from k on without a progress point among them; the first find.
    bool testframes(FrameIndex k, const unsigned char* bytes, std::size_t n, std::size_t blockleft, FrameIndex& found) {
        std::size_t i = 0;
        while (i < n) {
            const std::size_t chunk = std::min(kChunkFrames, n - i);
            if (vectorised_ && !anyclipped(bytes + kFrameBytes * i, chunk, levels_.minclip, levels_.maxclip)) {
                i += chunk;
                continue;
            }
            for (const std::size_t stop = i + chunk; i < stop; ++i) {
                const unsigned char* p = bytes + kFrameBytes * i;
                if (!checkclip(frameat(p), levels_)) continue;
                if (stretches_ != nullptr) stretches_->add(k + static_cast<FrameIndex>(i));
                if (checkcliplength(k + static_cast<FrameIndex>(i), p, blockleft - i - 1)) {
                    found = k + static_cast<FrameIndex>(i);
                    return true;
                }
            }
        }
        return false;
    }

private:
    FrameReader& reader_;
    ClipLevelsInUse levels_;
    std::int32_t m_;
    FrameIndex fileframes_;
    bool vectorised_;
    ClipStretches* stretches_;
    std::unique_ptr<FrameReader> lookahead_;
};

}  // namespace

std::int32_t minimumfollowers(std::int64_t L) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(L - 1, 0, kLargestM)); }

ScanResult searchclipping(FrameReader& reader, FrameIndex from, FrameIndex samplecount, const ClipLevelsInUse& levels,
                          std::int32_t m, ScanObserver* observer, ClipStretches* stretches) {
    Search search(reader, levels, m, stretches);
    const FrameIndex end = std::min(samplecount, reader.fileframes());
    FrameIndex k = std::max<FrameIndex>(from, 0);
    FrameIndex counted = 0;  // frames read since the last progress point
    reader.seek(k);
    while (k < end) {
        const unsigned char* bytes = nullptr;
        const std::size_t n = reader.nextblock(bytes, static_cast<std::size_t>(std::min<FrameIndex>(end - k, kBlockFrames)));
        if (n == 0) break;
        std::size_t i = 0;
        while (i < n) {
            // Frames that can be tested before the next progress point comes up.
            const std::size_t run = static_cast<std::size_t>(std::min<FrameIndex>(static_cast<FrameIndex>(n - i), kProgressStep - 1 - counted));
            FrameIndex found = 0;
            if (search.testframes(k, bytes + kFrameBytes * i, run, n - i, found)) return {ScanEnd::Found, found};
            i += run;
            k += static_cast<FrameIndex>(run);
            counted += static_cast<FrameIndex>(run);
            if (i == n) break;
            // Frame k is the 22050th frame read since the last point.
            counted = 0;
            if (observer != nullptr && observer->progresspoint(k)) return {ScanEnd::Stopped, k};
            if (search.testframes(k, bytes + kFrameBytes * i, 1, n - i, found)) return {ScanEnd::Found, found};
            ++i;
            ++k;
        }
    }
    return {ScanEnd::End, k};
}

FrameIndex firstunclipped(FrameReader& reader, FrameIndex from, FrameIndex end, const ClipLevelsInUse& levels,
                          ClipStretches* stretches) {
    end = std::min(end, reader.fileframes());
    FrameIndex k = std::max<FrameIndex>(from, 0);
    reader.seek(k);
    while (k < end) {
        const unsigned char* bytes = nullptr;
        const std::size_t n = reader.nextblock(bytes, static_cast<std::size_t>(std::min<FrameIndex>(end - k, kBlockFrames)));
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i, ++k) {
            if (!checkclip(frameat(bytes + kFrameBytes * i), levels)) return k;
            if (stretches != nullptr) stretches->add(k);
        }
    }
    return k;
}

}  // namespace ondulo
