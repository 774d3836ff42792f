// The checksums a ripping log or the AccurateRip database gives for one track, computed from
// the track's frames as a scan reads them: the CRC-32 of the PCM bytes (the log's "copy CRC"),
// the same CRC without null samples, the AccurateRip v1 and v2 checksums and the AccurateRip
// offset-finding checksum of the track's sector 450.
//
// The rules, from the published descriptions (the AccurateRip author's C++ code in the
// dbpoweramp forum thread "AccurateRip CRC Calculation", J. L. Steffensen's "Calculating
// AccurateRip Checksums", hydrogenaudio forum topic 57306, "CRC calculation mismatch ... No
// use of null samples"):
//  - frame k of a track (k from 1) is the 32-bit little-endian word d of its four bytes (left
//    sample in the low half); v1 = sum of k * d mod 2^32; v2 = sum of the low and the high
//    32-bit halves of the 64-bit product k * d, mod 2^32;
//  - on a disc's first track only frames with k >= 2940 count (the first 2939 frames, five
//    sectors less one frame, are left out); on its last track the final 2940 frames (five
//    sectors) are left out; a track that is both loses both;
//  - the offset-finding checksum is the v1 sum over the 588 frames of the track's sector 450
//    alone (frames 450 x 588 to 451 x 588 - 1 of the track, counted from 0), each weighted by
//    its place in that sector, 1 to 588; it has no first- or last-track rule;
//  - frames are counted on the disc: silence a CUE sheet adds inside a track (TrackPlace) counts
//    as frames of the track; the two CRCs take only the frames the files hold, as ripping logs
//    print them;
//  - the CRC without null samples is the CRC-32 of the byte stream with every 16-bit sample
//    that is zero left out (each channel on its own: a frame with one silent channel keeps
//    the other channel's two bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/views/overview.h"
#include "core/intake/wavfile.h"

namespace ondulo::verify {

constexpr FrameIndex kSectorFrames = 588;                    // frames in one CD sector
constexpr FrameIndex kAccurateRipSkipFrames = 5 * kSectorFrames;  // 2940
constexpr FrameIndex kOffsetSector = 450;                    // the offset-finding checksum's sector

// Where a track lies on its disc: the AccurateRip sums leave out frames at the disc's two ends.
// A CUE sheet can add silence to a track that no file holds (its POSTGAP, the next track's
// PREGAP): `silenceframes` frames on the disc before the track's frame `silenceat` (counted from
// 0 in the track's file frames; the track's length: after its last frame). The silence adds
// nothing to the sums but counts in the track's length on the disc: it moves the weights of the
// frames after it, the frames the last-track rule leaves out and the track's sector 450.
struct TrackPlace {
    bool firstondisc = false;
    bool lastondisc = false;
    FrameIndex silenceat = 0;
    FrameIndex silenceframes = 0;
};

struct TrackChecksumResult {
    std::uint32_t crc = 0;            // CRC-32 of every byte
    std::uint32_t crcnonull = 0;      // CRC-32 without the 16-bit samples that are zero
    std::uint32_t accuraterip1 = 0;
    std::uint32_t accuraterip2 = 0;
    // Absent for a track shorter than 451 sectors.
    std::optional<std::uint32_t> offsetchecksum;
    FrameIndex framesseen = 0;        // frames of the track handed on
    // Every frame of the track was handed on once, in order: only then are the figures the
    // track's.
    bool complete = false;
};

// The loops that do the work: the portable ones (SSE2 on x86-64), or AVX2 or AVX-512 (F, BW)
// where the processor has them. AVX2 is used where the processor has it (AVX-512's clock
// penalty outweighs its wider lanes here), the portable loops elsewhere, unless another is set
// (tests and benchmarks run each one).
enum class ChecksumKernel { Portable, Avx2, Avx512 };
std::vector<ChecksumKernel> checksumkernels();  // those this processor can run, Portable first
ChecksumKernel checksumkernel();                // the one in use
bool setchecksumkernel(ChecksumKernel kernel);  // false (and no change) when it cannot run here

// The checksums of the `count` frames from file frame `start` on. It takes the blocks a scan
// reads; frames outside the track are left out, so one scan of an image can feed one object
// per track. Blocks must come in file order (as BlockSink promises); a block that skips frames
// of the track leaves the result incomplete.
class TrackChecksums : public BlockSink {
public:
    TrackChecksums(FrameIndex start, FrameIndex count, TrackPlace place);

    void frames(FrameIndex first, const unsigned char* bytes, std::size_t n) override;

    TrackChecksumResult result() const;

private:
    void add(FrameIndex k0, const unsigned char* bytes, std::size_t n);  // k0: the track frame (from 0) of the first
    // Both CRCs over one piece; `zero`: some sample of it is zero. Call flushcrc() before the
    // block's bytes go.
    void addcrcs(const unsigned char* bytes, std::size_t samples, bool zero);
    void flushcrc();
    std::uint32_t crcnonull() const;
    // Weighted sums of frames (the sums of their products k x d and of those products' low
    // halves, mod 2^64) into v1 and v2.
    void addweighted(std::uint64_t products, std::uint64_t lowhalves);

    // The AccurateRip sums over track frames x..y - 1 (from 0) of `bytes` (track frame k0 on),
    // which lie `shift` frames later on the disc.
    void addsums(FrameIndex k0, const unsigned char* bytes, FrameIndex x, FrameIndex y, FrameIndex shift);
    void addoffset(FrameIndex k0, const unsigned char* bytes, FrameIndex x, FrameIndex y, FrameIndex shift);

    FrameIndex start_, count_;
    FrameIndex silenceat_, silence_;  // the silence inside the track on the disc (TrackPlace)
    FrameIndex sumfrom_, sumto_;  // disc frames of the track (from 0) the AccurateRip sums take, sumto_ excluded
    FrameIndex next_ = 0;         // the track frame expected next
    FrameIndex seen_ = 0;
    bool gap_ = false;
    std::uint32_t crc_;
    std::uint32_t difference_ = 0;    // the CRC without null samples less crc_, diffbytes_ bytes ago
    std::uint64_t diffbytes_ = 0;
    const unsigned char* span_ = nullptr;  // bytes without a zero sample not yet through the CRC
    std::size_t spanbytes_ = 0;
    std::uint32_t v1_ = 0, v2_ = 0, offset_ = 0;
    std::vector<unsigned char> kept_;  // the samples a piece keeps for the CRC without null samples
};

}  // namespace ondulo::verify
