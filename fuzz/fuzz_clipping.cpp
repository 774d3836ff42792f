// The clipping search on any file against a plain frame-by-frame search written out here:
// the same find, the same stop, progress points on the same frames.
//
// Input: 12 bytes of settings, then sample data. Bytes 0-1 and 2-3: the lower and upper clip
// level (int16; byte 10 bit 0 and bit 1 replace them by "no level"); byte 4: the minimum
// length L; bytes 5-6: the first frame of the scan; byte 7: the header's frame count minus
// the frames in the file (int8); byte 8: the data is repeated 1 + (byte 8 mod 64) times, so
// that scans run over progress points; byte 9: stop at that progress point (0: never).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzzcheck.h"
#include "tests/support/scanpoints.h"
#include "core/clippingsearch.h"

namespace {

using namespace ondulo;

// Inlined always: the checks below call it once per frame, and with the sanitizers' checks
// in the way the compiler would not inline it by itself.
[[gnu::always_inline]] inline TStereoFrame frameof(const std::vector<std::uint8_t>& data, FrameIndex k) {
    return frameat(data.data() + kFrameBytes * k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 12) return 0;
    std::int16_t lo16, hi16;
    std::memcpy(&lo16, input, 2);
    std::memcpy(&hi16, input + 2, 2);
    const ClipLevelsInUse levels{(input[10] & 1) ? -32769 : lo16, (input[10] & 2) ? 32768 : hi16};
    const std::int32_t m = minimumfollowers(input[4]);
    const FrameIndex from = input[5] | (input[6] << 8);
    const int stopat = input[9];

    std::vector<std::uint8_t> data;
    for (int r = 0; r <= input[8] % 64; ++r) data.insert(data.end(), input + 12, input + size);
    const FrameIndex fileframes = static_cast<FrameIndex>(data.size() / kFrameBytes);
    const FrameIndex samplecount = std::max<FrameIndex>(fileframes + static_cast<std::int8_t>(input[7]), 0);

    std::vector<std::uint8_t> file(kHeaderBytes);
    unsigned char header[kHeaderBytes];
    TWavHeader::cdaudio(static_cast<std::int32_t>(samplecount * kFrameBytes)).tobytes(header);
    std::memcpy(file.data(), header, kHeaderBytes);
    file.insert(file.end(), data.begin(), data.end());
    FrameReader reader(platform::ByteSource::inmemory(file.data(), file.size(), "fuzz.wav"));
    ScanPoints points(static_cast<std::size_t>(stopat));
    const ScanResult r = searchclipping(reader, from, samplecount, levels, m, &points);

    // The plain search: every frame from `from` to the end of the header's count or the file.
    ScanPoints expectedpoints(static_cast<std::size_t>(stopat));
    ScanResult expected{ScanEnd::End, 0};
    // Samples near a clip level per frame, worked out once per frame (-1: not yet): a file
    // of clipped frames would otherwise have each frame counted 26 times.
    static std::vector<int> near;
    near.assign(static_cast<std::size_t>(fileframes), -1);
    auto nearclip = [&](FrameIndex j) {
        int& n = near[static_cast<std::size_t>(j)];
        if (n < 0) {
            n = 0;
            countnearclip(frameof(data, j), n, levels);
        }
        return n;
    };
    FrameIndex read = 0;  // frames read since the last progress point
    FrameIndex k = from;
    for (; k < std::min(samplecount, fileframes); ++k) {
        if (++read == kProgressStep) {
            read = 0;
            if (expectedpoints.progresspoint(k)) {
                expected = {ScanEnd::Stopped, k};
                break;
            }
        }
        if (!checkclip(frameof(data, k), levels)) continue;
        int count = 0;
        for (FrameIndex j = k + 1; j <= k + kLookAhead && j < fileframes; ++j) count += nearclip(j);
        if (count >= m) {
            expected = {ScanEnd::Found, k};
            break;
        }
    }
    FUZZ_CHECK(r.end == expected.end);
    if (r.end != ScanEnd::End) FUZZ_CHECK(r.frame == expected.frame);
    FUZZ_CHECK(points.frames == expectedpoints.frames);

    // After a find, the next scan resumes at the first frame that is not clipped.
    if (r.end == ScanEnd::Found) {
        const FrameIndex next = firstunclipped(reader, r.frame + 1, samplecount, levels);
        FrameIndex j = r.frame + 1;
        while (j < std::min(samplecount, fileframes) && checkclip(frameof(data, j), levels)) ++j;
        FUZZ_CHECK(next == j);
    }
    return 0;
}
