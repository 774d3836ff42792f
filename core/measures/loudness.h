// EBU R128 / ITU-R BS.1770 loudness of a track: integrated loudness and loudness range (our
// own BS.1770 code, which gives libebur128's figures), sample peak, ReplayGain 2 gain and peak;
// optionally the true peak (libebur128's 4x oversampling) and the stretches whose true peak
// exceeds a threshold ("overs"), located to the frame. The album's figures come from its
// tracks' gated blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/measures/bs1770.h"
#include "core/measures/trackframes.h"
#include "core/views/overview.h"
#include "core/intake/wavfile.h"

// Its state type is an unnamed struct, which cannot be declared ahead.
#include <ebur128.h>

namespace ondulo::measures {

// ReplayGain 2 plays every track at this integrated loudness.
constexpr double kReplayGainReference = -18.0;  // LUFS

struct LoudnessOptions {
    bool truepeak = false;        // also the true peak and the overs (costs several times more)
    double overthreshold = 0.0;   // dBTP: a frame is over when its true peak exceeds this
    // With truepeak: also list the overs. Locating them replays the stretches around them
    // a frame per library call; without, the true peak costs the library's pass alone.
    bool locateovers = true;
    // The integrated loudness and its range (false: the sample peak and, with truepeak, the
    // true peak alone, at less cost).
    bool loudness = true;
};

// A stretch of consecutive frames, each with a true peak above the threshold on at least one
// channel, listed like the clipped runs.
struct OverRun {
    FrameIndex frame = 0;    // the first frame of the stretch, counted from the track's start
    FrameIndex length = 0;   // frames
    bool left = false;       // the channel has a frame over in the stretch
    bool right = false;
    double peakdbtp = 0;     // the highest true peak in the stretch
};

struct LoudnessResult {
    // Absent for a track too short or too quiet for the gating to keep any 400 ms block, and
    // without LoudnessOptions::loudness.
    std::optional<double> integrated;  // LUFS
    std::optional<double> range;       // LU; absent without `integrated`
    std::array<double, 2> samplepeak{};  // linear, 1.0 is full scale
    std::optional<double> replaygain;    // dB, kReplayGainReference - integrated
    double replaygainpeak = 0;           // linear: the higher channel's sample peak
    // With LoudnessOptions::truepeak only:
    std::optional<std::array<double, 2>> truepeak;  // linear, 1.0 is 0 dBTP
    std::vector<OverRun> overs;                     // in frame order; with locateovers only
    FrameIndex framesseen = 0;
};

// The stretches found so far, for the frames settled so far.
struct OverTracking {
    std::vector<OverRun> overs;
    std::optional<OverRun> open;        // the stretch that the next frame may extend
    FrameIndex last = -1;               // the last frame settled
    std::array<double, 2> carry{};      // the filter's values between it and the next frame
};

// dB of a linear level (-infinity for 0).
double lineartodb(double level);

// The loudness of the track `span` of a file from the blocks a scan reads (in file order).
class Loudness : public BlockSink {
public:
    explicit Loudness(LoudnessOptions options = {}, TrackSpan span = {});
    ~Loudness() override;
    Loudness(const Loudness&) = delete;
    Loudness& operator=(const Loudness&) = delete;

    void frames(FrameIndex first, const unsigned char* bytes, std::size_t n) override;

    LoudnessResult result() const;

    // The integrated loudness's measure, for the album's figures; it stays this object's.
    // Null without LoudnessOptions::loudness.
    const Bs1770* bs1770() const { return bs1770_.get(); }

    // Frames that libebur128's true-peak filter lags its input by: the oversampled values it
    // gives while frame k is added lie between frames k - lag and k - lag + 1.
    static FrameIndex truepeaklag();
    // The most an oversampled value of libebur128's filter can be, as a multiple of the largest
    // |sample| of the frames it is made of: the largest sum of |coefficients| of one phase.
    static double truepeakgain();

    // Frames of chunks the true peak was skipped for (for the benchmark and the tests).
    FrameIndex truepeakskipped() const { return skipped_; }

private:
    struct StateDeleter {
        void operator()(ebur128_state* s) const;
    };
    using State = std::unique_ptr<ebur128_state, StateDeleter>;

    void addchunk(const std::int16_t* samples, std::size_t n);
    // Feeds the true-peak state; the largest value of the call per channel.
    std::array<double, 2> truepeakcall(const std::int16_t* samples, std::size_t n);
    void narrow(const std::int16_t* samples, std::size_t p, std::size_t q);
    void settlequiet(const std::int16_t* samples, std::size_t p, std::size_t q);
    void replayhistory(const std::int16_t* samples, std::size_t p);
    void replayframes(const std::int16_t* samples, std::size_t p, std::size_t q);
    std::int32_t historysample(FrameIndex frame, std::size_t ch, const std::int16_t* samples) const;

    LoudnessOptions options_;
    TrackSpan span_;
    double threshold_;  // linear
    FrameIndex lag_ = 0;
    std::unique_ptr<Bs1770> bs1770_;  // the integrated loudness and its range
    State truepeak_;  // true peak only: fed the chunks that can raise the maximum or hold an over
    bool continuous_ = true;  // truepeak_'s filter holds the frames just before the next chunk
    std::array<double, 2> highest_{};  // the largest value truepeak_ gave, per channel
    std::array<double, 2> samplepeak_{};  // the largest |sample| / 32768 so far, per channel
    FrameIndex skipped_ = 0;
    State probe_;  // true peak only: replays a chunk frame by frame to find its overs
    std::vector<std::int16_t> buffer_;
    std::vector<std::int16_t> history_;  // the last kHistoryFrames frames added before the chunk
    std::vector<std::int16_t> replay_;   // the frames before a piece, for the probe
    FrameIndex seen_ = 0;                 // track frames added
    FrameIndex attributed_ = 0;           // frames whose over status is settled
    OverTracking tracking_;
};

struct AlbumLoudness {
    std::optional<double> integrated;  // LUFS, from every track's gated blocks together
    std::optional<double> replaygain;  // dB
    double replaygainpeak = 0;         // linear: the highest track sample peak
    std::optional<double> truepeak;    // linear: the highest track true peak, when measured
};
AlbumLoudness albumloudness(const std::vector<const Loudness*>& tracks);

}  // namespace ondulo::measures
