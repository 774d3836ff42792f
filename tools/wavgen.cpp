#include "tools/wavgen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace wavgen {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File create(const std::string& path) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) throw std::runtime_error("cannot write " + path);
    return f;
}

void put(std::FILE* f, const void* data, std::size_t bytes) {
    if (bytes && std::fwrite(data, 1, bytes, f) != bytes) throw std::runtime_error("write failed");
}

std::int32_t databytesfor(FrameIndex frames) {
    const long long bytes = static_cast<long long>(frames) * 4;
    return static_cast<std::int32_t>(std::min<long long>(bytes, INT32_MAX));
}

// Small deterministic generator so fixtures are the same on every machine.
struct Lcg {
    std::uint32_t s;
    double next() {  // -1 .. 1
        s = s * 1664525u + 1013904223u;
        return static_cast<double>(s >> 8) / 8388608.0 - 1.0;
    }
};

class MusicSource {
public:
    explicit MusicSource(const MusicOptions& o) : o_(o), rng_{o.seed * 2654435761u + 17} {
        for (int i = 0; i < 4; ++i) freq_[i] = 110.0 * (1 + i) * (1.0 + 0.01 * rng_.next());
    }
    TStereoFrame frame(FrameIndex n) {
        if (n < o_.leadinsilence) return {0, 0};
        const double t = static_cast<double>(n - o_.leadinsilence) / 44100.0;
        const double envelope = 0.55 + 0.45 * std::sin(2 * M_PI * 0.37 * t) * std::sin(2 * M_PI * 0.11 * t + 1);
        double l = 0, r = 0;
        for (int i = 0; i < 4; ++i) {
            const double a = std::sin(2 * M_PI * freq_[i] * t * (1 + 0.002 * std::sin(0.5 * t)));
            l += a / (i + 1);
            r += std::sin(2 * M_PI * freq_[i] * 1.003 * t + i) / (i + 1.5);
        }
        const double scale = o_.loudness * 32767.0 * envelope / 2.1;
        l = l * scale + 300 * rng_.next();
        r = r * scale + 300 * rng_.next();
        return {clip(l), clip(r)};
    }

private:
    std::int16_t clip(double v) const {
        long x = std::lround(v);
        const long limit = o_.clipat > 0 ? std::min(o_.clipat, 32767) : 32767;
        const long lower = o_.clipat > 0 ? -limit : -32768;
        x = std::clamp(x, lower, limit);
        return static_cast<std::int16_t>(x);
    }
    MusicOptions o_;
    Lcg rng_;
    double freq_[4];
};

}  // namespace

std::vector<unsigned char> headerbytes(const TWavHeader& header) {
    unsigned char b[ondulo::kHeaderBytes];
    header.tobytes(b);
    return std::vector<unsigned char>(b, b + sizeof b);
}

void writewav(const std::string& path, const TWavHeader& header, const std::vector<TStereoFrame>& frames) {
    File f = create(path);
    const auto h = headerbytes(header);
    put(f.get(), h.data(), h.size());
    std::vector<unsigned char> data(frames.size() * 4);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto l = static_cast<std::uint16_t>(frames[i].left), r = static_cast<std::uint16_t>(frames[i].right);
        data[4 * i] = l & 0xff;
        data[4 * i + 1] = l >> 8;
        data[4 * i + 2] = r & 0xff;
        data[4 * i + 3] = r >> 8;
    }
    put(f.get(), data.data(), data.size());
}

void writecdwav(const std::string& path, const std::vector<TStereoFrame>& frames) {
    writewav(path, TWavHeader::cdaudio(databytesfor(static_cast<FrameIndex>(frames.size()))), frames);
}

void writebytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    File f = create(path);
    put(f.get(), bytes.data(), bytes.size());
}

std::vector<TStereoFrame> music(const MusicOptions& options) {
    MusicSource source(options);
    std::vector<TStereoFrame> frames(static_cast<std::size_t>(options.frames));
    for (FrameIndex n = 0; n < options.frames; ++n) frames[static_cast<std::size_t>(n)] = source.frame(n);
    return frames;
}

namespace {
template <typename Source>
void stream(const std::string& path, FrameIndex frames, Source&& source) {
    File f = create(path);
    const auto h = headerbytes(TWavHeader::cdaudio(databytesfor(frames)));
    put(f.get(), h.data(), h.size());
    std::vector<unsigned char> block;
    const FrameIndex blockframes = 1 << 16;
    for (FrameIndex start = 0; start < frames; start += blockframes) {
        const FrameIndex n = std::min(blockframes, frames - start);
        block.resize(static_cast<std::size_t>(n) * 4);
        for (FrameIndex i = 0; i < n; ++i) {
            const TStereoFrame fr = source(start + i);
            const auto l = static_cast<std::uint16_t>(fr.left), r = static_cast<std::uint16_t>(fr.right);
            block[4 * i] = l & 0xff;
            block[4 * i + 1] = l >> 8;
            block[4 * i + 2] = r & 0xff;
            block[4 * i + 3] = r >> 8;
        }
        put(f.get(), block.data(), block.size());
    }
}
}  // namespace

void writelargemusic(const std::string& path, FrameIndex frames, const MusicOptions& options) {
    MusicSource source(options);
    stream(path, frames, [&](FrameIndex n) { return source.frame(n); });
}

void writeconstant(const std::string& path, FrameIndex frames, TStereoFrame frame) {
    stream(path, frames, [&](FrameIndex) { return frame; });
}

}  // namespace wavgen
