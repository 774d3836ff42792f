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
#include <utility>
#include <vector>

#include "core/intake/filestream.h"

namespace ondulo {

// Where the FLAC stream starts: at 0 for "fLaC" there; for a file that starts with an ID3v2
// tag, the first "fLaC" followed by a stream information block within the first 16 MiB (so a
// tag with a wrong or non-sync-safe size, a footer, two tags or junk after a tag are skipped
// as other readers skip them). Nothing when the stream is not FLAC. Moves the stream's position.
std::optional<fileio::ByteOffset> flacstart(fileio::ReadStream& stream);
inline bool isflac(fileio::ReadStream& stream) { return flacstart(stream).has_value(); }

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
    explicit FlacFrames(fileio::ReadStream& stream);
    ~FlacFrames();
    FlacFrames(const FlacFrames&) = delete;
    FlacFrames& operator=(const FlacFrames&) = delete;

    const FlacStreamInfo& info() const { return info_; }

    // Decodes the whole stream from its start and counts its frames up to the end of the last
    // FLAC frame that decodes (for a stream that does not give its length). Leaves the decoder
    // where a seek must come next.
    std::int64_t countframes();
    // The length to go by when the stream information gives none (countframes()).
    void settotal(std::int64_t frames);
    // Whether frames decode past the count the stream information gives (known once
    // decodableframes() has run).
    bool framesbeyond() const { return framesbeyond_; }

    // Whether the stream is CD audio with a known length, which read() then decodes.
    bool cdaudio() const;

    // Up to `count` frames from frame `first` on, as 4-byte little-endian frames (left then
    // right) into `out`; fewer only where the frames that decode end (decodableframes()).
    // A frame whose checksum fails or that cannot be decoded is never delivered: it throws
    // EReadError naming its time. Throws the file layer's errors as well.
    std::size_t read(std::int64_t first, unsigned char* out, std::size_t count);

    // The frames that decode from the start: the stream information's count, or fewer for a
    // file that is cut short. Found out once, by decoding the last frame (and, where that
    // cannot be reached, by a decode of the whole stream: as far as it goes).
    std::int64_t decodableframes();

private:
    struct Callbacks;  // libFLAC's callbacks, which fill the members below

    // Makes the decoder deliver frame `frame` next, from a block decoded before it; false when
    // it cannot get there that way.
    bool position(std::int64_t frame);
    // Makes the decoder deliver the stream's first frame next.
    bool restart();
    void forgetdecoding();
    // Reads the stream information and the seek table before libFLAC does (patches_).
    void prescan();
    // Decodes until the frames before `end` are delivered or the stream ends.
    void decodeto(std::int64_t end);
    // Raises what went wrong in the stream while the decoder ran, if anything.
    void raisefailure();
    // Raises the damage met at `damagedframe_`.
    [[noreturn]] void damaged();
    // `probe`: a failed seek means the frame is not there (the search for the end of a file
    // cut short); otherwise it falls back to decoding forward.
    std::size_t readwithin(std::int64_t first, unsigned char* out, std::size_t count, bool probe = false);

    fileio::ReadStream& stream_;
    fileio::ByteOffset base_ = 0;  // where the FLAC stream starts in the file
    // Bytes that libFLAC is shown in place of the file's (offsets from base_), see prescan().
    std::vector<std::pair<fileio::ByteOffset, unsigned char>> patches_;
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
    bool passdamaged_ = false;        // decoding forward: damaged blocks before the request are passed
    // Blocks written by libFLAC's current call, where the first of them begins, and the
    // error it reported (as errorstatus_).
    int callwrites_ = 0;
    std::int64_t callfirst_ = -1;
    int callerror_ = -1;
    bool framesbeyond_ = false;
    bool counting_ = false;           // countframes(): every frame is only counted
    bool metadatadone_ = false;       // the stream information has been read
    bool endeddamaged_ = false;       // countframes() ended after a decoder error
    bool endedchecksum_ = false;      // ... a block whose checksum fails
    // The block size put in place of the stream information's (prescan()), 0 when none was;
    // whether countframes() met a frame after one of another size (othersize_); and whether the
    // frames are therefore placed one after the other from the first, never by a seek.
    unsigned patchedblock_ = 0;
    bool othersize_ = false, irregular_ = false, sequential_ = false;
    std::string damage_;
    std::exception_ptr failure_;
};

}  // namespace ondulo
