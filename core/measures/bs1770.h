// ITU-R BS.1770 integrated loudness and EBU Tech 3342 loudness range of 16-bit stereo at
// 44100 Hz, computed the way libebur128 1.2.6 computes them (EBUR128_MODE_I | EBUR128_MODE_LRA)
// and to the same bits: the same K-weighting coefficients and 4th-order filter with its
// operations in the same order (and flush-to-zero on), the same 400 ms blocks every 100 ms and
// 3 s blocks every second, each block's squares summed in the order the library's ring buffer
// gives them, the same gates, percentiles and -0.691 offset.
//
// What makes it faster than the library: both channels go through the filter at once (the two
// lanes of an SSE2 register), and the blocks' sums, which are long chains of dependent
// additions, are spread over the frames of the following 100 ms steps so that they run in the
// filter's latency instead of after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ondulo::measures {

// The K-weighting (pre-filter shelf and RLB high-pass) as one 4th-order filter, coefficients
// worked out as libebur128 works them out. a[0] is 1.
struct KWeighting {
    std::array<double, 5> b{};
    std::array<double, 5> a{};
};
KWeighting kweighting(double rate);

// Energies (mean squares, channels added) are kept from this one on: -70 LUFS.
double absolutegate();
// LUFS of an energy: 10 log10(energy) - 0.691.
double energytoloudness(double energy);

class Bs1770 {
public:
    static constexpr std::size_t kRate = 44100;
    static constexpr std::size_t kStepFrames = kRate / 10;  // 100 ms

    Bs1770();

    // Interleaved stereo frames, left then right. Throws std::logic_error after release().
    void add(const std::int16_t* samples, std::size_t frames);

    // No more frames: the figures are settled and the filtered squares (a ring of 3 s, 2.8 MB)
    // given back; only the gated blocks' energies stay, a few KB a track, for the figures and
    // the album's.
    void release();
    // Bytes of the ring still held (0 after release()).
    std::size_t ringbytes() const { return ring_.capacity() * sizeof(double); }

    // The energies of the 400 ms blocks at or above the absolute gate, in order.
    const std::vector<double>& blocks() const;
    // The energies of the 3 s blocks at or above the absolute gate, in order.
    const std::vector<double>& shortterm() const;
    // LUFS; -infinity when no block passes the gates.
    double integrated() const;
    // LU; 0 when no 3 s block passes the gates.
    double range() const;

    // The filter's code: the best the processor runs (AVX encodings when it has them, else
    // SSE2), or a given one (for the tests: all give the same bits). Unsupported ones fall
    // back to the best.
    enum class Path { best, portable, sse2, avx };
    static void usepath(Path path);
    static bool avxsupported();

private:
    // A sum of squares over two stretches of the track's frames, in turn (the order the
    // library's ring buffer gives), made a few terms per frame while later frames are filtered.
    struct Run {
        std::size_t position = 0;  // ring frame
        std::size_t terms = 0;
    };
    struct Sum {
        std::array<Run, 4> runs{};
        std::size_t run = 0, runcount = 0;
        std::size_t done = 0;  // terms of the current run summed
        double acc[2] = {0, 0};
        double divisor = 1;
        bool shortterm = false;
    };

    void step(const std::int16_t* samples, std::size_t frames);
    template <class Lanes>
    void filter(const std::int16_t* samples, std::size_t frames);
    void endstep();
    Sum newsum(std::size_t blockframes, bool shortterm) const;
    void finish(Sum& s) const;
    void settle() const;

    KWeighting k_;
    double v_[4][2] = {};  // the filter's state: v[n-1] .. v[n-4], per channel
    std::vector<double> ring_;  // squares of the filtered samples, (left, right) per frame
    std::size_t stepfill_ = 0;  // frames of the current step
    std::size_t steps_ = 0;     // complete steps
    std::size_t write_ = 0;     // ring frame of the next frame
    mutable std::vector<Sum> sums_;  // in progress, in the order they started
    mutable std::vector<double> blocks_, shortterm_;
};

// The integrated loudness of the blocks of several tracks together (each list as
// Bs1770::blocks gives it), as ebur128_loudness_global_multiple: LUFS, -infinity when none
// passes the gates.
double gatedloudness(const std::vector<const std::vector<double>*>& blocklists);
// The loudness range of the 3 s blocks (as Bs1770::shortterm gives them): LU.
double loudnessrange(std::vector<double> shortterm);

}  // namespace ondulo::measures
