#include "core/intake/framerange.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/intake/framereader.h"

namespace ondulo {

namespace {

// What every stream of one range shares: the image's reader that took the file in, so that
// each stream's own reader starts from its intake instead of walking the image again.
struct RangeShared {
    RangeShared(fileio::ByteSource i, FrameIndex f, FrameCount c) : image(std::move(i)), first(f), count(c) {}
    fileio::ByteSource image;
    FrameIndex first;
    FrameCount count;
    std::mutex mutex;
    std::unique_ptr<FrameReader> taken;  // made at the first open

    std::unique_ptr<FrameReader> reader() {
        std::lock_guard<std::mutex> lock(mutex);
        if (!taken) taken = std::make_unique<FrameReader>(image, 1);
        return std::make_unique<FrameReader>(*taken, FrameReader::kDefaultBlockFrames);
    }
};

class RangeStream final : public fileio::ReadStream {
public:
    RangeStream(std::shared_ptr<RangeShared> shared, const std::string& name)
        : ReadStream(name), shared_(std::move(shared)), reader_(shared_->reader()) {
        TWavHeader::cdaudio(static_cast<std::uint32_t>(shared_->count * kFrameBytes)).tobytes(header_);
        try {
            accepted_ = reader_->intake().accepted();
        } catch (const fileio::EReadError&) {
            accepted_ = false;  // shorter than a header: no frames
        }
    }

    std::size_t read(void* buffer, std::size_t count) override {
        auto* out = static_cast<unsigned char*>(buffer);
        std::size_t done = 0;
        const FrameIndex present = frames();
        while (done < count) {
            const ByteOffset at = position_ + static_cast<ByteOffset>(done);
            if (at < kHeaderBytes) {
                const auto n = std::min<std::size_t>(count - done, static_cast<std::size_t>(kHeaderBytes - at));
                std::memcpy(out + done, header_ + at, n);
                done += n;
                continue;
            }
            const FrameIndex frame = (at - kHeaderBytes) / kFrameBytes;
            const auto within = static_cast<std::size_t>((at - kHeaderBytes) % kFrameBytes);
            if (frame >= present) break;
            const std::size_t wanted = (within + (count - done) + kFrameBytes - 1) / kFrameBytes;
            const auto most = static_cast<std::size_t>(std::min<FrameIndex>(present - frame, static_cast<FrameIndex>(wanted)));
            reader_->seek(shared_->first + frame);
            const unsigned char* bytes = nullptr;
            const std::size_t got = reader_->nextblock(bytes, most);
            if (got == 0) break;  // the image ended meanwhile
            const std::size_t n = std::min(got * kFrameBytes - within, count - done);
            std::memcpy(out + done, bytes + within, n);
            done += n;
        }
        position_ += static_cast<ByteOffset>(done);
        return done;
    }

    void seek(ByteOffset position) override {
        if (position < 0) throw fileio::EReadError("Stream read error");
        position_ = position;
    }

    ByteOffset size() const override { return kHeaderBytes + kFrameBytes * frames(); }

private:
    // The range's frames the image holds now.
    FrameIndex frames() const {
        if (!accepted_) return 0;
        const FrameIndex inimage = reader_->fileframes() - shared_->first;
        return std::clamp<FrameIndex>(inimage, 0, shared_->count);
    }

    std::shared_ptr<RangeShared> shared_;
    std::unique_ptr<FrameReader> reader_;
    unsigned char header_[kHeaderBytes];
    bool accepted_ = false;
};

}  // namespace

fileio::ByteSource rangesource(const fileio::ByteSource& image, FrameIndex first, FrameCount count, std::string name) {
    if (first < 0) throw std::invalid_argument("a frame range cannot start before frame 0");
    if (count < 1 || count > kMostRangeFrames) throw std::invalid_argument("a frame range of " + std::to_string(count) + " frames");
    auto shared = std::make_shared<RangeShared>(image, first, count);
    const std::string streamname = name;
    return fileio::ByteSource::ofstreams([shared, streamname] { return std::make_unique<RangeStream>(shared, streamname); },
                                         std::move(name));
}

}  // namespace ondulo
