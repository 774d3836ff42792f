// The level histograms of a file: counting every sample level per channel, and what
// follows from the counts (the clip levels and the extreme levels).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/intake/wavfile.h"
#include "core/intake/filestream.h"
#include "core/scans/scan.h"

namespace ondulo {

class SplitProcessor;

constexpr int kLevelCount = 65536;
constexpr std::int32_t kNoMinClip = -32769;  // one below the lowest sample value
constexpr std::int32_t kNoMaxClip = 32768;   // one above the highest sample value

// One counter per level; level v is counted at index v + 32768.
using LevelCounts = std::array<std::int32_t, kLevelCount>;
constexpr int levelindex(int level) { return level + 32768; }
constexpr int levelofindex(int index) { return index - 32768; }

struct ClipLevels {
    std::int32_t minclip = kNoMinClip;
    std::int32_t maxclip = kNoMaxClip;
    bool minclipfound = false;
    bool maxclipfound = false;
};

// Finds the clip levels from the combined counts c(i) = left[i] + right[i]: a level at
// least 8000 away from zero qualifies when c(i) - 10 > 5 * (sum of the four levels just
// inside it, nearer to zero); the qualifying level farthest from zero wins on each side.
ClipLevels getcliplevel(const LevelCounts& left, const LevelCounts& right);

struct ExtremeLevels {
    bool any = false;  // false: nothing was counted; the levels are then 0
    std::int32_t minlevel = 0;
    std::int32_t maxlevel = 0;
};

// The lowest and highest level that occur in either channel.
ExtremeLevels getminmaxlevel(const LevelCounts& left, const LevelCounts& right);

struct PassResult {
    FrameIndex firstcounted = 0;   // the first non-silent frame, where counting began
    FrameIndex framescounted = 0;  // frames added to the histograms
    int progresspoints = 0;        // progress points reached
    bool stopped = false;          // the observer stopped the pass
    // The file ended before the frames the pass was to count (it shrank while the pass ran):
    // the counts hold the frames it still held, up to where it ended.
    bool fileendedearly = false;
};

// The accumulation pass: zeroes both histograms, skips the silent lead-in (frames whose
// 32 bits are all zero) and counts the frames from the first non-silent one up to frame
// samplecount - 1 or the file's last whole frame, in file order; the lead-in skip ends
// there too. The file is read in large blocks; the observer is told every samplecount
// div 100 frames (never when that is 0), with the frame about to be counted, and stops the
// pass there when it returns true (that frame is then not counted). Throws the file layer's errors when the file cannot be opened or is shorter
// than its header.
// The frames between two progress points are counted on `threads` threads at once (0: one
// per core; callers that take a number from outside hold it to the cores), each into
// counters of its own that are added up at the end; the result is the same for any number
// of threads. Without an observer the frames are shared out once, and progresspoints is the
// number of points the pass passed, as with one. Every thread reads the one open file of
// `file`.
// A `rider` takes the frames counted on the same threads (levelpass).
PassResult accumulatelevels(const fileio::ByteSource& file, FrameCount samplecount, LevelCounts& left,
                            LevelCounts& right, ScanObserver* observer, unsigned threads = 0,
                            SplitProcessor* rider = nullptr);
// The number of threads the pass uses for `threads` (0: one per core).
unsigned passthreads(unsigned threads);

// What the program keeps of a file's levels besides the counters.
struct LevelAnalysis {
    PassResult pass;
    ClipLevels clip;
    ExtremeLevels extremes;
};

// A pass (any callable giving a PassResult), then both detections on what it counted; when
// the pass throws, both histograms are left zero and the exception goes on.
template <typename Pass>
LevelAnalysis analysed(LevelCounts& left, LevelCounts& right, Pass&& pass) {
    LevelAnalysis result;
    try {
        result.pass = pass();
    } catch (...) {
        left.fill(0);
        right.fill(0);
        throw;
    }
    result.clip = getcliplevel(left, right);
    result.extremes = getminmaxlevel(left, right);
    return result;
}

// The pass, then both detections on what it counted (also after a stop): what the Histogram
// command and `ondulo-cli histogram` run. When the pass throws, both histograms are left
// zero, as if nothing was counted.
LevelAnalysis analyselevels(const fileio::ByteSource& file, FrameCount samplecount, LevelCounts& left,
                            LevelCounts& right, ScanObserver* observer, unsigned threads = 0,
                            SplitProcessor* rider = nullptr);

}  // namespace ondulo
