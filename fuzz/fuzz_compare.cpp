// The comparison of two files: the alignment, the difference search and the full report on
// any pair of files, each against a plain version written out here.
//
// Input: 13 bytes of settings, then the sample data of both files. Bytes 0-1: where the data
// is split between the files; bytes 2-3 and 4-5: offset1 and offset2 (int16); bytes 6-7: the
// first common frame of the scan; byte 8: samplecount is the smaller frame count plus this
// (int8); byte 9: bits 0-3, the data of each file is repeated 1 + that many times, with
// byte 10 xored into the second file's copies after the first; bits 4-5 and 6-7, 0, 11025,
// 44100 or 66150 silent frames come before the data of file 1 and file 2, so that files
// reach the alignment's reference point and the end of its window, and scans run over
// progress points, while most of what is compared is silence that costs little to compare;
// byte 11: stop at that progress point (0: never); byte 12: the scans' readers hold
// 64 << (byte 12 mod 8) frames, or with bit 7 set 1 + (byte 12 mod 32), and bits 5 and 6
// both set run the alignment (it reads up to 77164 frames one by one, so it runs on a
// quarter of the inputs). The files are read from memory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzzcheck.h"
#include "tests/support/scanpoints.h"
#include "core/comparison.h"

namespace {

using namespace ondulo;

// A file in memory: the header, then the sample data. Kept from one input to the next, so
// that its memory is reused.
struct File {
    std::vector<std::uint8_t> bytes;
    std::size_t datasize() const { return bytes.size() - kHeaderBytes; }
    FrameIndex frames() const { return static_cast<FrameIndex>(datasize() / kFrameBytes); }
    // Inlined always: the checks below call these once per frame, and with the sanitizers'
    // checks in the way the compiler would not inline them by itself.
    [[gnu::always_inline]] const std::uint8_t* at(FrameIndex k) const { return bytes.data() + kHeaderBytes + kFrameBytes * k; }
    [[gnu::always_inline]] std::uint32_t frame(FrameIndex k) const { return framebits(at(k)); }
    [[gnu::always_inline]] TStereoFrame stereo(FrameIndex k) const { return frameat(at(k)); }
    // Starts with room for the header and `silent` frames of silence.
    void start(FrameIndex silent) { bytes.assign(kHeaderBytes + kFrameBytes * static_cast<std::size_t>(silent), 0); }
    // Writes the header for the data now held.
    void finish() {
        unsigned char header[kHeaderBytes];
        TWavHeader::cdaudio(static_cast<std::int32_t>(datasize())).tobytes(header);
        std::memcpy(bytes.data(), header, kHeaderBytes);
    }
};

// The alignment step by step, on whole frames in memory.
Alignment plainalignment(const File& one, const File& two) {
    Alignment result;
    const bool secondisshorter = two.datasize() < one.datasize();
    const File& s = secondisshorter ? two : one;
    const File& l = secondisshorter ? one : two;
    result.samplecount = s.frames();
    FrameIndex sp = 44100, lp = 11025;  // the next frame each read delivers
    while (sp < s.frames() && s.frame(sp) == 0) ++sp;
    if (sp >= s.frames()) return result;
    std::uint32_t r = s.frame(sp++);
    for (;;) {
        if (lp >= l.frames()) return result;
        const std::uint32_t c = l.frame(lp++);
        if (kHeaderBytes + kFrameBytes * lp > 308700) return result;
        if (c != r) continue;
        if (sp >= s.frames() || lp >= l.frames()) return result;
        r = s.frame(sp++);
        if (l.frame(lp++) == r) break;
    }
    result.aligned = true;
    (secondisshorter ? result.offset1 : result.offset2) = static_cast<FrameOffset>(lp - sp);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    constexpr std::size_t kSettings = 13;
    if (size < kSettings) return 0;
    const std::size_t rest = size - kSettings;
    const std::size_t split = std::min<std::size_t>(input[0] | (input[1] << 8), rest);
    std::int16_t o1, o2;
    std::memcpy(&o1, input + 2, 2);
    std::memcpy(&o2, input + 4, 2);
    const FrameIndex from = input[6] | (input[7] << 8);
    const int stopat = input[11];

    constexpr FrameIndex kSilentLead[] = {0, 11025, 44100, 66150};
    static File one, two;
    one.start(kSilentLead[(input[9] >> 4) & 3]);
    two.start(kSilentLead[input[9] >> 6]);
    for (int r = 0; r <= (input[9] & 15); ++r) {
        one.bytes.insert(one.bytes.end(), input + kSettings, input + kSettings + split);
        const std::size_t at = two.bytes.size();
        two.bytes.insert(two.bytes.end(), input + kSettings + split, input + size);
        if (r > 0)
            for (std::size_t i = at; i < two.bytes.size(); ++i) two.bytes[i] ^= input[10];
    }
    one.finish();
    two.finish();
    const auto file1 = platform::ByteSource::inmemory(one.bytes.data(), one.bytes.size(), "1.wav");
    const auto file2 = platform::ByteSource::inmemory(two.bytes.data(), two.bytes.size(), "2.wav");

    if ((input[12] & 0x60) == 0x60) {
        const Alignment a = correctdifferentlength(file1, file2);
        const Alignment plain = plainalignment(one, two);
        FUZZ_CHECK(a.aligned == plain.aligned && a.samplecount == plain.samplecount);
        FUZZ_CHECK(a.offset1 == plain.offset1 && a.offset2 == plain.offset2);
    }

    const FrameIndex samplecount =
        std::max<FrameIndex>(std::min(one.frames(), two.frames()) + static_cast<std::int8_t>(input[8]), 0);
    const CompareRange range{from, samplecount, o1, o2};
    const std::size_t blockframes = (input[12] & 0x80) ? 1 + (input[12] & 0x1f) : std::size_t{64} << (input[12] & 7);
    FrameReader reader1(file1, blockframes), reader2(file2, blockframes);
    ScanPoints points(static_cast<std::size_t>(stopat));
    const ScanResult r = searchdifference(reader1, reader2, range, &points);
    ScanPoints reportpoints(static_cast<std::size_t>(stopat));
    const DifferenceReport report = reportdifferences(reader1, reader2, range, &reportpoints);

    // The plain scan: a step per common frame, frames a file lacks before its frame 0 are
    // skipped, the end of either file or of samplecount ends it.
    ScanPoints expectedpoints(static_cast<std::size_t>(stopat));
    ScanResult expected{ScanEnd::End, 0};
    bool found = false;
    FrameIndex differing = 0, last = -2;
    std::int32_t peakleft = 0, peakright = 0;
    std::vector<FrameRun> runs;
    FrameIndex steps = 0;  // since the last progress point
    for (FrameIndex k = from; k < samplecount; ++k) {
        if (++steps == kProgressStep) {
            steps = 0;
            if (expectedpoints.progresspoint(k)) {
                if (!found) expected = {ScanEnd::Stopped, k};
                break;
            }
        }
        const FrameIndex f1 = k + o1, f2 = k + o2;
        if (f1 >= one.frames() || f2 >= two.frames()) break;
        if (f1 < 0 || f2 < 0) continue;
        if (one.frame(f1) == two.frame(f2)) continue;  // equal frames add nothing to the peaks
        const TStereoFrame x = one.stereo(f1), y = two.stereo(f2);
        peakleft = std::max(peakleft, std::abs(static_cast<std::int32_t>(x.left) - y.left));
        peakright = std::max(peakright, std::abs(static_cast<std::int32_t>(x.right) - y.right));
        if (!found) expected = {ScanEnd::Found, k};
        found = true;
        ++differing;
        if (k != last + 1)
            runs.push_back({k, k});
        else
            runs.back().last = k;
        last = k;
    }
    FUZZ_CHECK(r.end == expected.end);
    if (r.end != ScanEnd::End) FUZZ_CHECK(r.frame == expected.frame);
    if (r.end == ScanEnd::Found) {
        FUZZ_CHECK(points.frames.size() <= expectedpoints.frames.size());
    } else {
        FUZZ_CHECK(points.frames == expectedpoints.frames);
    }

    FUZZ_CHECK(reportpoints.frames == expectedpoints.frames);
    FUZZ_CHECK((report.end.end == ScanEnd::Stopped) == (stopat != 0 && static_cast<int>(expectedpoints.frames.size()) == stopat));
    if (report.end.end != ScanEnd::Stopped) {
        FUZZ_CHECK(report.differingframes == differing);
        FUZZ_CHECK(report.rangestotal == static_cast<FrameIndex>(runs.size()));
        FUZZ_CHECK(report.peakleft == peakleft && report.peakright == peakright);
        FUZZ_CHECK(report.ranges.size() == std::min(runs.size(), kRangesKept));
        for (std::size_t i = 0; i < report.ranges.size(); ++i)
            FUZZ_CHECK(report.ranges[i].first == runs[i].first && report.ranges[i].last == runs[i].last);
        FUZZ_CHECK(report.firstdifference() == (found ? runs.front().first : -1));
    }
    return 0;
}
