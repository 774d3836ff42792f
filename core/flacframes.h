// FLAC files through libFLAC: what a file's stream information says, and its CD-audio frames
// decoded on request, a few FLAC frames at a time, from any position (the seek table, where
// the file has one, takes the decoder there). Nothing holds more than one FLAC frame beyond
// what a caller asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/filestream.h"

namespace ondulo {

// True when the stream holds FLAC: "fLaC" at its start, or right after an ID3v2 tag there.
// Moves the stream's position.
bool isflac(platform::ReadStream& stream);

struct FlacStreamInfo {
    bool read = false;  // the STREAMINFO block was found and read
    unsigned samplerate = 0;
    unsigned channels = 0;
    unsigned bits = 0;
    unsigned maxblocksize = 0;
    std::uint64_t totalframes = 0;  // 0: the stream does not say
    bool hasframes = false;         // when totalframes is 0: whether an audio frame follows
};

// Decodes a 44.1 kHz 16-bit stereo FLAC stream from a read stream, which must outlive it.
class FlacFrames {
public:
    // Reads the stream information from the start of the stream; info().read is false when
    // there is none. Throws the file layer's errors.
    explicit FlacFrames(platform::ReadStream& stream);
    ~FlacFrames();
    FlacFrames(const FlacFrames&) = delete;
    FlacFrames& operator=(const FlacFrames&) = delete;

    const FlacStreamInfo& info() const { return info_; }

    // Whether the stream is CD audio with a known length, which read() then decodes.
    bool cdaudio() const;

    // Up to `count` frames from frame `first` on, as 4-byte little-endian frames (left then
    // right) into `out`; fewer only where the frames that decode end (decodableframes()).
    // A frame whose checksum fails or that cannot be decoded is never delivered: it throws
    // EReadError naming its time. Throws the file layer's errors as well.
    std::size_t read(std::int64_t first, unsigned char* out, std::size_t count);

    // The frames that decode from the start: the stream information's count, or fewer for a
    // file that is cut short. Found out once, by decoding the last frame (and, for a file cut
    // short, by a search for the last frame that decodes).
    std::int64_t decodableframes();

private:
    struct Callbacks;  // libFLAC's callbacks, which fill the members below

    // Makes the decoder deliver frame `frame` next (`direct`: by a seek to it, not to a block
    // before it); false when it cannot get there.
    bool position(std::int64_t frame, bool direct = false);
    // Decodes until the frames before `end` are delivered or the stream ends.
    void decodeto(std::int64_t end);
    // Raises what went wrong in the stream while the decoder ran, if anything.
    void raisefailure();
    // Raises the damage met at `damagedframe_`.
    [[noreturn]] void damaged();
    std::size_t readwithin(std::int64_t first, unsigned char* out, std::size_t count);

    platform::ReadStream& stream_;
    void* decoder_ = nullptr;  // FLAC__StreamDecoder
    FlacStreamInfo info_;
    std::optional<std::int64_t> decodable_;

    // The request being filled: frames [outfirst_, outend_) go to out_.
    unsigned char* out_ = nullptr;
    std::int64_t outfirst_ = 0, outend_ = 0;
    // The frame the decoder writes next; -1 when not known.
    std::int64_t next_ = -1;
    // Frames of the last FLAC frame written past the request: [pendingfirst_, next_).
    std::vector<unsigned char> pending_;
    std::int64_t pendingfirst_ = 0;
    std::size_t pendingframes_ = 0;
    // What went wrong inside a callback, raised once the decoder has returned.
    int errorstatus_ = -1;        // the first decoder error since the last frame written
    std::int64_t damagedframe_ = -1;  // the first frame of a damaged block the request needs
    bool skipdamaged_ = false;        // a damaged block before the request was met
    std::string damage_;
    std::exception_ptr failure_;
};

}  // namespace ondulo
