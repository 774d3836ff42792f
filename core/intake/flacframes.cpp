#include "core/intake/flacframes.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/intake/wavfile.h"

namespace ondulo {

namespace {

FLAC__StreamDecoder* decoderof(void* decoder) { return static_cast<FLAC__StreamDecoder*>(decoder); }

// Frames of one channel pair as 4-byte little-endian frames.
void interleave(const FLAC__int32* left, const FLAC__int32* right, std::size_t n, unsigned char* out) {
    for (std::size_t i = 0; i < n; ++i, out += 4) {
        const auto l = static_cast<std::uint16_t>(left[i]);
        const auto r = static_cast<std::uint16_t>(right[i]);
        out[0] = static_cast<unsigned char>(l);
        out[1] = static_cast<unsigned char>(l >> 8);
        out[2] = static_cast<unsigned char>(r);
        out[3] = static_cast<unsigned char>(r >> 8);
    }
}

}  // namespace

std::optional<fileio::ByteOffset> flacstart(fileio::ReadStream& stream) {
    unsigned char head[4];
    stream.seek(0);
    if (stream.read(head, sizeof head) < 3) return std::nullopt;
    if (std::memcmp(head, "fLaC", 4) == 0) return 0;
    if (std::memcmp(head, "ID3", 3) != 0) return std::nullopt;
    // Tags are skipped by finding the stream, not by their sizes: "fLaC", then the header of
    // a stream information block (type 0, 34 bytes long).
    constexpr fileio::ByteOffset kSearched = fileio::ByteOffset{16} << 20;
    constexpr std::size_t kWindow = 1 << 16, kMark = 8;
    std::vector<unsigned char> window(kWindow + kMark);
    fileio::ByteOffset at = 3;
    std::size_t held = 0;
    while (at < kSearched) {
        stream.seek(at);
        const std::size_t got = stream.read(window.data(), window.size());
        held = got;
        for (std::size_t i = 0; i + kMark <= held; ++i) {
            const unsigned char* p = window.data() + i;
            if (p[0] == 'f' && std::memcmp(p, "fLaC", 4) == 0 && (p[4] & 0x7F) == 0 && p[5] == 0 && p[6] == 0 && p[7] == 34)
                return at + static_cast<fileio::ByteOffset>(i);
        }
        if (got < window.size()) break;
        at += static_cast<fileio::ByteOffset>(kWindow);
    }
    return std::nullopt;
}

struct FlacFrames::Callbacks {
    static FlacFrames& self(void* client) { return *static_cast<FlacFrames*>(client); }

    // The stream's errors must not pass through libFLAC: kept, and raised once it returns.
    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                              void* client) {
        FlacFrames& f = self(client);
        try {
            const fileio::ByteOffset at = f.stream_.position() - f.base_;
            *bytes = f.stream_.read(buffer, *bytes);
            for (const auto& [offset, value] : f.patches_)
                if (offset >= at && offset < at + static_cast<fileio::ByteOffset>(*bytes)) buffer[offset - at] = value;
            return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        } catch (...) {
            f.failure_ = std::current_exception();
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
    }

    static FLAC__StreamDecoderSeekStatus seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
        try {
            FlacFrames& f = self(client);
            f.stream_.seek(f.base_ + static_cast<fileio::ByteOffset>(offset));
            return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
        } catch (...) {
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }
    }

    static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
        const FlacFrames& f = self(client);
        *offset = static_cast<FLAC__uint64>(std::max<fileio::ByteOffset>(f.stream_.position() - f.base_, 0));
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client) {
        const FlacFrames& f = self(client);
        *length = static_cast<FLAC__uint64>(std::max<fileio::ByteOffset>(f.stream_.size() - f.base_, 0));
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof(const FLAC__StreamDecoder*, void* client) {
        const FlacFrames& f = self(client);
        return f.stream_.position() >= f.stream_.size();
    }

    // Frames of the request go to it, frames after it wait in `pending_`, frames before it
    // (skipped on the way to it) are dropped. A frame after a decoder error, a frame that does
    // not follow the one before it and a frame that is not CD audio end the decoding: as
    // damage when the request has a part in it, else as a skip that must go round it.
    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* client) {
        FlacFrames& f = self(client);
        const auto n = static_cast<std::int64_t>(frame->header.blocksize);
        // Placed one after the other, as a straight decode places them, where the frame
        // numbers cannot say where a frame lies.
        const std::int64_t start = f.sequential_ && f.next_ >= 0 ? f.next_
                                                                  : static_cast<std::int64_t>(frame->header.number.sample_number);
        if (f.callwrites_++ == 0) f.callfirst_ = start;
        if (f.counting_) {
            // A frame after one of another size than the block size put in place: the frame
            // numbers do not give the frames' places.
            if (f.patchedblock_ > 0 && f.othersize_) f.irregular_ = true;
            f.othersize_ = f.patchedblock_ > 0 && n != static_cast<std::int64_t>(f.patchedblock_);
            f.next_ = std::max(f.next_, start + n);
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        // Decoding forward to the request: a damaged block wholly before it is passed by, as a
        // straight decode passes it.
        if (f.passdamaged_ && start + n <= f.outfirst_ && frame->header.channels == 2 &&
            frame->header.bits_per_sample == 16) {
            f.errorstatus_ = -1;
            f.next_ = start + n;
            f.pendingframes_ = 0;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        if (f.errorstatus_ >= 0 || (f.next_ >= 0 && start != f.next_) || frame->header.channels != 2 ||
            frame->header.bits_per_sample != 16) {
            if (start + n <= f.outfirst_)
                f.skipdamaged_ = true;
            else
                f.damagedframe_ = f.next_ >= 0 ? f.next_ : start;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        f.next_ = start + n;
        const std::int64_t from = std::max(start, f.outfirst_), to = std::min(start + n, f.outend_);
        if (from < to)
            interleave(buffer[0] + (from - start), buffer[1] + (from - start), static_cast<std::size_t>(to - from),
                       f.out_ + 4 * (from - f.outfirst_));
        const std::int64_t after = std::max(start, f.outend_);
        f.pendingframes_ = 0;
        if (after < start + n) {
            f.pendingfirst_ = after;
            f.pendingframes_ = static_cast<std::size_t>(start + n - after);
            f.pending_.resize(4 * f.pendingframes_);
            interleave(buffer[0] + (after - start), buffer[1] + (after - start), f.pendingframes_, f.pending_.data());
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client) {
        // Read once: a decode from the start again must not undo settotal().
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO || self(client).metadatadone_) return;
        FlacStreamInfo& info = self(client).info_;
        const auto& s = block->data.stream_info;
        info.read = true;
        info.samplerate = s.sample_rate;
        info.channels = s.channels;
        info.bits = s.bits_per_sample;
        info.maxblocksize = s.max_blocksize;
        info.totalframes = s.total_samples;
    }

    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
        FlacFrames& f = self(client);
        // The first error since the last frame written, but a failed checksum over any other:
        // a whole block was there.
        if (f.errorstatus_ < 0 || status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
            f.errorstatus_ = static_cast<int>(status);
        if (f.callerror_ < 0 || status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
            f.callerror_ = static_cast<int>(status);
    }
};

FlacFrames::FlacFrames(fileio::ReadStream& stream) : stream_(stream) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) throw std::bad_alloc();
    decoder_ = decoder;
    try {
        base_ = flacstart(stream_).value_or(0);
        prescan();
        stream_.seek(base_);
        if (FLAC__stream_decoder_init_stream(decoder, Callbacks::read, Callbacks::seek, Callbacks::tell,
                                             Callbacks::length, Callbacks::eof, Callbacks::write, Callbacks::metadata,
                                             Callbacks::error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return;
        FLAC__stream_decoder_process_until_end_of_metadata(decoder);
        raisefailure();
        metadatadone_ = true;
        if (info_.maxblocksize == 0) info_.read = false;
        next_ = 0;
        if (info_.read && info_.totalframes == 0) {
            // The count is not given: an empty stream, or one whose length is unknown.
            FLAC__stream_decoder_process_single(decoder);
            raisefailure();
            info_.hasframes = next_ > 0 || damagedframe_ >= 0;
            next_ = -1;
        }
        errorstatus_ = -1;
        damagedframe_ = -1;
    } catch (...) {
        FLAC__stream_decoder_delete(decoder);
        throw;
    }
}

FlacFrames::~FlacFrames() { FLAC__stream_decoder_delete(decoderof(decoder_)); }

bool FlacFrames::cdaudio() const {
    return info_.read && info_.samplerate == 44100 && info_.channels == 2 && info_.bits == 16 &&
           !(info_.totalframes == 0 && info_.hasframes);
}

void FlacFrames::raisefailure() {
    if (!failure_) return;
    const std::exception_ptr failure = failure_;
    failure_ = nullptr;
    next_ = -1;
    std::rethrow_exception(failure);
}

void FlacFrames::damaged() {
    const std::int64_t frame = damagedframe_;
    const bool checksum = errorstatus_ == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH;
    errorstatus_ = -1;
    damagedframe_ = -1;
    skipdamaged_ = false;
    next_ = -1;
    pendingframes_ = 0;
    const std::string at = secondstext(frame) + " s";
    throw fileio::EReadError(checksum ? "The FLAC frame at " + at + " fails its checksum: the file is damaged there"
                                        : "The FLAC file is damaged at " + at + ": its frames there cannot be decoded");
}

bool FlacFrames::position(std::int64_t frame) {
    FLAC__StreamDecoder* decoder = decoderof(decoder_);
    forgetdecoding();
    auto seekto = [&](std::int64_t target) {
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
        if (state == FLAC__STREAM_DECODER_SEEK_ERROR || state == FLAC__STREAM_DECODER_ABORTED ||
            state == FLAC__STREAM_DECODER_END_OF_STREAM)
            FLAC__stream_decoder_flush(decoder);
        next_ = target;
        callwrites_ = 0;
        const bool ok = FLAC__stream_decoder_seek_absolute(decoder, static_cast<FLAC__uint64>(target));
        raisefailure();
        // A seek that landed in libFLAC's silence for lost frames has not found the stream.
        if (ok && damagedframe_ < 0 && callwrites_ <= 1) return true;
        FLAC__stream_decoder_flush(decoder);
        errorstatus_ = -1;
        damagedframe_ = -1;
        next_ = -1;
        return false;
    };
    // The frames asked for must come from ordinary decoding, which reports a damaged block
    // and a block that does not follow the one before it: the decoder reports nothing while it
    // seeks, and delivers the block it seeks to without saying what came before it. So it
    // seeks one largest block before the frame, and the frame itself follows in a later block;
    // near the start it decodes from the start. Where that seek fails or its block holds the
    // frame, the caller decodes forward from the start instead: a seek to the frame itself
    // could deliver a block that a straight decode blanks (after frames lost before it).
    if (sequential_) return restart();
    // The stream information's largest block size may be anything (65535, or below the
    // smallest): a frame header holds at most 65536 frames.
    const std::int64_t back = std::clamp<std::int64_t>(info_.maxblocksize, 16, 65536);
    if (frame < back) return restart();
    if (!seekto(frame - back)) return false;
    if (next_ <= frame) return true;
    forgetdecoding();
    return false;
}

namespace {

// The frame or sample number that a frame header holds, coded as in UTF-8 (up to 7 bytes);
// nothing when the bytes are not such a number.
std::optional<std::uint64_t> codednumber(const unsigned char* p, std::size_t n) {
    if (n == 0) return std::nullopt;
    std::size_t len = 1;
    std::uint64_t v = p[0];
    if (p[0] < 0x80) return v;
    if ((p[0] & 0xE0) == 0xC0) len = 2, v = p[0] & 0x1F;
    else if ((p[0] & 0xF0) == 0xE0) len = 3, v = p[0] & 0x0F;
    else if ((p[0] & 0xF8) == 0xF0) len = 4, v = p[0] & 0x07;
    else if ((p[0] & 0xFC) == 0xF8) len = 5, v = p[0] & 0x03;
    else if ((p[0] & 0xFE) == 0xFC) len = 6, v = p[0] & 0x01;
    else if (p[0] == 0xFE) len = 7, v = 0;
    else return std::nullopt;
    if (n < len) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return std::nullopt;
        v = (v << 6) | (p[i] & 0x3F);
    }
    return v;
}

// The block size a frame header's code gives; 0 for the codes whose size follows the number.
unsigned blocksizeofcode(unsigned code) {
    if (code == 1) return 192;
    if (code >= 2 && code <= 5) return 576u << (code - 2);
    if (code >= 8) return 256u << (code - 8);
    return 0;
}

}  // namespace

void FlacFrames::prescan() {
    // Reads what libFLAC relies on before it decodes: the stream information's block sizes,
    // which turn the frame numbers of a stream of fixed-size blocks into sample numbers, and
    // the seek table, which its seeks trust. Where they cannot be right, libFLAC is shown
    // bytes that are: the block sizes of the first frame, and no seek table.
    auto readat = [this](fileio::ByteOffset at, unsigned char* out, std::size_t n) {
        stream_.seek(base_ + at);
        return stream_.read(out, n);
    };
    unsigned char info[38];
    if (readat(4, info, sizeof info) < sizeof info || (info[0] & 0x7F) != 0) return;
    const unsigned minblock = (info[4] << 8) | info[5], maxblock = (info[6] << 8) | info[7];
    fileio::ByteOffset at = 4;
    std::optional<fileio::ByteOffset> seektable;
    std::uint32_t seektablelength = 0;
    unsigned char seektablehead = 0;
    for (int blocks = 0; blocks < 4096; ++blocks) {
        unsigned char h[4];
        if (readat(at, h, 4) < 4) return;
        const std::uint32_t length = (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
        if ((h[0] & 0x7F) == 3 && !seektable) {
            seektable = at;
            seektablelength = length;
            seektablehead = h[0];
        }
        at += 4 + static_cast<fileio::ByteOffset>(length);
        if (h[0] & 0x80) break;
    }
    const fileio::ByteOffset firstframe = at;
    // The stream's first frame: the first frame header whose CRC-8 holds and whose number is 0,
    // within 64 KiB (junk may stand before it, also a copy of a later frame whose header holds);
    // else the first header that holds. Its blocking strategy and block size.
    auto header = [](const unsigned char* f, std::size_t got, bool& fixed, unsigned& block, bool& numberzero) {
        if (got < 6 || f[0] != 0xFF || (f[1] & 0xFE) != 0xF8) return false;
        fixed = f[1] == 0xF8;
        block = blocksizeofcode(f[2] >> 4);
        // 4 bytes, the coded number (its length from its first byte), the block size and
        // sample rate that follow it for some codes, then the CRC-8.
        std::size_t len = 0;
        for (std::size_t n = 1; n <= 7 && len == 0 && 4 + n <= got; ++n)
            if (codednumber(f + 4, n)) len = n;
        if (len == 0) return false;
        numberzero = *codednumber(f + 4, len) == 0;
        std::size_t end = 4 + len;
        const unsigned blockcode = f[2] >> 4, ratecode = f[2] & 0x0F;
        if (blockcode == 6 || blockcode == 7) {
            if (end + (blockcode == 6 ? 1u : 2u) <= got)
                block = blockcode == 6 ? f[end] + 1u : ((unsigned{f[end]} << 8) | f[end + 1]) + 1u;
            end += blockcode == 6 ? 1 : 2;
        }
        end += ratecode == 12 ? 1 : (ratecode == 13 || ratecode == 14) ? 2 : 0;
        if (end >= got) return false;
        unsigned crc = 0;
        for (std::size_t i = 0; i < end; ++i) {
            crc ^= f[i];
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
        }
        return crc == f[end];
    };
    std::vector<unsigned char> window((1 << 16) + 16);
    const std::size_t held = readat(firstframe, window.data(), window.size());
    bool fixed = false, found = false;
    unsigned block = 0;
    for (std::size_t i = 0; i + 6 <= held; ++i) {
        bool f = false, zero = false;
        unsigned b = 0;
        if (!header(window.data() + i, std::min<std::size_t>(held - i, 16), f, b, zero)) continue;
        if (!found) fixed = f, block = b;
        found = true;
        if (zero) {
            fixed = f, block = b;
            break;
        }
    }
    if (!found) return;
    // Only stream information that cannot be right is replaced: where its two sizes agree,
    // they stand (the first frame may be preceded by junk that looks like one).
    if (fixed && block > 0 && minblock != maxblock) {
        patchedblock_ = block;
        patches_.emplace_back(8, static_cast<unsigned char>(block >> 8));
        patches_.emplace_back(9, static_cast<unsigned char>(block));
        patches_.emplace_back(10, static_cast<unsigned char>(block >> 8));
        patches_.emplace_back(11, static_cast<unsigned char>(block));
    }
    if (!seektable || block == 0) return;
    // Every seek point must lead to a frame header holding its sample.
    const std::uint32_t points = std::min<std::uint32_t>(seektablelength / 18, 65536);
    std::vector<unsigned char> table(18 * std::size_t{points});
    if (readat(*seektable + 4, table.data(), table.size()) < table.size()) return;
    bool right = true;
    for (std::uint32_t i = 0; i < points && right; ++i) {
        const unsigned char* p = table.data() + 18 * std::size_t{i};
        std::uint64_t sample = 0, offset = 0;
        for (int k = 0; k < 8; ++k) sample = (sample << 8) | p[k];
        for (int k = 8; k < 16; ++k) offset = (offset << 8) | p[k];
        if (sample == ~std::uint64_t{0}) continue;  // a placeholder
        unsigned char g[16];
        const std::size_t n = offset < (std::uint64_t{1} << 62) ? readat(firstframe + static_cast<fileio::ByteOffset>(offset), g, sizeof g) : 0;
        const auto number = n >= 5 ? codednumber(g + 4, n - 4) : std::nullopt;
        right = n >= 5 && g[0] == 0xFF && (g[1] & 0xFE) == 0xF8 && number &&
                (g[1] == 0xF8 ? *number * block : *number) == sample;
    }
    // A padding block in its place, of the same length.
    if (!right) patches_.emplace_back(*seektable, static_cast<unsigned char>((seektablehead & 0x80) | 1));
}

// Forgets what the last decode left: its failure, damage, pending frames and position.
void FlacFrames::forgetdecoding() {
    errorstatus_ = -1;
    damagedframe_ = -1;
    skipdamaged_ = false;
    pendingframes_ = 0;
    next_ = -1;
}

bool FlacFrames::restart() {
    FLAC__StreamDecoder* decoder = decoderof(decoder_);
    forgetdecoding();
    const bool ok = FLAC__stream_decoder_reset(decoder) && FLAC__stream_decoder_process_until_end_of_metadata(decoder);
    raisefailure();
    next_ = ok ? 0 : -1;
    return ok;
}

std::int64_t FlacFrames::countframes() {
    struct Done {
        FlacFrames& f;
        ~Done() {
            f.counting_ = false;
            f.next_ = -1;
            f.errorstatus_ = -1;
            f.damagedframe_ = -1;
        }
    } done{*this};
    if (!restart()) return 0;
    counting_ = true;
    FLAC__StreamDecoder* decoder = decoderof(decoder_);
    for (;;) {
        const bool ok = FLAC__stream_decoder_process_single(decoder);
        raisefailure();
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
        if (!ok || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) break;
    }
    endeddamaged_ = errorstatus_ >= 0;
    endedchecksum_ = errorstatus_ == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH;
    return next_;
}

void FlacFrames::settotal(std::int64_t frames) {
    info_.totalframes = static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0));
    decodable_.reset();
}

void FlacFrames::decodeto(std::int64_t end) {
    FLAC__StreamDecoder* decoder = decoderof(decoder_);
    int idle = 0;
    while (next_ >= 0 && next_ < end) {
        const std::int64_t before = next_;
        callwrites_ = 0;
        callerror_ = -1;
        const bool ok = FLAC__stream_decoder_process_single(decoder);
        raisefailure();
        // More than one block written for one block read: libFLAC met a block numbered past
        // the one it expected (after a block whose checksum failed, or frames lost) and wrote
        // silence for the frames in between, and blanked the start of the block it read. A
        // straight decode gives that silence, a decode that began elsewhere other silence or
        // the block's own frames: all of it is damage, where the silence begins.
        if (callwrites_ > 1 && !skipdamaged_) {
            if (damagedframe_ >= 0) {
                damagedframe_ = std::min(damagedframe_, callfirst_);
            } else if (next_ >= 0 && next_ <= outfirst_) {
                skipdamaged_ = !passdamaged_;  // all before the request: passed as a straight decode passes it
            } else {
                damagedframe_ = callfirst_;
                errorstatus_ = callerror_;
            }
        }
        if (damagedframe_ >= 0) damaged();
        if (skipdamaged_) return;
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
        // The stream ends in a block that does not decode, where the stream information says
        // only its last block remains (its checksum fails, or it is not a block), or in a whole
        // block whose checksum fails (a file cut inside a block never gets to its checksum):
        // damage where the last good block ends. Otherwise the file is cut short.
        const auto missing = static_cast<std::int64_t>(info_.totalframes) - next_;
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM && errorstatus_ >= 0 && next_ >= 0 && missing > 0 &&
            (missing <= std::clamp<std::int64_t>(info_.maxblocksize, 16, 65536) ||
             errorstatus_ == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)) {
            damagedframe_ = next_;
            damaged();
        }
        if (!ok || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) break;
        if (next_ == before && ++idle > 2) break;
    }
}

std::size_t FlacFrames::readwithin(std::int64_t first, unsigned char* out, std::size_t count, bool probe) {
    if (count == 0) return 0;
    std::size_t got = 0;
    if (pendingframes_ > 0 && first >= pendingfirst_ && first < pendingfirst_ + static_cast<std::int64_t>(pendingframes_)) {
        got = std::min(count, static_cast<std::size_t>(pendingfirst_ + static_cast<std::int64_t>(pendingframes_) - first));
        std::memcpy(out, pending_.data() + 4 * (first - pendingfirst_), 4 * got);
        if (got == count) return got;
    }
    const std::int64_t want = first + static_cast<std::int64_t>(got);
    const std::int64_t end = first + static_cast<std::int64_t>(count);
    out_ = out + 4 * got;
    outfirst_ = want;
    outend_ = end;
    struct Done {
        FlacFrames& f;
        ~Done() {
            f.out_ = nullptr;
            f.outfirst_ = f.outend_ = 0;
            f.passdamaged_ = false;
        }
    } done{*this};
    // Frames a little ahead are decoded on the way; anything else is a seek. A seek can fail,
    // or land wrong, where a straight decode does not (a seek table that lies, a damaged block
    // on the way): then the frames come from decoding forward from the first frame, as a
    // straight decode does, and only damage that this decode meets in the frames asked for is
    // reported (a damaged block before them is passed by).
    const std::int64_t window = 4 * std::clamp<std::int64_t>(info_.maxblocksize, 16, 65536);
    const bool ahead = next_ >= 0 && want >= next_ && (sequential_ || want - next_ <= window);
    bool forward = false;
    if (!ahead && (sequential_ || !position(want))) {
        if (probe) return got;
        forward = true;
    }
    if (!forward) {
        decodeto(end);
        // A damaged block on the way, before the frames asked for: decoding forward from the
        // start passes it as a straight decode does, and says where any damage is.
        if (skipdamaged_) {
            if (probe) return got;
            forward = true;
        }
    }
    if (forward) {
        if (!restart()) return got;
        passdamaged_ = true;
        decodeto(end);
    }
    return got + static_cast<std::size_t>(std::clamp<std::int64_t>(next_ - want, 0, end - want));
}

std::size_t FlacFrames::read(std::int64_t first, unsigned char* out, std::size_t count) {
    if (first < 0 || !cdaudio()) return 0;
    const std::int64_t left = decodableframes() - first;
    if (left <= 0) return 0;
    return readwithin(first, out, static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), left)));
}

std::int64_t FlacFrames::decodableframes() {
    if (decodable_) return *decodable_;
    if (!cdaudio() || info_.totalframes == 0) return *(decodable_ = 0);
    const auto total = static_cast<std::int64_t>(info_.totalframes);
    // Block sizes put in place of stream information that cannot be right hold only where every
    // frame but the last has that size; else the frames are placed as a straight decode places
    // them, one after the other from the first, and reached by decoding, never by a seek.
    if (patchedblock_ > 0 && !sequential_) {
        othersize_ = irregular_ = false;
        countframes();
        if (irregular_) {
            sequential_ = true;
            patches_.erase(std::remove_if(patches_.begin(), patches_.end(),
                                          [](const auto& p) { return p.first >= 8 && p.first < 12; }),
                           patches_.end());
            patchedblock_ = 0;
        }
    }
    unsigned char frame[4];
    // The last frame delivered: the stream is whole. Anything else (also damage met on the
    // way, which may be a seek that went wrong) is settled by a decode of the whole stream.
    // The first frame must come from decoding the stream from its start: a seek finds frames
    // by their sync codes, also frames that a decode from the start never reaches (inside a
    // metadata block that runs to the end of the file).
    bool last = false;
    try {
        last = !sequential_ && readwithin(0, frame, 1, true) == 1 && readwithin(total - 1, frame, 1, true) == 1;
    } catch (const fileio::EReadError&) {
    }
    if (last) {
        // Whether the stream goes on past its declared count.
        try {
            framesbeyond_ = readwithin(total, frame, 1, true) == 1;
        } catch (const fileio::EReadError&) {
            framesbeyond_ = true;
        }
        next_ = -1;
        pendingframes_ = 0;
        return *(decodable_ = total);
    }
    // Cut short, damaged near the end, or a seek that cannot get there: the frames go as far
    // as a straight decode of the whole stream goes (a damaged frame is there, and is reported
    // where it is read).
    const std::int64_t counted = countframes();
    pendingframes_ = 0;
    // A stream that ends in a block that does not decode where only its last block remains,
    // or in a whole block whose checksum fails, is damaged there, not cut (as decodeto()
    // reports it).
    const std::int64_t lastblock = std::clamp<std::int64_t>(info_.maxblocksize, 16, 65536);
    if (endeddamaged_ && counted > 0 && counted < total &&
        (endedchecksum_ || total - counted <= std::min(lastblock, counted)))
        return *(decodable_ = total);
    return *(decodable_ = std::clamp<std::int64_t>(counted, 0, total));
}

}  // namespace ondulo
