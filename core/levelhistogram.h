// The level histograms of a file: counting every sample level per channel, and what
// follows from the counts (the clip levels and the extreme levels).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/wavfile.h"
#include "core/filestream.h"
#include "core/overview.h"

namespace ondulo {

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

// Told at each progress point of the pass (every samplecount div 100 frames).
class PassObserver {
public:
    virtual ~PassObserver() = default;
    // Returns true to stop the pass here; the frame at this point is then not counted.
    virtual bool progresspoint() = 0;
};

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
// div 100 frames (never when that is 0). Throws the file layer's errors when the file cannot be opened or is shorter
// than its header.
// The frames between two progress points are counted on `threads` threads at once (0: one
// per core; callers that take a number from outside hold it to the cores), each into
// counters of its own that are added up at the end; the result is the same for any number
// of threads. Every thread reads the one open file of `file`.
PassResult accumulatelevels(const platform::ByteSource& file, FrameCount samplecount, LevelCounts& left,
                            LevelCounts& right, PassObserver* observer, unsigned threads = 0);
// The number of threads the pass uses for `threads` (0: one per core).
unsigned passthreads(unsigned threads);

// What the program keeps of a file's levels besides the counters.
struct LevelAnalysis {
    PassResult pass;
    ClipLevels clip;
    ExtremeLevels extremes;
};

// The pass, then both detections on what it counted (also after a stop): what the Histogram
// command and `ondulo-cli histogram` run. When the pass throws, both histograms are left
// zero, as if nothing was counted.
LevelAnalysis analyselevels(const platform::ByteSource& file, FrameCount samplecount, LevelCounts& left,
                            LevelCounts& right, PassObserver* observer, unsigned threads = 0);

// The pass over frames another scan reads anyway (the comparison of the album check reads
// every frame of its first file): hand the tally the frames as that scan reads them, then
// `finish` reads only what the scan left out and gives what accumulatelevels(file,
// samplecount, left, right, nullptr, 1) gives: the same counts and the same PassResult. So a
// file is read once for both. Frames handed in must follow on from each other (a frame
// handed in again is counted once); when they do not, or the file changed in between,
// `finish` runs the whole pass instead.
class LevelTally final : public BlockSink {
public:
    LevelTally(LevelCounts& left, LevelCounts& right);  // zeroes both
    void frames(FrameIndex first, const unsigned char* bytes, std::size_t n) override;
    // Throws what accumulatelevels throws; the histograms are then left zero.
    LevelAnalysis finish(const platform::ByteSource& file, FrameCount samplecount);

private:
    PassResult complete(const platform::ByteSource& file, FrameCount samplecount);

    LevelCounts& left_;
    LevelCounts& right_;
    bool started_ = false;
    bool broken_ = false;     // the frames handed in did not follow on
    FrameIndex lo_ = 0;       // frames lo_ to hi_ - 1 are counted
    FrameIndex hi_ = 0;
    bool sound_ = false;      // a frame that is not digital silence was among them
    FrameIndex leadzeros_ = 0;  // the silent frames from lo_ on before the first sound (all, without one)
};

}  // namespace ondulo
