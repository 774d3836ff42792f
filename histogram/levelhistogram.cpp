#include "histogram/levelhistogram.h"

#include <algorithm>
#include <cstddef>

#include "app/framereader.h"

namespace ondulo {

namespace {

constexpr int kUpperScanStart = levelindex(8000);   // 40768
constexpr int kLowerScanStart = levelindex(-8000);  // 24768

std::int64_t combined(const LevelCounts& left, const LevelCounts& right, int i) {
    return static_cast<std::int64_t>(left[static_cast<std::size_t>(i)]) + right[static_cast<std::size_t>(i)];
}

bool standsout(std::int64_t count, std::int64_t inner) { return count - 10 > 5 * inner; }

// The pass reads this many frames (1 MiB) at a time.
constexpr FrameIndex kBlockFrames = FrameIndex{1} << 18;

// Counter index of the little-endian 16-bit sample at p: flipping the sign bit of the
// raw 16 bits gives level + 32768.
inline std::uint32_t indexat(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)) ^ 0x8000u;
}

inline bool silentframe(const unsigned char* p) { return (p[0] | p[1] | p[2] | p[3]) == 0; }

// Counts n whole frames starting at p, four frames per round. Counting straight into the
// output, one set of counters per channel, measured faster than spreading consecutive
// frames over several sets: the larger working set costs more on music than the repeated
// increments of a constant signal do.
void countframes(const unsigned char* p, std::size_t n, std::int32_t* left, std::int32_t* right) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4, p += 16) {
        ++left[indexat(p)];
        ++right[indexat(p + 2)];
        ++left[indexat(p + 4)];
        ++right[indexat(p + 6)];
        ++left[indexat(p + 8)];
        ++right[indexat(p + 10)];
        ++left[indexat(p + 12)];
        ++right[indexat(p + 14)];
    }
    for (; i < n; ++i, p += 4) {
        ++left[indexat(p)];
        ++right[indexat(p + 2)];
    }
}

}  // namespace

ClipLevels getcliplevel(const LevelCounts& left, const LevelCounts& right) {
    ClipLevels result;
    for (int i = kUpperScanStart; i <= kLevelCount - 1; ++i) {
        const std::int64_t inner = combined(left, right, i - 1) + combined(left, right, i - 2) +
                                   combined(left, right, i - 3) + combined(left, right, i - 4);
        if (standsout(combined(left, right, i), inner)) {
            result.maxclip = levelofindex(i);
            result.maxclipfound = true;
        }
    }
    for (int i = kLowerScanStart; i >= 0; --i) {
        const std::int64_t inner = combined(left, right, i + 1) + combined(left, right, i + 2) +
                                   combined(left, right, i + 3) + combined(left, right, i + 4);
        if (standsout(combined(left, right, i), inner)) {
            result.minclip = levelofindex(i);
            result.minclipfound = true;
        }
    }
    return result;
}

ExtremeLevels getminmaxlevel(const LevelCounts& left, const LevelCounts& right) {
    ExtremeLevels result;
    int low = 0;
    while (low < kLevelCount && left[static_cast<std::size_t>(low)] == 0 && right[static_cast<std::size_t>(low)] == 0)
        ++low;
    if (low == kLevelCount) return result;
    int high = kLevelCount - 1;
    while (left[static_cast<std::size_t>(high)] == 0 && right[static_cast<std::size_t>(high)] == 0) --high;
    result.any = true;
    result.minlevel = levelofindex(low);
    result.maxlevel = levelofindex(high);
    return result;
}

PassResult accumulatelevels(const std::string& path, FrameCount samplecount, LevelCounts& left,
                            LevelCounts& right, PassObserver* observer) {
    left.fill(0);
    right.fill(0);
    PassResult result;

    FrameReader reader(path, kBlockFrames);
    reader.readheader();  // a file shorter than its header is an error, not an empty pass

    // Frames with an index below `limit` may be counted; the lead-in skip stops there too,
    // so a header that promises few frames never makes the pass read a long file to its end.
    const FrameIndex limit = std::max<FrameIndex>(samplecount, 0);
    const FrameIndex step = std::max<FrameIndex>(samplecount / 100, 0);
    FrameIndex tonext = step - 1;  // frames to count before the next progress point

    FrameIndex frame = 0;  // the next frame to look at
    bool leadin = true;
    reader.seek(0);
    while (frame < limit && !result.stopped) {
        const unsigned char* p = nullptr;
        std::size_t frames = reader.nextblock(p, static_cast<std::size_t>(std::min<FrameIndex>(limit - frame, kBlockFrames)));
        if (frames == 0) break;  // the file ends before the header's count

        if (leadin) {
            std::size_t skip = 0;
            while (skip < frames && silentframe(p + kFrameBytes * skip)) ++skip;
            frame += static_cast<FrameIndex>(skip);
            p += kFrameBytes * skip;
            frames -= skip;
            if (frames == 0) continue;
            leadin = false;
            result.firstcounted = frame;
        }

        while (frames > 0) {
            if (step > 0 && tonext == 0) {
                ++result.progresspoints;
                if (observer != nullptr && observer->progresspoint()) {
                    result.stopped = true;
                    break;
                }
                tonext = step;
            }
            std::size_t run = frames;
            if (step > 0) run = static_cast<std::size_t>(std::min<FrameIndex>(static_cast<FrameIndex>(run), tonext));
            countframes(p, run, left.data(), right.data());
            p += kFrameBytes * run;
            frames -= run;
            frame += static_cast<FrameIndex>(run);
            result.framescounted += static_cast<FrameIndex>(run);
            if (step > 0) tonext -= static_cast<FrameIndex>(run);
        }
    }

    if (leadin) result.firstcounted = frame;
    return result;
}

}  // namespace ondulo
