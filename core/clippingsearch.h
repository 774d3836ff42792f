// The clipping search: the first frame with a sample on or beyond a clip level that is
// followed closely by enough further samples near a clip level.
#pragma once

#include <cstdint>

#include "core/framereader.h"
#include "core/scan.h"

namespace ondulo {

constexpr int kLookAhead = 26;          // frames after a candidate that are examined
constexpr std::int32_t kNearClip = 64;  // levels from a clip level that still count as near it
constexpr std::int32_t kLargestM = 40;  // the minimum length is held to 1..41 samples
constexpr FrameIndex kClipLeadIn = 100; // a find is shown this many frames into its page

struct ClipLevelsInUse {
    std::int32_t minclip;  // -32769: no lower level
    std::int32_t maxclip;  // 32768: no upper level
};

// A sample on or beyond either clip level, in either channel.
inline bool checkclip(const TStereoFrame& f, const ClipLevelsInUse& c) {
    return f.left >= c.maxclip || f.left <= c.minclip || f.right >= c.maxclip || f.right <= c.minclip;
}

// Adds 1 for each sample of the frame within 64 levels of a clip level (or beyond it).
inline void countnearclip(const TStereoFrame& f, int& count, const ClipLevelsInUse& c) {
    if (f.left >= c.maxclip - kNearClip || f.left <= c.minclip + kNearClip) ++count;
    if (f.right >= c.maxclip - kNearClip || f.right <= c.minclip + kNearClip) ++count;
}

// The stretches of consecutive frames with checkclip true that a scan passes over: every
// frame it finds clipped is added, in file order.
struct ClipStretches {
    FrameIndex longest = 0;  // frames in the longest stretch so far
    FrameIndex current = 0;  // frames in the stretch that ends at `last`
    FrameIndex last = -2;    // the last clipped frame added
    void add(FrameIndex k) {
        current = k == last + 1 ? current + 1 : 1;
        last = k;
        if (current > longest) longest = current;
    }
};

// m, the samples near a clip level that must follow a candidate, for a minimum length of
// L samples: L - 1 held to 0..40.
std::int32_t minimumfollowers(std::int64_t L);

// Scans frames `from` to min(samplecount, the file's frames) - 1 for the first frame k for
// which checkclip holds and at least m of the samples of the up to 26 frames after it that
// the file has lie near a clip level. The observer is told at every 22050th frame read,
// before that frame is tested. The reader's position is the scan's own. Every frame tested
// for which checkclip holds, the find too, goes to `stretches` when given.
ScanResult searchclipping(FrameReader& reader, FrameIndex from, FrameIndex samplecount, const ClipLevelsInUse& levels,
                          std::int32_t m, ScanObserver* observer, ClipStretches* stretches = nullptr);

// The first frame from `from` on (before `end` and the end of the file) for which checkclip
// is false; where a scan for the next clipped run resumes after a find. The frames passed
// over go to `stretches` when given.
FrameIndex firstunclipped(FrameReader& reader, FrameIndex from, FrameIndex end, const ClipLevelsInUse& levels,
                          ClipStretches* stretches = nullptr);

}  // namespace ondulo
