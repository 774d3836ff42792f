#include "core/intake/countingstream.h"

#include <memory>
#include <utility>

namespace fileio {

namespace {

class CountingStream final : public ReadStream {
public:
    CountingStream(std::unique_ptr<ReadStream> inner, std::atomic<std::uintmax_t>& count)
        : ReadStream(inner->path()), inner_(std::move(inner)), count_(count) {}
    std::size_t read(void* buffer, std::size_t count) override {
        const std::size_t n = inner_->read(buffer, count);
        position_ += static_cast<ByteOffset>(n);
        count_ += n;
        return n;
    }
    void seek(ByteOffset position) override {
        inner_->seek(position);
        position_ = position;
    }
    ByteOffset size() const override { return inner_->size(); }

private:
    std::unique_ptr<ReadStream> inner_;
    std::atomic<std::uintmax_t>& count_;
};

}  // namespace

ByteSource countingsource(const ByteSource& inner, std::atomic<std::uintmax_t>& count) {
    return ByteSource::ofstreams([inner, &count] { return std::make_unique<CountingStream>(inner.open(), count); }, inner.name());
}

ByteSource countingsource(const std::string& path, std::atomic<std::uintmax_t>& count) {
    return countingsource(ByteSource(path), count);
}

}  // namespace fileio
