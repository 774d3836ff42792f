// A track's AccurateRip v1 checksum at every shift of its frames within a range, from one
// read of the image: what v1 would be had the track started `shift` frames later in the image
// (negative: earlier), with the first- and last-track rules of the track's place. v1 is linear
// in the frames, so with S0(x) = the sum of the words of file frames 0 to x - 1 and S1(x) = the
// sum of i x word(i) over them (both mod 2^32), the sum over k = a..b of k x word(p + k - 1) is
// S1(p + b) - S1(p + a - 1) - (p - 1) x (S0(p + b) - S0(p + a - 1)): the scan keeps the two
// running sums and notes them at the shifts' 2 x (2 x range + 1) ends. (v2 is not linear in
// this way: take it at the shift found, on a second read.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/views/overview.h"
#include "core/verify/trackchecksums.h"
#include "core/intake/wavfile.h"

namespace ondulo::verify {

class ShiftedV1 : public BlockSink {
public:
    // The track: `count` frames from file frame `trackstart` on. Frames the file does not hand
    // on count as silence. The scan must hand on every frame from the earliest one a shift
    // takes (trackstart - range) on, or from the file's start. Of the silence TrackPlace can
    // name, only silence after the track's last frame is taken: silence inside the track would
    // move the weights of the frames after it, which the two running sums do not follow.
    ShiftedV1(FrameIndex trackstart, FrameIndex count, TrackPlace place, FrameIndex range);

    void frames(FrameIndex first, const unsigned char* bytes, std::size_t n) override;

    // v1 at each shift from -range to +range (index shift + range).
    std::vector<std::uint32_t> checksums() const;

private:
    struct Sums {
        std::uint32_t s0 = 0, s1 = 0;
    };
    void note(FrameIndex position);  // the running sums before file frame `position`

    FrameIndex range_;
    FrameIndex lofirst_, hifirst_;  // the file positions of the sums noted at shift -range
    bool empty_ = false;            // no frame of the track is summed (a < 1 or b < a)
    FrameIndex a_ = 1, b_ = 0;      // the track frames (from 1) the sum takes
    FrameIndex trackstart_;
    std::vector<Sums> lo_, hi_;     // noted sums, index shift + range
    std::vector<bool> lonoted_, hinoted_;
    Sums sums_;                     // over the frames handed on so far
    FrameIndex next_ = 0;           // the file frame after the last one handed on
};

}  // namespace ondulo::verify
