// EBU R128 / ITU-R BS.1770 loudness of a track: integrated loudness and loudness range (our
// own BS.1770 code, which gives libebur128's figures), sample peak, ReplayGain 2 gain and peak;
// optionally the true peak (libebur128's 4x oversampling, reproduced in truepeak.h) and the
// stretches whose true peak exceeds a threshold ("overs"), located to the frame. The album's
// figures come from its tracks' gated blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/measures/bs1770.h"
#include "core/measures/trackframes.h"
#include "core/measures/truepeak.h"
#include "core/views/overview.h"
#include "core/intake/wavfile.h"

namespace ondulo::measures {

// ReplayGain 2 plays every track at this integrated loudness.
constexpr double kReplayGainReference = -18.0;  // LUFS

struct LoudnessOptions {
    bool truepeak = false;        // also the true peak and the overs
    double overthreshold = 0.0;   // dBTP: a frame is over when its true peak exceeds this
    // With truepeak: also list the overs. Without, only the chunks that can raise the maximum
    // so far are oversampled (with, also those that can pass the threshold).
    bool locateovers = true;
    // The integrated loudness and its range (false: the sample peak and, with truepeak, the
    // true peak alone, at less cost).
    bool loudness = true;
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

    // The track's read is over: what only the measuring needed is given back (the figures,
    // result() and the album's, stay). No frames may follow.
    void endread();

    // The integrated loudness's measure, for the album's figures; it stays this object's.
    // Null without LoudnessOptions::loudness.
    const Bs1770* bs1770() const { return bs1770_.get(); }

    // Frames of chunks the true peak was skipped for (for the benchmark and the tests).
    FrameIndex truepeakskipped() const { return truepeak_ ? truepeak_->skipped() : 0; }

private:
    void addchunk(const std::int16_t* samples, std::size_t n);

    LoudnessOptions options_;
    TrackSpan span_;
    std::unique_ptr<Bs1770> bs1770_;  // the integrated loudness and its range
    std::optional<truepeak::Meter> truepeak_;
    std::array<double, 2> samplepeak_{};  // the largest |sample| / 32768 so far, per channel
    std::vector<std::int16_t> buffer_;
    FrameIndex seen_ = 0;                 // track frames added
};

struct AlbumLoudness {
    std::optional<double> integrated;  // LUFS, from every track's gated blocks together
    std::optional<double> replaygain;  // dB
    double replaygainpeak = 0;         // linear: the highest track sample peak
    std::optional<double> truepeak;    // linear: the highest track true peak, when measured
};
AlbumLoudness albumloudness(const std::vector<const Loudness*>& tracks);

}  // namespace ondulo::measures
