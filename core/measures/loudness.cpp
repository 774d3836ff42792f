#include "core/measures/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ondulo::measures {

namespace {

// Frames handed to libebur128 per call.
constexpr std::size_t kChunkFrames = 4096;
constexpr unsigned kChannels = 2;
constexpr unsigned long kRate = 44100;

double sampletolinear(std::int32_t s) { return std::abs(static_cast<double>(s)) / 32768.0; }

ebur128_state* newstate(int mode) {
    ebur128_state* s = ebur128_init(kChannels, kRate, mode);
    if (!s) throw std::runtime_error("libebur128 could not set up a state");
    return s;
}

}  // namespace

double lineartodb(double level) {
    return level > 0 ? 20.0 * std::log10(level) : -HUGE_VAL;
}

void Loudness::StateDeleter::operator()(ebur128_state* s) const { ebur128_destroy(&s); }

Loudness::Loudness(LoudnessOptions options, TrackSpan span)
    : options_(options), span_(span) {
    // The sample peak is taken here, as libebur128 takes it (|sample| / 32768), at less cost.
    if (options_.loudness) state_.reset(newstate(EBUR128_MODE_I | EBUR128_MODE_LRA));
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

void Loudness::addchunk(const std::int16_t* samples, std::size_t n) {
    if (state_) ebur128_add_frames_short(state_.get(), samples, n);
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
    ebur128_state* s = state_.get();
    double v = 0;
    if (s && ebur128_loudness_global(s, &v) == EBUR128_SUCCESS && std::isfinite(v)) {
        r.integrated = v;
        r.replaygain = kReplayGainReference - v;
        // The library gives 0 LU for a track of which no block passes the gate.
        if (ebur128_loudness_range(s, &v) == EBUR128_SUCCESS && std::isfinite(v)) r.range = v;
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
    std::vector<ebur128_state*> states;
    for (const Loudness* t : tracks) {
        if (t->state() != nullptr) states.push_back(t->state());
        const LoudnessResult r = t->result();
        a.replaygainpeak = std::max(a.replaygainpeak, r.replaygainpeak);
        if (r.truepeak) a.truepeak = std::max({a.truepeak.value_or(0.0), (*r.truepeak)[0], (*r.truepeak)[1]});
    }
    double v = 0;
    if (!states.empty() && ebur128_loudness_global_multiple(states.data(), states.size(), &v) == EBUR128_SUCCESS &&
        std::isfinite(v)) {
        a.integrated = v;
        a.replaygain = kReplayGainReference - v;
    }
    return a;
}

}  // namespace ondulo::measures
