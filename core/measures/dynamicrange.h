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

#include "core/intake/filestream.h"
#include "core/measures/trackframes.h"
#include "core/scans/scandriver.h"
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

// One 3-second block of a channel pair: the sums of squares (exact integers) and the peaks.
// A block read in two pieces is the sum of the pieces' sums and the larger of their peaks.
struct DrBlock {
    std::array<std::uint64_t, 2> sumsquares{};
    std::array<std::int32_t, 2> peak{};
};

// The figure of a track from its whole blocks, in order; `framesseen` is only reported.
DrResult drofblocks(const std::vector<DrBlock>& blocks, FrameIndex framesseen);

// The DR of the track `span` of a file, from the blocks a scan reads. Blocks must come in file
// order (as BlockSink promises). The per-frame work is integer sums and maxima; logarithms are
// taken once per channel in result().
class DynamicRange : public BlockSink {
public:
    explicit DynamicRange(TrackSpan span = {});

    void frames(FrameIndex first, const unsigned char* bytes, std::size_t n) override;

    DrResult result() const;

private:
    TrackSpan span_;
    DrBlock current_;
    FrameIndex inblock_ = 0;  // frames of the current block so far
    FrameIndex seen_ = 0;
    std::vector<DrBlock> blocks_;  // the whole blocks
};

// The DR of frames 0 to end - 1 of a file, from frames taken in any order and on any number
// of threads: a processor the level pass's threads can run. The blocks lie at fixed frame
// positions, so a block that the cut between two threads' pieces splits is two partial sums
// of squares and two peaks, which add up and merge exactly: result(end) is DynamicRange's
// figure for the same frames handed on in order, to the last bit. Frames never handed in
// count as digital silence (the level pass does not hand on its silent lead-in, whose
// samples are all 0).
class DrBlocks final : public SplitProcessor {
public:
    std::size_t frames(const FrameBlock& block) override;
    std::unique_ptr<SplitProcessor> part() const override { return std::make_unique<DrBlocks>(); }
    void keep() override { kept_ = blocks_; }
    void forget() override { blocks_ = kept_; }
    void merge(const SplitProcessor& part) override;

    // The figure of frames 0 to end - 1 (the whole blocks among them).
    DrResult result(FrameIndex end) const;

private:
    std::vector<DrBlock> blocks_;  // every block touched, the partial ones too
    std::vector<DrBlock> kept_;
};

// The DR of frames 0 to samplecount - 1 of a file (those it holds), read on `threads` threads
// (0: one per core), with nothing else. Throws the file layer's errors.
DrResult filedr(const fileio::ByteSource& file, FrameCount samplecount, unsigned threads = 0);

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
