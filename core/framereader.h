// The one way the program reads sample data: a read-only file (or bytes in memory, for
// tests and fuzzing) with a buffer of whole frames and a read position of its own. The level pass, every paint, the searches, the
// alignment and the command line all read through it; each owner keeps its own reader,
// so one cannot move another's position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/wavfile.h"
#include "core/filestream.h"

namespace ondulo {

// Little-endian samples and frames from raw bytes, whatever the machine's byte order.
inline SampleValue sampleat(const unsigned char* p) {
    return static_cast<SampleValue>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}
inline TStereoFrame frameat(const unsigned char* p) { return {sampleat(p), sampleat(p + 2)}; }
// The frame's 32 bits as one value: two frames are equal when both samples are.
inline std::uint32_t framebits(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint32_t framebits(const TStereoFrame& f) {
    return static_cast<std::uint16_t>(f.left) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(f.right)) << 16);
}

// A time in seconds as a frame number: rounded to the nearest frame, halves to even,
// held to the signed 32-bit range (NaN gives 0).
FrameIndex frameofseconds(long double seconds);

class FrameReader {
public:
    static constexpr std::size_t kDefaultBlockFrames = std::size_t{1} << 16;  // 256 KiB

    // Opens the file (a path converts to a source) read-only; throws EFOpenError. Nothing is
    // read yet.
    explicit FrameReader(const platform::ByteSource& source, std::size_t blockframes = kDefaultBlockFrames);

    // The first 44 bytes of the file; throws EReadError ("Stream read error") when the file
    // is shorter. Leaves the frame position alone.
    TWavHeader readheader();

    // Whole frames after the header, as the file is now: (size - 44) div 4, 0 when shorter.
    FrameIndex fileframes() const;

    // Any frame number is a valid position, also one before frame 0 or past the end.
    void seek(FrameIndex frame) { position_ = frame; }
    FrameIndex position() const { return position_; }

    // Delivers the frame at the position and moves on by one. Where the file has no frame
    // it delivers nothing, leaves `frame` as it was and returns false: before frame 0 the
    // position still moves on by one (the frames after it exist); at or past the end it
    // stays. Throws EReadError only when the system fails to read.
    bool next(TStereoFrame& frame);

    // Up to `maxframes` consecutive frames from the position, as raw little-endian bytes (4
    // per frame) in the reader's buffer, valid until the next call; moves on by the count
    // returned. Reads no more than it is asked for (or a block) from the file. Returns 0 at
    // or past the end, and before frame 0 (callers start at 0 or later).
    std::size_t nextblock(const unsigned char*& bytes, std::size_t maxframes);

    const std::string& path() const { return source_.name(); }
    // Where the bytes come from: another reader opened on it reads the same open file.
    const platform::ByteSource& source() const { return source_; }

private:
    // Fills the buffer with up to `frames` frames (a block at most) from the position;
    // false when there are none.
    bool fill(std::size_t frames);

    platform::ByteSource source_;
    std::unique_ptr<platform::ReadStream> file_;
    std::size_t blockframes_;
    std::unique_ptr<unsigned char[]> buffer_;
    FrameIndex position_ = 0;
    FrameIndex bufferstart_ = 0;    // frame number of the first frame in the buffer
    std::size_t bufferframes_ = 0;  // whole frames in the buffer
};

}  // namespace ondulo
