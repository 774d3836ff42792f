#include "core/measures/loudness.h"

#include <algorithm>
#include <cmath>

namespace ondulo::measures {

namespace {

// Frames handed on to the measures at a time.
constexpr std::size_t kChunkFrames = 4096;
constexpr unsigned kChannels = 2;

double sampletolinear(std::int32_t s) { return std::abs(static_cast<double>(s)) / 32768.0; }

}  // namespace

double lineartodb(double level) {
    return level > 0 ? 20.0 * std::log10(level) : -HUGE_VAL;
}

Loudness::Loudness(LoudnessOptions options, TrackSpan span)
    : options_(options), span_(span) {
    // The sample peak is taken here, as libebur128 takes it (|sample| / 32768), at less cost.
    if (options_.loudness) bs1770_ = std::make_unique<Bs1770>();
    if (options_.truepeak) truepeak_.emplace(options_.overthreshold, options_.locateovers);
}

Loudness::~Loudness() = default;

void Loudness::frames(FrameIndex first, const unsigned char* bytes, std::size_t n) {
    const TrackPiece piece = trackpiece(span_, first, bytes, n);
    for (std::size_t done = 0; done < piece.n;) {
        const std::size_t take = std::min(kChunkFrames, piece.n - done);
        buffer_.resize(take * kChannels);
        const unsigned char* p = piece.bytes + kFrameBytes * done;
        for (std::size_t i = 0; i < take * kChannels; ++i) buffer_[i] = static_cast<std::int16_t>(sampleat(p, i));
        addchunk(buffer_.data(), take);
        done += take;
    }
}

void Loudness::endread() {
    if (bs1770_) bs1770_->release();
    std::vector<std::int16_t>().swap(buffer_);
}

void Loudness::addchunk(const std::int16_t* samples, std::size_t n) {
    if (bs1770_) bs1770_->add(samples, n);
    std::array<std::int32_t, 2> most{};
    for (std::size_t i = 0; i < n; ++i)
        for (unsigned ch = 0; ch < kChannels; ++ch)
            most[ch] = std::max(most[ch], std::abs(static_cast<std::int32_t>(samples[i * kChannels + ch])));
    for (unsigned ch = 0; ch < kChannels; ++ch) samplepeak_[ch] = std::max(samplepeak_[ch], sampletolinear(most[ch]));
    if (truepeak_) truepeak_->add(samples, n);
    seen_ += static_cast<FrameIndex>(n);
}

LoudnessResult Loudness::result() const {
    LoudnessResult r;
    r.framesseen = seen_;
    if (bs1770_) {
        const double v = bs1770_->integrated();
        if (std::isfinite(v)) {
            r.integrated = v;
            r.replaygain = kReplayGainReference - v;
            // 0 LU for a track of which no 3 s block passes the gate, as in libebur128.
            r.range = bs1770_->range();
        }
    }
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        r.samplepeak[ch] = samplepeak_[ch];
        r.replaygainpeak = std::max(r.replaygainpeak, r.samplepeak[ch]);
    }
    if (!truepeak_) return r;
    r.truepeak = truepeak_->truepeak();
    r.overs = truepeak_->overs();
    return r;
}

AlbumLoudness albumloudness(const std::vector<const Loudness*>& tracks) {
    AlbumLoudness a;
    std::vector<const std::vector<double>*> blocks;
    for (const Loudness* t : tracks) {
        if (t->bs1770() != nullptr) blocks.push_back(&t->bs1770()->blocks());
        const LoudnessResult r = t->result();
        a.replaygainpeak = std::max(a.replaygainpeak, r.replaygainpeak);
        if (r.truepeak) a.truepeak = std::max({a.truepeak.value_or(0.0), (*r.truepeak)[0], (*r.truepeak)[1]});
    }
    // Every track's gated blocks together, as ebur128_loudness_global_multiple gives it.
    const double v = blocks.empty() ? -HUGE_VAL : gatedloudness(blocks);
    if (std::isfinite(v)) {
        a.integrated = v;
        a.replaygain = kReplayGainReference - v;
    }
    return a;
}

}  // namespace ondulo::measures
