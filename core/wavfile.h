// The canonical CD-audio WAV layout: the 44-byte header, its acceptance test and the
// frame layout of the data that follows it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/filestream.h"

namespace ondulo {

// Frame numbers count frames of the sample data from 0; byte offsets count bytes of the file.
using FrameIndex = std::int64_t;
using FrameCount = std::int32_t;  // the count as the header gives it (datasize div 4)
using platform::ByteOffset;  // the file layer's
using SampleValue = std::int16_t;

constexpr int kHeaderBytes = 44;
constexpr int kFrameBytes = 4;
constexpr int kFramesPerSecond = 44100;

inline ByteOffset byteoffsetofframe(FrameIndex frame) { return kHeaderBytes + kFrameBytes * frame; }

// One frame of the data: left then right, signed 16-bit little-endian.
struct TStereoFrame {
    SampleValue left;
    SampleValue right;
};
static_assert(sizeof(TStereoFrame) == 4, "a frame is 4 bytes");

// The first 44 bytes of a file, read as they are at the canonical offsets.
struct TWavHeader {
    std::array<char, 4> riffid{};
    std::uint32_t riffsize = 0;
    std::array<char, 4> waveid{};
    std::array<char, 4> fmtid{};
    std::uint32_t fmtsize = 0;
    std::uint16_t formattag = 0;
    std::uint16_t channels = 0;
    std::int32_t samplerate = 0;
    std::int32_t bytespersec = 0;
    std::uint16_t blockalign = 0;
    std::uint16_t bitspersample = 0;
    std::array<char, 4> dataid{};
    std::int32_t datasize = 0;

    static TWavHeader frombytes(const unsigned char (&bytes)[kHeaderBytes]);
    void tobytes(unsigned char (&bytes)[kHeaderBytes]) const;
    // The canonical header of a CD-audio file with `databytes` bytes of sample data.
    static TWavHeader cdaudio(std::int32_t databytes);
};

// Refusal messages, in the order they are shown.
extern const char* const kMsgNotNormalWav;      // "Not a normal WAV file"
extern const char* const kMsgNotBytesPerSec;    // "Not 44100*4 bytes per sec"
extern const char* const kMsgNotSamplesPerSec;  // "Not 44100 samples per sec"
extern const char* const kMsgNotStereo;         // "Not stereo"
extern const char* const kMsgBytesPerSample;    // "To many bytes per sample"
extern const char* const kMsgNoDataChunk;       // data does not follow the 44-byte header
extern const char* const kRefusalCaption;       // "Unable to process wav file"

// True when the two headers are equal in all 44 bytes.
bool sameheaderbytes(const TWavHeader& a, const TWavHeader& b);

// True when the header describes CD audio in the canonical layout.
bool checkwavheader(const TWavHeader& header);

// Why a header is refused, one message per box, in display order; empty when accepted.
std::vector<std::string> refusalreasons(const TWavHeader& header);

// datasize div blockalign of an accepted header (datasize taken as signed 32-bit).
FrameCount framecount(const TWavHeader& header);

// frames / 44100 in the general format with at most 7 significant digits.
std::string secondstext(FrameIndex frames);
// The main window's length text: seconds followed by "  sec".
std::string lengthtext(FrameIndex frames);

// Whole frames in the file after the 44-byte header: (file size - 44) div 4, 0 for a
// shorter file. Nothing but the header's count decides what is read; this tells the
// user when the file is cut short or has more after its data. Throws the file layer's
// errors when the file cannot be opened.
FrameIndex fileframes(const std::string& path);

// Opens the file read-only, reads its first 44 bytes and closes it. Throws the file
// layer's errors (cannot open; "Stream read error" when shorter than 44 bytes).
TWavHeader readwavheader(const std::string& path);

}  // namespace ondulo
