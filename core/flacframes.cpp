#include "core/flacframes.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/wavfile.h"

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

bool isflac(platform::ReadStream& stream) {
    unsigned char head[10];
    stream.seek(0);
    if (stream.read(head, sizeof head) < 4) return false;
    if (std::memcmp(head, "fLaC", 4) == 0) return true;
    if (std::memcmp(head, "ID3", 3) != 0) return false;
    // An ID3v2 tag: its size is four 7-bit bytes after the version and the flags; a footer
    // adds ten bytes.
    std::int64_t end = 10 + ((std::int64_t{head[6] & 0x7f} << 21) | ((head[7] & 0x7f) << 14) | ((head[8] & 0x7f) << 7) |
                             (head[9] & 0x7f));
    if (head[5] & 0x10) end += 10;
    unsigned char magic[4];
    stream.seek(end);
    return stream.read(magic, sizeof magic) == sizeof magic && std::memcmp(magic, "fLaC", 4) == 0;
}

struct FlacFrames::Callbacks {
    static FlacFrames& self(void* client) { return *static_cast<FlacFrames*>(client); }

    // The stream's errors must not pass through libFLAC: kept, and raised once it returns.
    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                              void* client) {
        FlacFrames& f = self(client);
        try {
            *bytes = f.stream_.read(buffer, *bytes);
            return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        } catch (...) {
            f.failure_ = std::current_exception();
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
    }

    static FLAC__StreamDecoderSeekStatus seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
        try {
            self(client).stream_.seek(static_cast<platform::ByteOffset>(offset));
            return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
        } catch (...) {
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }
    }

    static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
        *offset = static_cast<FLAC__uint64>(self(client).stream_.position());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client) {
        *length = static_cast<FLAC__uint64>(self(client).stream_.size());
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
        const auto start = static_cast<std::int64_t>(frame->header.number.sample_number);
        const auto n = static_cast<std::int64_t>(frame->header.blocksize);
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
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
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
        if (f.errorstatus_ < 0) f.errorstatus_ = static_cast<int>(status);
    }
};

FlacFrames::FlacFrames(platform::ReadStream& stream) : stream_(stream) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) throw std::bad_alloc();
    decoder_ = decoder;
    try {
        stream_.seek(0);
        if (FLAC__stream_decoder_init_stream(decoder, Callbacks::read, Callbacks::seek, Callbacks::tell,
                                             Callbacks::length, Callbacks::eof, Callbacks::write, Callbacks::metadata,
                                             Callbacks::error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return;
        FLAC__stream_decoder_process_until_end_of_metadata(decoder);
        raisefailure();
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
    throw platform::EReadError(checksum ? "The FLAC frame at " + at + " fails its checksum: the file is damaged there"
                                        : "The FLAC file is damaged at " + at + ": its frames there cannot be decoded");
}

bool FlacFrames::position(std::int64_t frame, bool direct) {
    FLAC__StreamDecoder* decoder = decoderof(decoder_);
    errorstatus_ = -1;
    damagedframe_ = -1;
    skipdamaged_ = false;
    pendingframes_ = 0;
    next_ = -1;
    auto seekto = [&](std::int64_t target) {
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
        if (state == FLAC__STREAM_DECODER_SEEK_ERROR || state == FLAC__STREAM_DECODER_ABORTED ||
            state == FLAC__STREAM_DECODER_END_OF_STREAM)
            FLAC__stream_decoder_flush(decoder);
        next_ = target;
        const bool ok = FLAC__stream_decoder_seek_absolute(decoder, static_cast<FLAC__uint64>(target));
        raisefailure();
        if (ok && damagedframe_ < 0) return true;
        FLAC__stream_decoder_flush(decoder);
        errorstatus_ = -1;
        damagedframe_ = -1;
        next_ = -1;
        return false;
    };
    // The frames asked for must come from ordinary decoding, which reports a damaged block:
    // the decoder reports nothing while it seeks, and delivers the block it seeks to. So it
    // seeks one largest block before the frame, and the frame itself follows in a later
    // block; near the start it decodes from the start. Where a block before the frame is
    // damaged, the seek fails or the decoding meets it: a seek to the frame itself (which
    // fails in a damaged block too) gets past it.
    if (direct) return seekto(frame);
    const std::int64_t back = info_.maxblocksize;
    if (frame < back) {
        const bool ok = FLAC__stream_decoder_reset(decoder) && FLAC__stream_decoder_process_until_end_of_metadata(decoder);
        raisefailure();
        next_ = ok ? 0 : -1;
        return ok;
    }
    return seekto(frame - back) || seekto(frame);
}

void FlacFrames::decodeto(std::int64_t end) {
    FLAC__StreamDecoder* decoder = decoderof(decoder_);
    int idle = 0;
    while (next_ >= 0 && next_ < end) {
        const std::int64_t before = next_;
        const bool ok = FLAC__stream_decoder_process_single(decoder);
        raisefailure();
        if (damagedframe_ >= 0) damaged();
        if (skipdamaged_) return;
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
        if (!ok || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) break;
        if (next_ == before && ++idle > 2) break;
    }
}

std::size_t FlacFrames::readwithin(std::int64_t first, unsigned char* out, std::size_t count) {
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
        }
    } done{*this};
    // Frames a little ahead are decoded on the way; anything else is a seek.
    bool ahead = next_ >= 0 && want >= next_ && want - next_ <= 4 * static_cast<std::int64_t>(info_.maxblocksize);
    for (bool direct = false;; direct = true) {
        if (!ahead && !position(want, direct)) {
            // The file goes on past here, so what stops the decoder is damage.
            if (decodable_ && want < *decodable_) {
                damagedframe_ = want;
                damaged();
            }
            return got;
        }
        decodeto(end);
        if (!skipdamaged_) break;
        // A damaged block on the way, before the frames asked for.
        if (direct) {
            damagedframe_ = want;
            damaged();
        }
        ahead = false;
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
    unsigned char frame[4];
    // A damaged frame is there, and is reported when it is read.
    auto decodes = [&](std::int64_t k) {
        try {
            return readwithin(k, frame, 1) == 1;
        } catch (const platform::EReadError&) {
            return true;
        }
    };
    if (decodes(total - 1)) return *(decodable_ = total);
    // Cut short: the frames decode up to some frame and none after it.
    if (!decodes(0)) return *(decodable_ = 0);
    std::int64_t present = 0, absent = total - 1;
    while (absent - present > 1) {
        const std::int64_t middle = present + (absent - present) / 2;
        (decodes(middle) ? present : absent) = middle;
    }
    return *(decodable_ = present + 1);
}

}  // namespace ondulo
