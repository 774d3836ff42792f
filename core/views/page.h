// What a page of the two viewers shows, worked out without drawing: the frames of each
// file at the page's columns, the peak and the amplification, the vertical scale, and the
// moves between pages. The windows only draw what this gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/intake/framereader.h"
#include "core/intake/wavfile.h"

namespace ondulo {

// The frames of one file that a page shows: frame `first` + x at column x, for x = 0 to
// W (the point at x = W lies one column beyond the image and only ends the last line).
struct PageTrace {
    std::vector<TStereoFrame> frames;  // W + 1 frames
    std::vector<char> present;         // 0 where the file has no such frame
};

// Reads W + 1 frames from `first` on; frames before frame 0 or past the end of the file
// are marked missing and never read.
PageTrace readtrace(FrameReader& reader, FrameIndex first, int width);

// The largest sample magnitude among the 2W + 1 samples of a page (its W frames and the
// left sample of the frame after them) that the file has, or `peak` when that is larger.
// -32768 counts as 32768.
std::int32_t tracepeak(const PageTrace& trace, std::int32_t peak = 1);

// 32768 / peak - 0.5 rounded to the nearest integer, halves to even; 1 when that gives 0.
// For peaks from 1 to 32768 this is 32768 div peak.
std::int32_t amplification(std::int32_t peak);

// Sample value to pixel row in an image H pixels high, magnified by A: positive samples go
// up, and a sample of magnitude 32768 / A reaches the edge.
class PageScale {
public:
    PageScale(int height, std::int32_t amplification);
    int y(std::int32_t sample) const;  // rounded to the nearest row, halves to even
    int centre() const;                // the row of the centre line
    double k() const { return k_; }
    double c() const { return c_; }

private:
    double k_, c_;
};

// A page start as the viewers keep it: a frame number held to the signed 32-bit range.
using PageStart = std::int32_t;

// A frame number held to the range of a page start.
PageStart holdframe(FrameIndex frame);

// The page start shown in a viewer's start field: frames / 44100 in the general format with
// at most `digits` significant digits.
std::string pagestarttext(FrameIndex pagestart, int digits);

// A page's width is in frames: the pixel columns times the frames per column.
// The waveform viewer keeps its page inside the file: a start whose page would run past
// the last of `fileframes` frames is pulled back to the last page, and a start below
// frame 0 (a file shorter than a page) is held at 0.
PageStart keepwavepage(FrameIndex pagestart, FrameIndex fileframes, FrameIndex width);
// One page back in the waveform viewer: held at 0.
PageStart wavepageback(FrameIndex pagestart, FrameIndex width);
// The comparison viewer pulls a page that runs past `samplecount` common frames back to
// the last page; it has no lower bound.
PageStart keepcomparepage(FrameIndex pagestart, FrameIndex samplecount, FrameIndex width);

}  // namespace ondulo
