#include "core/scans/orderedriders.h"

#include <algorithm>
#include <utility>

#include "core/intake/framereader.h"
#include "core/intake/rawframes.h"

namespace ondulo {

namespace {

// Hands every block it is given on to the riders' frames() as it is.
class Through final : public FrameProcessor {
public:
    explicit Through(OrderedRiders& to) : to_(to) {}
    std::size_t frames(const FrameBlock& block) override {
        to_.frames(block);
        return block.count;
    }

private:
    OrderedRiders& to_;
};

}  // namespace

OrderedRiders::OrderedRiders(fileio::ByteSource file, FrameIndex end, std::vector<FrameProcessor*> riders)
    : file_(std::move(file)), end_(std::max<FrameIndex>(end, 0)) {
    for (FrameProcessor* r : riders)
        if (r != nullptr) riders_.push_back(r);
}

OrderedRiders::~OrderedRiders() = default;

void OrderedRiders::handon(const FrameBlock& block) {
    if (!begun_) {
        begun_ = true;
        for (FrameProcessor* r : riders_) r->begin();
    }
    for (FrameProcessor* r : riders_) r->frames(block);
    next_ = block.first + static_cast<FrameIndex>(block.count);
}

bool OrderedRiders::readupto(FrameIndex to) {
    if (fileended_) return false;
    if (!reader_) reader_ = std::make_unique<FrameReader>(file_);
    Through through(*this);
    const ScanResult r = runscan(*reader_, {next_, to}, {&through});
    fileended_ = r.fileendedearly;
    return !fileended_;
}

std::size_t OrderedRiders::frames(const FrameBlock& block) {
    const std::size_t n = block.count;
    if (done_ || n == 0 || block.first < 0) return n;
    const FrameIndex first = block.first;
    // Frames the file ended before, read through another reader: the riders stop there.
    if (first > next_ && (fileended_ || !readupto(std::min(first, end_)))) return n;
    const FrameIndex from = std::max(first, next_);
    const FrameIndex to = std::min(first + static_cast<FrameIndex>(n), end_);
    if (to <= from) return n;
    const std::size_t skip = static_cast<std::size_t>(from - first);
    const std::size_t count = static_cast<std::size_t>(to - from);
    handon({from, block.bytes + kFrameBytes * skip, count, count});
    return n;
}

ScanResult OrderedRiders::complete() {
    if (done_) return {ScanEnd::End, next_, fileended_};
    if (next_ < end_) readupto(end_);
    done_ = true;
    if (!begun_) {
        begun_ = true;
        for (FrameProcessor* r : riders_) r->begin();
    }
    const ScanResult r{ScanEnd::End, next_, next_ < end_};
    for (FrameProcessor* p : riders_) p->end(r);
    return r;
}

}  // namespace ondulo
