#include "core/framereader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ondulo {

FrameIndex frameofseconds(long double seconds) {
    if (std::isnan(seconds)) return 0;
    const long double frames = std::nearbyint(seconds * kFramesPerSecond);  // the default rounding: halves to even
    constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
    constexpr auto highest = std::numeric_limits<std::int32_t>::max();
    if (frames <= lowest) return lowest;
    if (frames >= highest) return highest;
    return static_cast<FrameIndex>(frames);
}

FrameReader::FrameReader(const platform::ByteSource& source, std::size_t blockframes) : source_(source), file_(source.open()) {
    // A file smaller than a block needs no more buffer than the file.
    const FrameIndex inthefile = fileframes();
    blockframes_ = std::max<std::size_t>(std::min<std::size_t>(blockframes, static_cast<std::size_t>(inthefile) + 1), 1);
    buffer_.reset(new unsigned char[blockframes_ * kFrameBytes]);
}

TWavHeader FrameReader::readheader() {
    unsigned char bytes[kHeaderBytes];
    file_->seek(0);
    file_->readbuffer(bytes, sizeof bytes);
    return TWavHeader::frombytes(bytes);
}

FrameIndex FrameReader::fileframes() const {
    const ByteOffset size = file_->size();
    return size <= kHeaderBytes ? 0 : (size - kHeaderBytes) / kFrameBytes;
}

bool FrameReader::fill(std::size_t frames) {
    const ByteOffset at = byteoffsetofframe(position_);
    if (file_->position() != at) file_->seek(at);
    const std::size_t got = file_->read(buffer_.get(), std::min(frames, blockframes_) * kFrameBytes);
    bufferstart_ = position_;
    bufferframes_ = got / kFrameBytes;  // a partial frame at the end is no frame
    return bufferframes_ > 0;
}

bool FrameReader::next(TStereoFrame& frame) {
    if (position_ < 0) {
        ++position_;
        return false;
    }
    const bool inbuffer = position_ >= bufferstart_ && position_ < bufferstart_ + static_cast<FrameIndex>(bufferframes_);
    if (!inbuffer && !fill(blockframes_)) return false;
    frame = frameat(buffer_.get() + kFrameBytes * static_cast<std::size_t>(position_ - bufferstart_));
    ++position_;
    return true;
}

std::size_t FrameReader::nextblock(const unsigned char*& bytes, std::size_t maxframes) {
    if (position_ < 0 || maxframes == 0) return 0;
    const bool inbuffer = position_ >= bufferstart_ && position_ < bufferstart_ + static_cast<FrameIndex>(bufferframes_);
    if (!inbuffer && !fill(maxframes)) return 0;
    const std::size_t offset = static_cast<std::size_t>(position_ - bufferstart_);
    const std::size_t count = std::min(maxframes, bufferframes_ - offset);
    bytes = buffer_.get() + kFrameBytes * offset;
    position_ += static_cast<FrameIndex>(count);
    return count;
}

}  // namespace ondulo
