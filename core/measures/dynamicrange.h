// The dynamic-range figure ("DR") of a track and an album, from the published description of
// the DR meter: the track cut into 3-second blocks; per block and channel the RMS, taken as
// sqrt(2 x mean(x^2)) so that a full-scale sine reads 0 dB, and the peak; per channel
// DR = 20 log10(second-largest block peak / quadratic mean of the loudest 20 % of the block
// RMS values). docs/measures.md gives the choices the description leaves open.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/measures/trackframes.h"
#include "core/views/overview.h"
#include "core/intake/wavfile.h"

namespace ondulo::measures {

// Exactly 3 seconds at 44100 Hz.
constexpr FrameIndex kDrBlockFrames = 132300;

// Why a channel, a track or an album has no DR figure.
enum class DrMissing {
    None,
    TooShort,        // fewer than two whole blocks: there is no second-largest block peak
    Silent,          // every whole block is digital silence
    SoundInOneBlock, // only one whole block has sound: its second-largest block peak is 0
    NoTracks,        // an album of which no track has a figure
};
const char* drmissingtext(DrMissing why);

struct ChannelDr {
    std::optional<double> dr;  // dB; absent with the reason below
    DrMissing missing = DrMissing::None;
    std::int32_t secondpeak = 0;  // the second-largest block peak (0 to 32768)
    double toprms = 0;            // the quadratic mean of the loudest blocks' RMS, in sample units
    std::size_t topblocks = 0;    // how many blocks that mean took
};

struct DrResult {
    std::array<ChannelDr, 2> channels;
    // The mean of the channels that have a figure (one channel alone when the other has
    // none); absent, with the left channel's reason, when neither has one.
    std::optional<double> dr;
    DrMissing missing = DrMissing::None;
    std::size_t blocks = 0;         // whole blocks measured
    FrameIndex framesseen = 0;      // frames of the track handed on, the partial block's included
};

// The figure as shown: rounded to the nearest integer, halves away from 0.
double roundeddr(double dr);
// "DR8": the figure rounded to the nearest integer (halves away from 0); "DR-" when absent.
std::string drtext(const std::optional<double>& dr);

// The DR of the track `span` of a file, from the blocks a scan reads. Blocks must come in file
// order (as BlockSink promises). The per-frame work is integer sums and maxima; logarithms are
// taken once per channel in result().
class DynamicRange : public BlockSink {
public:
    explicit DynamicRange(TrackSpan span = {});

    void frames(FrameIndex first, const unsigned char* bytes, std::size_t n) override;

    DrResult result() const;

private:
    struct Block {
        std::array<std::uint64_t, 2> sumsquares{};
        std::array<std::int32_t, 2> peak{};
    };

    TrackSpan span_;
    Block current_;
    FrameIndex inblock_ = 0;  // frames of the current block so far
    FrameIndex seen_ = 0;
    std::vector<Block> blocks_;  // the whole blocks
};

// The album's DR: the mean of the tracks' DR as shown (each rounded to an integer first, as
// the usual album figure is taken), over the tracks that have one (a track without a figure,
// e.g. a short interlude, is left out rather than counted as 0); absent with NoTracks when
// none has one. It is shown rounded in turn.
struct AlbumDr {
    std::optional<double> dr;
    DrMissing missing = DrMissing::None;
    std::size_t trackscounted = 0;
};
AlbumDr albumdr(const std::vector<DrResult>& tracks);

}  // namespace ondulo::measures
