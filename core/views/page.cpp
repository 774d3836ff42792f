#include "core/views/page.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/text/numfmt.h"

namespace ondulo {

PageTrace readtrace(FrameReader& reader, FrameIndex first, int width) {
    PageTrace trace;
    const std::size_t count = static_cast<std::size_t>(std::max(width, 0)) + 1;
    trace.frames.assign(count, TStereoFrame{0, 0});
    trace.present.assign(count, 0);
    // Columns before frame 0 stay missing; read from the first column the file can have.
    const std::size_t x = first < 0 ? static_cast<std::size_t>(std::min<FrameIndex>(-first, static_cast<FrameIndex>(count))) : 0;
    class Columns final : public FrameProcessor {
    public:
        Columns(PageTrace& trace, FrameIndex first) : trace_(trace), first_(first) {}
        std::size_t frames(const FrameBlock& block) override {
            const std::size_t x = static_cast<std::size_t>(block.first - first_);
            for (std::size_t i = 0; i < block.count; ++i) {
                trace_.frames[x + i] = frameat(block.bytes + kFrameBytes * i);
                trace_.present[x + i] = 1;
            }
            return block.count;
        }

    private:
        PageTrace& trace_;
        FrameIndex first_;
    } columns(trace, first);
    runscan(reader, {first + static_cast<FrameIndex>(x), first + static_cast<FrameIndex>(count)}, {&columns});
    return trace;
}

std::int32_t tracepeak(const PageTrace& trace, std::int32_t peak) {
    const std::size_t last = trace.frames.size() - 1;  // only its left sample counts
    for (std::size_t x = 0; x < trace.frames.size(); ++x) {
        if (!trace.present[x]) continue;
        peak = std::max(peak, std::abs(static_cast<std::int32_t>(trace.frames[x].left)));
        if (x < last) peak = std::max(peak, std::abs(static_cast<std::int32_t>(trace.frames[x].right)));
    }
    return peak;
}

std::int32_t amplification(std::int32_t peak) {
    const long double a = std::nearbyint(32768.0L / peak - 0.5L);
    return a == 0 ? 1 : static_cast<std::int32_t>(a);
}

PageScale::PageScale(int height, std::int32_t amplification) {
    const long double h = height;
    k_ = static_cast<double>(h / (-32768.0L / amplification) / 2);
    c_ = static_cast<double>(h / 2 - 0.5L);
}

int PageScale::y(std::int32_t sample) const { return static_cast<int>(std::nearbyint(sample * k_ + c_)); }

int PageScale::centre() const { return static_cast<int>(std::nearbyint(c_)); }

PageStart holdframe(FrameIndex frame) {
    constexpr FrameIndex lowest = std::numeric_limits<std::int32_t>::min();
    constexpr FrameIndex highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(frame, lowest, highest));
}

std::string pagestarttext(FrameIndex pagestart, int digits) {
    return text::formatgeneral(static_cast<long double>(pagestart) / kFramesPerSecond, digits);
}

PageStart keepwavepage(FrameIndex pagestart, FrameIndex fileframes, FrameIndex width) {
    if (fileframes < pagestart + width) pagestart = fileframes - width;
    return holdframe(std::max<FrameIndex>(pagestart, 0));
}

PageStart wavepageback(FrameIndex pagestart, FrameIndex width) {
    return holdframe(std::max<FrameIndex>(pagestart - width, 0));
}

PageStart keepcomparepage(FrameIndex pagestart, FrameIndex samplecount, FrameIndex width) {
    if (pagestart + width > samplecount) pagestart = samplecount - width;
    return holdframe(pagestart);
}

}  // namespace ondulo
