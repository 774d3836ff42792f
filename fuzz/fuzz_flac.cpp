// FLAC intake against libFLAC's own straight decode of the whole stream. The input is a FLAC
// file (seeds: encoder output at several block sizes, seek tables, ID3 tags, damage). The
// oracle decodes it from its first "fLaC" to the end with libFLAC and no seeking, counting
// the frames as they come; a frame written after a decoder error (and the silence libFLAC
// writes in place of what it lost), or whose number does not follow on, is damaged there.
// The frame reader, asked for pages at random positions through one reader and a second one
// of the same scan, and the level pass on one thread and on two, must then give the same
// frames wherever the straight decode has them undamaged, and report damage only at a frame
// where the straight decode finds it (where a damaged stretch begins, or inside one), and a
// frame whose checksum fails is there, never the end of the file. A stream that decodes
// without an error must read whole. Streams whose frame numbers repeat (a frame's place is
// ambiguous) and streams libFLAC cannot decode at all are not judged.
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/intake/framereader.h"
#include "core/scans/levelhistogram.h"
#include "core/intake/wavfile.h"
#include "fuzz/fuzzcheck.h"

namespace {

using namespace ondulo;

constexpr FrameIndex kKept = FrameIndex{1} << 21;  // frames of the straight decode kept for the checks

struct Straight {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0, at = 0, start = 0;
    std::vector<std::uint32_t> frames;  // the first kKept frames, as 32-bit frame values
    std::vector<bool> good;             // of each kept frame: decoded without damage
    std::vector<FrameIndex> damage;     // where each damaged stretch begins
    FrameIndex decoded = 0;             // frames written, damaged ones too
    bool error = false;                 // an error since the last frame written
    bool zone = false;                  // in a damaged stretch (libFLAC's silence after a loss)
    std::uint64_t nextnumber = 0;       // the sample number the next frame should have
    bool stereo16 = true;
    // Where the frame numbers first fail to follow on: from there the frames' places are not
    // known (a stream that repeats or skips numbers), and nothing after is judged.
    FrameIndex judgedto = kKept << 8;
    // A frame number that comes again: a frame's place is then ambiguous (a seek finds either
    // copy), and the stream is not judged by where its frames lie.
    bool repeats = false;
    std::uint64_t blocks = 0;  // frames written so far
    bool checksum = false;     // the error since the last frame written is a failed checksum
    FrameIndex lastchecksum = -1;  // where the last frame after a failed checksum begins (at the end: the frame that failed)
    // Each block written: where it begins and where the decode stood in the stream (libFLAC's
    // silence for frames lost before a block it read comes with that block's position).
    std::vector<std::pair<FrameIndex, std::uint64_t>> written;
};

FLAC__StreamDecoderReadStatus straightread(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
    auto& s = *static_cast<Straight*>(client);
    const std::size_t n = std::min(*bytes, s.size - s.at);
    std::memcpy(buffer, s.data + s.at, n);
    s.at += n;
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// The stream as a file for libFLAC, as `flac -d` gives it one; the decode itself never seeks.
FLAC__StreamDecoderSeekStatus straightseek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
    auto& s = *static_cast<Straight*>(client);
    s.at = std::min<std::size_t>(s.start + static_cast<std::size_t>(std::min<FLAC__uint64>(offset, s.size)), s.size);
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}
FLAC__StreamDecoderTellStatus straighttell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    auto& s = *static_cast<Straight*>(client);
    *offset = s.at - s.start;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}
FLAC__StreamDecoderLengthStatus straightlength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client) {
    auto& s = *static_cast<Straight*>(client);
    *length = s.size - s.start;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}
FLAC__bool straighteof(const FLAC__StreamDecoder*, void* client) {
    auto& s = *static_cast<Straight*>(client);
    return s.at >= s.size;
}

FLAC__StreamDecoderWriteStatus straightwrite(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                             const FLAC__int32* const buffer[], void* client) {
    auto& s = *static_cast<Straight*>(client);
    const unsigned n = frame->header.blocksize;
    FLAC__uint64 position = 0;
    FLAC__stream_decoder_get_decode_position(decoder, &position);
    s.written.emplace_back(s.decoded, position);
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) s.stereo16 = false;
    // libFLAC writes silence for what it lost and over the start of the frame that follows;
    // that frame is judged as the straight decode gives it (the reader must give the same, or
    // report the damage: never frames that the straight decode does not give).
    unsigned leadingzeros = 0;
    while (s.stereo16 && leadingzeros < n && buffer[0][leadingzeros] == 0 && buffer[1][leadingzeros] == 0) ++leadingzeros;
    const bool silent = leadingzeros == n;
    // libFLAC gives a fixed-size block's frame number as it stands where the stream
    // information's block sizes do not let it turn it into a sample number: that follows on too.
    const bool follows = frame->header.number.sample_number == s.nextnumber ||
                         frame->header.number.sample_number == s.blocks;
    ++s.blocks;
    if (!follows) s.judgedto = std::min(s.judgedto, s.decoded);
    if (!follows && frame->header.number.sample_number < s.nextnumber) s.repeats = true;
    s.nextnumber = frame->header.number.sample_number + n;
    const bool damaged = s.error || !follows || (s.zone && silent);
    const unsigned lost = damaged ? n : 0;  // its first frames that are damaged
    // Every error marks where damage begins, also inside a damaged stretch.
    if (s.error || !follows || (damaged && !s.zone)) s.damage.push_back(s.decoded);
    s.zone = damaged;
    if (s.error && s.checksum) s.lastchecksum = s.decoded;
    s.error = false;
    s.checksum = false;
    for (unsigned i = 0; i < n && s.decoded + i < kKept && s.stereo16; ++i) {
        s.frames.push_back(static_cast<std::uint16_t>(buffer[0][i]) | (std::uint32_t{static_cast<std::uint16_t>(buffer[1][i])} << 16));
        s.good.push_back(i >= lost && s.decoded + i < s.judgedto);
    }
    s.decoded += n;
    return s.decoded > (kKept << 4) ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void straighterror(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
    auto& s = *static_cast<Straight*>(client);
    s.error = true;
    // A lost sync that follows a failed checksum does not hide it.
    s.checksum = s.checksum || status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH;
}

// Where the stream starts: "fLaC" and a stream information block's header, found by a plain
// search (so tags before it of any size are passed as the reader passes them).
std::size_t streamstart(const std::uint8_t* data, std::size_t size) {
    if (size >= 4 && std::memcmp(data, "fLaC", 4) == 0) return 0;
    for (std::size_t i = 3; i + 8 <= size; ++i)
        if (std::memcmp(data + i, "fLaC", 4) == 0 && (data[i + 4] & 0x7F) == 0 && data[i + 5] == 0 && data[i + 6] == 0 &&
            data[i + 7] == 34)
            return i;
    return size;
}

Straight straightdecode(const std::uint8_t* data, std::size_t size) {
    Straight s;
    s.start = s.at = streamstart(data, size);
    s.data = data;
    s.size = size;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FUZZ_CHECK(decoder != nullptr);
    if (FLAC__stream_decoder_init_stream(decoder, straightread, straightseek, straighttell, straightlength, straighteof,
                                         straightwrite, nullptr, straighterror, &s) == FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        // A stream that ends inside a frame, or that the decoder gives up on: lost from there.
        if (s.error || FLAC__stream_decoder_get_state(decoder) != FLAC__STREAM_DECODER_END_OF_STREAM)
            s.damage.push_back(s.decoded);
        // A last frame whose checksum fails is read whole and not written: it is there.
        if (s.error && s.checksum) s.lastchecksum = s.decoded;
    }
    // Blocks written at the same position as the block after them are libFLAC's silence for
    // frames lost before that block: damaged, from the first of them. (The block after them,
    // whose first frames libFLAC blanks, is judged as the straight decode gives it.)
    for (std::size_t i = 0; i + 1 < s.written.size(); ++i) {
        if (s.written[i].second != s.written[i + 1].second) continue;
        if (i == 0 || s.written[i - 1].second != s.written[i].second) s.damage.push_back(s.written[i].first);
        for (FrameIndex k = s.written[i].first; k < s.written[i + 1].first && k < static_cast<FrameIndex>(s.good.size()); ++k)
            s.good[static_cast<std::size_t>(k)] = false;
    }
    std::sort(s.damage.begin(), s.damage.end());
    FLAC__stream_decoder_delete(decoder);
    return s;
}

// Damage reported by the reader names the time of the frame where it begins.
bool namesdamage(const std::string& what, const Straight& s) {
    bool named = std::any_of(s.damage.begin(), s.damage.end(),
                             [&](FrameIndex d) { return what.find("at " + secondstext(d) + " s") != std::string::npos; });
    // Past the last damage the straight decode met, it may have lost the stream altogether:
    // what lies there cannot be judged by it.
    const std::size_t at = what.find(" at ");
    if (!named && at != std::string::npos && !s.damage.empty()) {
        const double reported = std::strtod(what.c_str() + at + 4, nullptr) * kFramesPerSecond;
        named = reported >= static_cast<double>(std::min(s.damage.back(), s.judgedto)) - 0.5;
        // Inside a stretch that the straight decode has damaged (its text has 7 digits: a frame
        // either side).
        const auto frame = static_cast<FrameIndex>(reported + 0.5);
        for (FrameIndex k = frame - 1; k <= frame + 1 && !named; ++k)
            named = k >= 0 && k < static_cast<FrameIndex>(s.good.size()) && !s.good[static_cast<std::size_t>(k)];
    }
    if (!named) {
        std::fprintf(stderr, "reported: %s\nthe straight decode's damage begins at frames:", what.c_str());
        for (const FrameIndex d : s.damage) std::fprintf(stderr, " %lld", static_cast<long long>(d));
        std::fprintf(stderr, "\n");
    }
    return named;
}

void checkpass(const fileio::ByteSource& source, FrameIndex frames, const Straight& s) {
    static LevelCounts left1, right1, left2, right2;
    PassResult one, two;
    std::string fault1, fault2;
    try {
        one = accumulatelevels(source, frames, left1, right1, nullptr, 1);
    } catch (const fileio::EReadError& e) {
        fault1 = e.what();
    }
    try {
        two = accumulatelevels(source, frames, left2, right2, nullptr, 2);
    } catch (const fileio::EReadError& e) {
        fault2 = e.what();
    }
    if (!fault1.empty()) FUZZ_CHECK(namesdamage(fault1, s));
    if (!fault2.empty()) FUZZ_CHECK(namesdamage(fault2, s));
    if (fault1.empty() && fault2.empty()) {
        FUZZ_CHECK(one.framescounted == two.framescounted && one.firstcounted == two.firstcounted);
        FUZZ_CHECK(left1 == left2 && right1 == right2);
    }
    if (s.damage.empty()) FUZZ_CHECK(fault1.empty() && fault2.empty() && !one.fileendedearly && one.framescounted <= frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto source = fileio::ByteSource::inmemory(data, size, "fuzz.flac");
    Intake in;
    try {
        in = readintake(source);
    } catch (const fileio::EReadError&) {
        return 0;
    }
    if (in.format != SoundFormat::Flac || !in.accepted()) return 0;
    const Straight s = straightdecode(data, size);
    // Nothing to judge by: no frames as libFLAC decodes straight through (it may give up on a
    // stream whose stream information it cannot reconcile with its frames), or ambiguous places.
    if (!s.stereo16 || s.repeats || s.decoded == 0) return 0;

    // Positions and page sizes from the input itself, so that a finding replays.
    std::uint32_t seed = 2166136261u;
    for (std::size_t i = 0; i < size; i += 1 + size / 64) seed = (seed ^ data[i]) * 16777619u;
    std::mt19937 random(seed);
    FrameReader first(source, 1 + random() % 5000);
    FrameReader second(first, 1 + random() % 5000);
    const FrameIndex frames = first.fileframes();
    FUZZ_CHECK(frames >= 0 && second.fileframes() == frames);
    FUZZ_CHECK(frames <= in.frames());
    // A frame whose checksum fails is there (damaged), never where the file ends.
    if (s.lastchecksum >= 0 && s.lastchecksum < std::min(in.frames(), s.judgedto)) FUZZ_CHECK(frames > s.lastchecksum);
    if (s.damage.empty()) {
        // Clean: the stream reads whole, up to its declared count.
        const FrameIndex declared = in.frames();
        if (frames != std::min(declared, s.decoded))
            std::fprintf(stderr, "frames %lld, declared %lld, decoded straight %lld\n", static_cast<long long>(frames),
                         static_cast<long long>(declared), static_cast<long long>(s.decoded));
        FUZZ_CHECK(frames == std::min(declared, s.decoded));
    }

    for (int i = 0; i < 12 && frames > 0; ++i) {
        FrameReader& reader = i % 3 == 2 ? second : first;
        const FrameIndex at = i == 0 ? 0 : i == 1 ? frames - 1 : static_cast<FrameIndex>(random() % static_cast<std::uint64_t>(frames));
        reader.seek(at);
        FrameIndex k = at;
        try {
            const unsigned char* bytes = nullptr;
            const std::size_t want = 1 + random() % 20000;
            std::size_t got = 0;
            while (got < want) {
                const std::size_t n = reader.nextblock(bytes, want - got);
                if (n == 0) break;
                for (std::size_t j = 0; j < n; ++j, ++k)
                    if (k < static_cast<FrameIndex>(s.frames.size()) && s.good[static_cast<std::size_t>(k)])
                        FUZZ_CHECK(framebits(bytes + 4 * j) == s.frames[static_cast<std::size_t>(k)]);
                got += n;
            }
            // Only the end of the frames stops a page short, or a place past which the straight
            // decode itself has met damage.
            const FrameIndex judged = std::min(s.judgedto, s.damage.empty() ? s.judgedto : s.damage.front());
            FUZZ_CHECK(got == want || k == frames || k >= judged);
        } catch (const fileio::EReadError& e) {
            FUZZ_CHECK(namesdamage(e.what(), s));
        }
    }
    checkpass(source, frames, s);
    return 0;
}
