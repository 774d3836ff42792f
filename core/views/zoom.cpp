#include "core/views/zoom.h"

#include <algorithm>
#include <cstdlib>

namespace ondulo {

FramesPerColumn wholefilezoom(FrameIndex frames, int width) {
    const FrameIndex w = std::max(width, 1);
    return std::max<FrameIndex>((frames + w - 1) / w, 1);
}

FramesPerColumn zoomout(FramesPerColumn zoom, FrameIndex frames, int width) {
    return std::max<FramesPerColumn>(std::min(zoom * 2, wholefilezoom(frames, width)), 1);
}

FramesPerColumn zoomin(FramesPerColumn zoom) {
    FramesPerColumn p = 1;
    while (p * 2 < zoom) p *= 2;
    return p;
}

FrameIndex zoomedstart(FrameIndex pagestart, int column, FramesPerColumn from, FramesPerColumn to) {
    return pagestart + FrameIndex{column} * from - FrameIndex{column} * to;
}

namespace {

// The page's frames handed on numbered from the page's first frame, as the overview counts.
class PageFrames final : public BlockSink {
public:
    PageFrames(Overview& columns, FrameIndex first) : columns_(columns), first_(first) {}
    void frames(FrameIndex first, const unsigned char* bytes, std::size_t n) override {
        columns_.frames(first - first_, bytes, n);
    }

private:
    Overview& columns_;
    FrameIndex first_;
};

}  // namespace

Overview zoomcolumns(FrameReader& reader, FrameIndex first, FramesPerColumn zoom, int width, FrameIndex limit) {
    zoom = std::max<FramesPerColumn>(zoom, 1);
    width = std::max(width, 1);
    Overview columns(zoom * width, width);
    const FrameIndex from = std::max<FrameIndex>(first, 0);
    const FrameIndex end = std::min(first + zoom * width, limit);
    if (from < end) {
        PageFrames page(columns, first);
        SinkProcessor sink(page);
        runscan(reader, {from, end}, {&sink});
    }
    return columns;
}

namespace {

class DifferingColumns final : public PairProcessor {
public:
    DifferingColumns(std::vector<char>& marks, FrameIndex first, FramesPerColumn zoom)
        : marks_(marks), first_(first), zoom_(zoom) {}
    std::size_t frames(const PairBlock& b) override {
        std::size_t i = 0;
        while (i < b.count) {
            // The block's frames in one column: equal ones cost one comparison of their bytes.
            const FrameIndex k = b.first + static_cast<FrameIndex>(i) - first_;
            const auto x = static_cast<std::size_t>(k / zoom_);
            const std::size_t n = std::min(b.count - i, static_cast<std::size_t>(zoom_ - k % zoom_));
            if (x < marks_.size() && !marks_[x] &&
                !std::equal(b.bytes1 + kFrameBytes * i, b.bytes1 + kFrameBytes * (i + n), b.bytes2 + kFrameBytes * i))
                marks_[x] = 1;
            i += n;
        }
        return b.count;
    }

private:
    std::vector<char>& marks_;
    FrameIndex first_;
    FramesPerColumn zoom_;
};

}  // namespace

std::vector<char> differingcolumns(FrameReader& reader1, FrameReader& reader2, const CompareRange& range,
                                   FramesPerColumn zoom, int width) {
    zoom = std::max<FramesPerColumn>(zoom, 1);
    std::vector<char> marks(static_cast<std::size_t>(std::max(width, 0)), 0);
    const FrameIndex end = std::min(range.samplecount, range.from + zoom * std::max(width, 0));
    if (range.from >= end) return marks;
    DifferingColumns rider(marks, range.from, zoom);
    DifferenceReport report;
    reportdifferences(reader1, reader2, {range.from, end, range.offset1, range.offset2}, nullptr, report, &rider);
    return marks;
}

std::int32_t columnspeak(const Overview& columns, std::int32_t peak) {
    for (int c = 0; c < columns.columncount(); ++c) {
        const OverviewColumn& column = columns.column(c);
        if (!column.filled) continue;
        for (const SampleRange& r : {column.left, column.right})
            peak = std::max({peak, std::abs(std::int32_t{r.min}), std::abs(std::int32_t{r.max})});
    }
    return peak;
}

}  // namespace ondulo
