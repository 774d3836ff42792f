#include "core/wavfile.h"

#include <cstring>

#include "core/filestream.h"
#include "core/numfmt.h"

namespace ondulo {

const char* const kMsgNotNormalWav = "Not a normal WAV file";
const char* const kMsgNotBytesPerSec = "Not 44100*4 bytes per sec";
const char* const kMsgNotSamplesPerSec = "Not 44100 samples per sec";
const char* const kMsgNotStereo = "Not stereo";
const char* const kMsgBytesPerSample = "To many bytes per sample";
const char* const kMsgNoDataChunk =
    "The sample data does not follow the 44-byte header (other chunks come before the "
    "\"data\" chunk), so this file cannot be read";
const char* const kRefusalCaption = "Unable to process wav file";

namespace {

std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::array<char, 4> id(const unsigned char* p) { return {char(p[0]), char(p[1]), char(p[2]), char(p[3])}; }
bool is(const std::array<char, 4>& field, const char* text) { return std::memcmp(field.data(), text, 4) == 0; }

bool idsright(const TWavHeader& h) { return is(h.riffid, "RIFF") && is(h.waveid, "WAVE") && is(h.fmtid, "fmt "); }

}  // namespace

TWavHeader TWavHeader::frombytes(const unsigned char (&b)[kHeaderBytes]) {
    TWavHeader h;
    h.riffid = id(b + 0);
    h.riffsize = get32(b + 4);
    h.waveid = id(b + 8);
    h.fmtid = id(b + 12);
    h.fmtsize = get32(b + 16);
    h.formattag = get16(b + 20);
    h.channels = get16(b + 22);
    h.samplerate = static_cast<std::int32_t>(get32(b + 24));
    h.bytespersec = static_cast<std::int32_t>(get32(b + 28));
    h.blockalign = get16(b + 32);
    h.bitspersample = get16(b + 34);
    h.dataid = id(b + 36);
    h.datasize = static_cast<std::int32_t>(get32(b + 40));
    return h;
}

void TWavHeader::tobytes(unsigned char (&b)[kHeaderBytes]) const {
    std::memcpy(b + 0, riffid.data(), 4);
    put32(b + 4, riffsize);
    std::memcpy(b + 8, waveid.data(), 4);
    std::memcpy(b + 12, fmtid.data(), 4);
    put32(b + 16, fmtsize);
    put16(b + 20, formattag);
    put16(b + 22, channels);
    put32(b + 24, static_cast<std::uint32_t>(samplerate));
    put32(b + 28, static_cast<std::uint32_t>(bytespersec));
    put16(b + 32, blockalign);
    put16(b + 34, bitspersample);
    std::memcpy(b + 36, dataid.data(), 4);
    put32(b + 40, static_cast<std::uint32_t>(datasize));
}

TWavHeader TWavHeader::cdaudio(std::int32_t databytes) {
    TWavHeader h;
    h.riffid = {'R', 'I', 'F', 'F'};
    h.riffsize = static_cast<std::uint32_t>(databytes) + 36;
    h.waveid = {'W', 'A', 'V', 'E'};
    h.fmtid = {'f', 'm', 't', ' '};
    h.fmtsize = 16;
    h.formattag = 1;
    h.channels = 2;
    h.samplerate = 44100;
    h.bytespersec = 176400;
    h.blockalign = 4;
    h.bitspersample = 16;
    h.dataid = {'d', 'a', 't', 'a'};
    h.datasize = databytes;
    return h;
}

bool sameheaderbytes(const TWavHeader& a, const TWavHeader& b) {
    unsigned char x[kHeaderBytes], y[kHeaderBytes];
    a.tobytes(x);
    b.tobytes(y);
    return std::memcmp(x, y, sizeof x) == 0;
}

bool checkwavheader(const TWavHeader& h) {
    return idsright(h) && is(h.dataid, "data") && h.bytespersec == 176400 && h.samplerate == 44100 &&
           h.channels == 2 && h.blockalign == 4;
}

std::vector<std::string> refusalreasons(const TWavHeader& h) {
    std::vector<std::string> reasons;
    if (checkwavheader(h)) return reasons;
    if (!idsright(h)) reasons.emplace_back(kMsgNotNormalWav);
    if (h.bytespersec != 176400) reasons.emplace_back(kMsgNotBytesPerSec);
    if (h.samplerate != 44100) reasons.emplace_back(kMsgNotSamplesPerSec);
    if (h.channels != 2) reasons.emplace_back(kMsgNotStereo);
    if (h.blockalign != 4) reasons.emplace_back(kMsgBytesPerSample);
    // Without this a header whose only fault is a misplaced data chunk would be refused
    // without a word.
    if (idsright(h) && !is(h.dataid, "data")) reasons.emplace_back(kMsgNoDataChunk);
    return reasons;
}

FrameCount framecount(const TWavHeader& h) {
    if (h.blockalign == 0) return 0;
    return static_cast<FrameCount>(h.datasize / static_cast<std::int32_t>(h.blockalign));
}

std::string secondstext(FrameIndex frames) {
    return platform::formatgeneral(static_cast<long double>(frames) / kFramesPerSecond, 7);
}

std::string lengthtext(FrameIndex frames) { return secondstext(frames) + "  sec"; }

TWavHeader readwavheader(const std::string& path) {
    platform::FileStream stream(path);
    unsigned char bytes[kHeaderBytes];
    stream.readbuffer(bytes, sizeof bytes);
    return TWavHeader::frombytes(bytes);
}

FrameIndex fileframes(const std::string& path) {
    const platform::FileStream stream(path);
    const ByteOffset after = stream.size() - kHeaderBytes;
    return after > 0 ? after / kFrameBytes : 0;
}

}  // namespace ondulo
