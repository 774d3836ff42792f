#include "core/intake/countingstream.h"

#include <memory>
#include <utility>

namespace fileio {

namespace {

class CountingStream final : public ForwardingStream {
public:
    CountingStream(std::unique_ptr<ReadStream> inner, std::atomic<std::uintmax_t>& count)
        : ForwardingStream(std::move(inner)), count_(count) {}

private:
    void after(std::size_t delivered) override { count_ += delivered; }
    std::atomic<std::uintmax_t>& count_;
};

}  // namespace

ForwardingStream::ForwardingStream(std::unique_ptr<ReadStream> inner)
    : ReadStream(inner->path()), inner_(std::move(inner)) {}

std::size_t ForwardingStream::read(void* buffer, std::size_t count) {
    before(count);
    const std::size_t n = inner_->read(buffer, count);
    position_ += static_cast<ByteOffset>(n);
    after(n);
    return n;
}

void ForwardingStream::seek(ByteOffset position) {
    inner_->seek(position);
    position_ = position;
}

ByteOffset ForwardingStream::size() const { return inner_->size(); }

ByteSource countingsource(const ByteSource& inner, std::atomic<std::uintmax_t>& count) {
    return ByteSource::ofstreams([inner, &count] { return std::make_unique<CountingStream>(inner.open(), count); }, inner.name());
}

ByteSource countingsource(const std::string& path, std::atomic<std::uintmax_t>& count) {
    return countingsource(ByteSource(path), count);
}

}  // namespace fileio
