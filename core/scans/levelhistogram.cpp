/*
 * Counts a file's samples per level and channel, then derives clip and extreme levels from the
 * counts. The full analysis runs the counting pass inside analysed, which starts both detections
 * only once the pass has returned. The pass clears the caller's counters first, because levelpass
 * adds to whatever they hold. Both detections only read the counters.
 */
#include "core/scans/levelhistogram.h"

#include <algorithm>
#include <cstddef>

#include <cstring>
#include <thread>

#include "core/intake/framereader.h"
#include "core/scans/levelcounting.h"

namespace ondulo {

namespace {

constexpr int kUpperScanStart = levelindex(8000);   // 40768
constexpr int kLowerScanStart = levelindex(-8000);  // 24768

// Widened before adding, since two 32-bit counters near their maximum would overflow an int32 sum.
std::int64_t combined(const LevelCounts& left, const LevelCounts& right, int i) {
    return static_cast<std::int64_t>(left[static_cast<std::size_t>(i)]) + right[static_cast<std::size_t>(i)];
}

// The 10 keeps a few stray samples from qualifying: with inner 0 a count of 11 passes and 10 does
// not; with inner 4 it takes 31.
bool standsout(std::int64_t count, std::int64_t inner) { return count - 10 > 5 * inner; }

}  // namespace

ClipLevels getcliplevel(const LevelCounts& left, const LevelCounts& right) {
    ClipLevels result;
    // Walks outward without stopping, so a later match overwrites a nearer one. The lowest index
    // read is 40764.
    for (int i = kUpperScanStart; i <= kLevelCount - 1; ++i) {
        const std::int64_t inner = combined(left, right, i - 1) + combined(left, right, i - 2) +
                                   combined(left, right, i - 3) + combined(left, right, i - 4);
        if (standsout(combined(left, right, i), inner)) {
            result.maxclip = levelofindex(i);
            result.maxclipfound = true;
        }
    }
    // Mirror of the loop above: the inner neighbours now lie at higher indexes, up to 24772.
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
    // Must come before the downward search, which has no bound of its own and relies on a nonzero
    // counter to stop it.
    if (low == kLevelCount) return result;
    int high = kLevelCount - 1;
    while (left[static_cast<std::size_t>(high)] == 0 && right[static_cast<std::size_t>(high)] == 0) --high;
    result.any = true;
    result.minlevel = levelofindex(low);
    result.maxlevel = levelofindex(high);
    return result;
}

unsigned passthreads(unsigned threads) {
    if (threads > 0) return threads;
    // hardware_concurrency may return 0 when the number is unknown; the pass then gets one thread.
    return std::max(1u, std::thread::hardware_concurrency());
}

PassResult accumulatelevels(const fileio::ByteSource& file, FrameCount samplecount, LevelCounts& left,
                            LevelCounts& right, ScanObserver* observer, unsigned threads, SplitProcessor* rider) {
    // `left` is a reference to a std::array, so sizeof covers all its counters, not a pointer.
    std::memset(left.data(), 0, sizeof left);
    std::memset(right.data(), 0, sizeof right);
    FrameReader reader(file);
    reader.readheader();  // a file shorter than its header is an error, not an empty pass
    ScanTeam team(reader, passthreads(threads));
    return levelpass(reader, team, samplecount, left, right, observer, rider);
}

LevelAnalysis analyselevels(const fileio::ByteSource& file, FrameCount samplecount, LevelCounts& left,
                            LevelCounts& right, ScanObserver* observer, unsigned threads, SplitProcessor* rider) {
    return analysed(left, right,
                    [&] { return accumulatelevels(file, samplecount, left, right, observer, threads, rider); });
}

}  // namespace ondulo
