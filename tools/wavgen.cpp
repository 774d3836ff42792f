#include "tools/wavgen.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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

std::vector<unsigned char> framebytes(const std::vector<TStereoFrame>& frames) {
    std::vector<unsigned char> data(frames.size() * 4);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto l = static_cast<std::uint16_t>(frames[i].left), r = static_cast<std::uint16_t>(frames[i].right);
        data[4 * i] = l & 0xff;
        data[4 * i + 1] = l >> 8;
        data[4 * i + 2] = r & 0xff;
        data[4 * i + 3] = r >> 8;
    }
    return data;
}

void writewav(const std::string& path, const TWavHeader& header, const std::vector<TStereoFrame>& frames) {
    File f = create(path);
    const auto h = headerbytes(header);
    put(f.get(), h.data(), h.size());
    const auto data = framebytes(frames);
    put(f.get(), data.data(), data.size());
}

namespace {
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put16(std::vector<unsigned char>& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
}  // namespace

std::vector<unsigned char> riffbytes(const std::vector<Chunk>& chunks) {
    std::vector<unsigned char> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) {
        out.insert(out.end(), c.id.begin(), c.id.end());
        put32(out, c.size ? *c.size : static_cast<std::uint32_t>(c.body.size()));
        out.insert(out.end(), c.body.begin(), c.body.end());
        if (c.body.size() % 2 == 1) out.push_back(0);
    }
    const auto riffsize = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(riffsize >> (8 * i));
    return out;
}

std::vector<unsigned char> formatbody(const TWavHeader& header) {
    const auto all = headerbytes(header);
    return std::vector<unsigned char>(all.begin() + 20, all.begin() + 36);
}

std::vector<unsigned char> extensiblebody(int bits, int validbits, std::uint16_t subformat) {
    std::vector<unsigned char> out;
    const int blockalign = 2 * bits / 8;
    put16(out, 0xFFFE);
    put16(out, 2);
    put32(out, 44100);
    put32(out, static_cast<std::uint32_t>(44100 * blockalign));
    put16(out, static_cast<std::uint32_t>(blockalign));
    put16(out, static_cast<std::uint32_t>(bits));
    put16(out, 22);  // the extension's size
    put16(out, static_cast<std::uint32_t>(validbits));
    put32(out, 3);  // front left and front right
    put16(out, subformat);
    const unsigned char rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), rest, rest + sizeof rest);
    return out;
}

void writeflac(const std::string& path, const std::vector<TStereoFrame>& frames, const FlacOptions& options) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr) throw std::runtime_error("no FLAC encoder");
    const std::unique_ptr<FLAC__StreamEncoder, void (*)(FLAC__StreamEncoder*)> owner(encoder, FLAC__stream_encoder_delete);
    FLAC__StreamMetadata* seektable = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    const std::unique_ptr<FLAC__StreamMetadata, void (*)(FLAC__StreamMetadata*)> table(seektable, FLAC__metadata_object_delete);
    const auto total = static_cast<FLAC__uint64>(frames.size());
    FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(seektable, 10 * options.samplerate, total);
    FLAC__metadata_object_seektable_template_sort(seektable, true);
    FLAC__StreamMetadata* metadata[] = {seektable};
    FLAC__stream_encoder_set_channels(encoder, options.channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, options.bits);
    FLAC__stream_encoder_set_sample_rate(encoder, options.samplerate);
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, total);
    FLAC__stream_encoder_set_metadata(encoder, metadata, 1);
    if (FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("cannot write " + path);
    const int shift = static_cast<int>(options.bits) - 16;
    std::vector<FLAC__int32> block;
    constexpr std::size_t kBlock = 4096;
    for (std::size_t start = 0; start < frames.size(); start += kBlock) {
        const std::size_t n = std::min(kBlock, frames.size() - start);
        block.clear();
        for (std::size_t i = start; i < start + n; ++i) {
            const FLAC__int32 l = frames[i].left, r = frames[i].right;
            block.push_back(shift >= 0 ? l * (1 << shift) : l >> -shift);
            if (options.channels > 1) block.push_back(shift >= 0 ? r * (1 << shift) : r >> -shift);
            for (unsigned c = 2; c < options.channels; ++c) block.push_back(0);
        }
        if (!FLAC__stream_encoder_process_interleaved(encoder, block.data(), static_cast<unsigned>(n)))
            throw std::runtime_error("FLAC encoding failed for " + path);
    }
    if (!FLAC__stream_encoder_finish(encoder)) throw std::runtime_error("FLAC encoding failed for " + path);
}

std::vector<unsigned char> cdwavbytes(const std::vector<TStereoFrame>& frames, FrameIndex declaredframes) {
    const FrameIndex declared = declaredframes < 0 ? static_cast<FrameIndex>(frames.size()) : declaredframes;
    std::vector<unsigned char> bytes = headerbytes(TWavHeader::cdaudio(databytesfor(declared)));
    const std::vector<unsigned char> data = framebytes(frames);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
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
