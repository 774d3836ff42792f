// The true peak of a stereo track at 44100 Hz and the stretches whose true peak exceeds a
// threshold ("overs"), from our own copy of libebur128 1.2.6's 4x oversampling filter: the
// same coefficients, the same arithmetic and order of summation, so that every oversampled
// value, and so the maximum, is the library's own bit for bit. Unlike the library, which
// gives only the largest value per call, every value is known here, so each over is located
// directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/intake/wavfile.h"

namespace ondulo::measures {

// A stretch of consecutive frames, each with a true peak above the threshold on at least one
// channel, listed like the clipped runs.
struct OverRun {
    FrameIndex frame = 0;    // the first frame of the stretch, counted from the track's start
    FrameIndex length = 0;   // frames
    bool left = false;       // the channel has a frame over in the stretch
    bool right = false;
    double peakdbtp = 0;     // the highest true peak in the stretch
};

// The stretches found so far, for the frames settled so far.
struct OverTracking {
    std::vector<OverRun> overs;
    std::optional<OverRun> open;        // the stretch that the next frame may extend
    FrameIndex last = -1;               // the last frame settled
    std::array<double, 2> carry{};      // the filter's values between it and the next frame
};

namespace truepeak {

// libebur128 oversamples 4x below 96 kHz with a 49-tap Hann-windowed sinc, as a polyphase
// filter: the value of phase p (0 to 3) after frame n is the sum over its taps t, in order, of
// x[n - index_t] x coeff_t. Phase 0 is the single tap 1.0 at index kLag: frame n - kLag's own
// sample. Phases 1 to 3 have a tap at each index 0 to kMemory, and lie between frames
// n - kLag and n - kLag + 1.
constexpr int kFactor = 4;
constexpr int kTaps = 49;
constexpr FrameIndex kLag = 6;       // (kTaps - 1) / 2 / kFactor
constexpr std::size_t kMemory = 11;  // frames before frame n that phases 1 to 3 take part of
constexpr std::size_t kPhaseTaps = kMemory + 1;

// The coefficients of phases 1 to 3, tap t applying to frame n - t, computed as the library
// computes them. Checked at the first call to have the layout above (throws otherwise).
using Coefficients = std::array<std::array<double, kPhaseTaps>, kFactor - 1>;
const Coefficients& coefficients();

// The most an oversampled value can be, as a multiple of the largest |sample| of the frames it
// is made of: the largest sum of |coefficients| of a phase, with room for the rounding.
double gain();

// The ways to run the filter: plain C++ (the compiler's SSE2 on x86-64) and, where the
// processor has them, AVX2 and AVX-512, all giving the same values.
enum class Path { Portable, Avx2, Avx512 };
std::vector<Path> paths();  // those this processor runs, Portable first
Path fastestpath();

// Runs phases 1 to 3 over one channel. `x` holds the samples as the library takes them
// (sample / 32768, in double), frames n0 to n0 + count - 1 at x[0] to x[count - 1], with the
// kMemory frames before n0 at x[-kMemory] to x[-1]. between[i], when given, receives the
// largest |value| lying between frames n0 + i - kLag and n0 + i - kLag + 1. Returns the
// largest of all (0 when count is 0).
float oversample(Path path, const double* x, std::size_t count, float* between);

// The true peak and the overs of a track of 16-bit stereo frames fed in order, in pieces of
// any size. A chunk whose samples (and the kMemory frames before it) times gain() can pass
// neither the largest value so far nor, when the overs are located, the threshold, is not
// oversampled: it can change neither.
class Meter {
public:
    Meter(double overthresholddb, bool locateovers, Path path = fastestpath());

    void add(const std::int16_t* samples, std::size_t n);  // interleaved left, right

    // As libebur128's ebur128_true_peak gives it: the largest oversampled value or |sample|
    // (linear, 1.0 is full scale), per channel.
    std::array<double, 2> truepeak() const;
    // The stretches over the threshold, in frame order (empty unless locating).
    std::vector<OverRun> overs() const;
    // Frames of chunks that were not oversampled.
    FrameIndex skipped() const { return skipped_; }

private:
    void addchunk(const std::int16_t* samples, std::size_t n);
    void settlequiet(FrameIndex from, FrameIndex to);
    void settleframes(std::size_t n);

    Path path_;
    double threshold_;  // linear
    bool locate_;
    std::array<std::vector<double>, 2> x_;         // per channel: kMemory frames, then the chunk
    std::array<std::vector<float>, 2> between_;    // per channel, for the chunk
    std::array<float, 2> highest_{};               // the largest oversampled value so far
    std::array<double, 2> samplepeak_{};           // the largest |sample| / 32768 so far
    FrameIndex seen_ = 0;
    FrameIndex skipped_ = 0;
    OverTracking tracking_;
};

}  // namespace truepeak

}  // namespace ondulo::measures
