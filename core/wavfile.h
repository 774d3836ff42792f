// What a sound file holds and whether it is CD audio: the 44-byte canonical WAV header and
// its acceptance test, the intake of WAV files of any chunk layout and of FLAC files, and the
// frame layout of the sample data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// Where frame k lies in a canonical file; a file whose data chunk starts elsewhere has it at
// its data offset + 4k.
inline ByteOffset byteoffsetofframe(FrameIndex frame) { return kHeaderBytes + kFrameBytes * frame; }

// Whole frames in `size` bytes of a file whose frame 0 lies at `dataoffset`: 0 for a file
// that ends before.
inline FrameIndex framesafter(ByteOffset size, ByteOffset dataoffset) {
    return size > dataoffset ? (size - dataoffset) / kFrameBytes : 0;
}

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
// Refusals of the program's own, after the five above, in this order.
extern const char* const kMsgRifx;              // a big-endian RIFX file
extern const char* const kMsgNoFormatChunk;     // no "fmt " chunk
extern const char* const kMsgShortFormatChunk;  // a "fmt " chunk shorter than 16 bytes
extern const char* const kMsgNotPcm;            // samples that are not integer PCM
extern const char* const kMsgNoDataChunk;       // no "data" chunk
extern const char* const kMsgFlacUnreadable;    // a FLAC file without readable stream information
extern const char* const kMsgFlacNoLength;      // a FLAC file that does not give its length
extern const char* const kRefusalCaption;       // "Unable to process wav file"

// True when the two headers are equal in all 44 bytes.
bool sameheaderbytes(const TWavHeader& a, const TWavHeader& b);

// True when the header describes CD audio in the canonical layout.
bool checkwavheader(const TWavHeader& header);

// Why a header is refused, one message per box, in display order; empty when accepted.
std::vector<std::string> refusalreasons(const TWavHeader& header);

enum class SoundFormat { Unknown, Wav, Flac };

// What the file holds, as far as it could be read; empty where a field could not be read.
struct FoundFormat {
    SoundFormat format = SoundFormat::Unknown;
    std::optional<std::int64_t> samplerate;
    std::optional<std::int64_t> channels;
    std::optional<std::int64_t> bits;  // valid bits per sample
    bool integerpcm = true;            // false for floating point and compressed WAV samples
    bool bigendian = false;            // a RIFX file
};

// A file as Open takes it in.
//
// A WAV file is read as a walk over its RIFF chunks (each id, size and the pad byte after
// an odd size), which finds the first "fmt " and the first "data" chunk wherever they stand:
// `header` then holds the RIFF ids, the fields of that format chunk (the first 16 bytes) and
// the data chunk's size, and frame k lies at `dataoffset` + 4k. A data size of 0xFFFFFFFF
// means "to the end of the file". A FLAC file stands for the canonical header of the same
// audio (format fields, and the data size of its frames). Any other file is read as the
// canonical 44 bytes, as they are.
struct Intake {
    SoundFormat format = SoundFormat::Unknown;
    TWavHeader header;
    // The byte of frame 0 for reading a WAV file: the data chunk's, or 44 when the file has
    // none (as for any other file).
    ByteOffset dataoffset = kHeaderBytes;
    bool datachunk = false;  // a WAV file's data chunk was found
    FoundFormat found;
    // Why the file is refused, one message per box, in display order; empty when accepted.
    std::vector<std::string> reasons;
    bool accepted() const { return reasons.empty(); }
};

// Reads what the file is from the stream's start (the stream's position is left anywhere).
// Throws the file layer's errors, and EReadError ("Stream read error") for a file shorter
// than 44 bytes.
Intake readintake(platform::ReadStream& stream);
// The same for a file or bytes in memory, opened read-only and closed again.
Intake readintake(const platform::ByteSource& source);

// The 44-byte header a canonical file of the same audio would hold: its format fields and
// data size, with the ids and sizes of the canonical layout. Two files of the same format and
// length have the same one, whatever other chunks they carry.
TWavHeader canonicalheader(const Intake& intake);
// Whether a comparison may take the two files as having the same header: the same canonical
// header, and both accepted or both refused.
bool sameheaders(const Intake& a, const Intake& b);

// The second line of a refusal box: what the file holds and how to make CD audio of it.
std::string refusaldetail(const Intake& intake);

// datasize div blockalign of an accepted header (datasize taken as signed 32-bit).
FrameCount framecount(const TWavHeader& header);

// frames / 44100 in the general format with at most 7 significant digits.
std::string secondstext(FrameIndex frames);
// The main window's length text: seconds followed by "  sec".
std::string lengthtext(FrameIndex frames);

// The header part of readintake.
TWavHeader readwavheader(const std::string& path);

}  // namespace ondulo
