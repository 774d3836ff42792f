// A page of the viewers zoomed out: each pixel column stands for `zoom` consecutive frames
// and shows their smallest and largest sample per channel, as the overview strip of the lists
// does (the columns are an Overview of the page's frames), so that a clipped sample or a
// differing frame never falls between two columns. At a zoom of 1 the viewers draw the page
// frame by frame instead (page.h).
#pragma once

#include <cstdint>
#include <vector>

#include "core/intake/framereader.h"
#include "core/scans/comparison.h"
#include "core/views/overview.h"

namespace ondulo {

// Frames per pixel column of a page; 1 and up.
using FramesPerColumn = FrameIndex;

// The smallest zoom that shows all of `frames` frames in `width` columns (1 at least).
FramesPerColumn wholefilezoom(FrameIndex frames, int width);
// One step out: twice the zoom, held to the whole file's zoom.
FramesPerColumn zoomout(FramesPerColumn zoom, FrameIndex frames, int width);
// One step in: the largest power of two below the zoom, 1 at least; from the whole file's
// zoom (not a power of two as a rule) this joins the steps out again.
FramesPerColumn zoomin(FramesPerColumn zoom);
// The page start that keeps the frame under `column` at that column when the zoom changes
// from `from` to `to` (the caller keeps the page inside the file afterwards).
FrameIndex zoomedstart(FrameIndex pagestart, int column, FramesPerColumn from, FramesPerColumn to);

// Column x of the result holds frames first + x zoom to first + (x + 1) zoom - 1 of those the
// file has below `limit` (its frame count, or the end of its sample data); a column with none
// of them is not filled. Reads only the frames of the page.
Overview zoomcolumns(FrameReader& reader, FrameIndex first, FramesPerColumn zoom, int width, FrameIndex limit);

// Per column of a zoomed comparison page (common frames `range.from` + x zoom on): 1 where a
// common frame that both files have differs between them. Reads through the comparison's own
// scan, so the frames compared are those the search and the difference list compare.
std::vector<char> differingcolumns(FrameReader& reader1, FrameReader& reader2, const CompareRange& range,
                                   FramesPerColumn zoom, int width);

// The largest sample magnitude among the filled columns, or `peak` when that is larger;
// -32768 counts as 32768 (as tracepeak does for a page at a zoom of 1).
std::int32_t columnspeak(const Overview& columns, std::int32_t peak = 1);

}  // namespace ondulo
