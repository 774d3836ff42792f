#include "core/measures/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace ondulo::measures {

namespace {

// Frames handed to libebur128 per call: small enough that a chunk with an over is cheap to
// replay frame by frame, large enough that the per-call cost does not show.
constexpr std::size_t kChunkFrames = 4096;
// Frames replayed before a chunk so that the probe's filter holds what the track's filter
// held: more than the filter's memory (about 12 frames at 44100 Hz).
constexpr std::size_t kHistoryFrames = 64;
// The pieces of a chunk with an over that are replayed a frame per call.
constexpr std::size_t kPieceFrames = 32;
constexpr unsigned kChannels = 2;
constexpr unsigned long kRate = 44100;

double sampletolinear(std::int32_t s) { return std::abs(static_cast<double>(s)) / 32768.0; }

// Settles frame j: its sample and the filter's values between it and frame j + 1, per
// channel. A filter value over the threshold puts both frames around it in the stretch, so
// that an over between two samples that are not over is still a stretch of two frames, and a
// sustained inter-sample over is one stretch.
void settle(FrameIndex j, const std::array<double, 2>& sample, const std::array<double, 2>& filtered, double threshold,
            OverTracking& t) {
    const bool follows = t.last == j - 1;
    double highest = -1;
    bool over[2];
    for (std::size_t ch = 0; ch < 2; ++ch) {
        double v = -1;
        if (sample[ch] > threshold) v = std::max(v, sample[ch]);
        if (filtered[ch] > threshold) v = std::max(v, filtered[ch]);
        if (follows && t.carry[ch] > threshold) v = std::max(v, t.carry[ch]);
        over[ch] = v > threshold;
        highest = std::max(highest, v);
        t.carry[ch] = filtered[ch];
    }
    t.last = j;
    if (!over[0] && !over[1]) {
        if (t.open) {
            t.overs.push_back(*t.open);
            t.open.reset();
        }
        return;
    }
    if (t.open && t.open->frame + t.open->length != j) {
        t.overs.push_back(*t.open);
        t.open.reset();
    }
    const double db = lineartodb(highest);
    if (!t.open) t.open = OverRun{j, 0, false, false, db};
    ++t.open->length;
    t.open->left = t.open->left || over[0];
    t.open->right = t.open->right || over[1];
    t.open->peakdbtp = std::max(t.open->peakdbtp, db);
}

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

FrameIndex Loudness::truepeaklag() {
    // The filter is linear and symmetric: an impulse comes out largest after its delay.
    static const FrameIndex lag = [] {
        State s(newstate(EBUR128_MODE_TRUE_PEAK));
        FrameIndex best = 0;
        double highest = 0;
        for (FrameIndex k = 0; k < 64; ++k) {
            const short frame[2] = {static_cast<short>(k == 0 ? 16384 : 0), 0};
            ebur128_add_frames_short(s.get(), frame, 1);
            double v = 0;
            ebur128_prev_true_peak(s.get(), 0, &v);
            if (k > 0 && v > highest) {  // frame 0's own value is its sample
                highest = v;
                best = k;
            }
        }
        return best;
    }();
    return lag;
}

double Loudness::truepeakgain() {
    // libebur128 1.2 oversamples 4x with 49 taps of a Hann-windowed sinc. The taps are those
    // when the library's response to an impulse shows them (each call gives the largest of the
    // 4 values of a frame); otherwise the sum of those largest values, which bounds any phase's
    // sum too, stands in.
    static const double gain = [] {
        constexpr int kTaps = 49, kFactor = 4;
        double h[kTaps];
        for (int j = 0; j < kTaps; ++j) {
            const double m = (j - (kTaps - 1) / 2.0) * M_PI / kFactor;
            h[j] = (std::fabs(m) < 1e-12 ? 1.0 : std::sin(m) / m) * 0.5 * (1 - std::cos(2 * M_PI * j / (kTaps - 1)));
        }
        State s(newstate(EBUR128_MODE_TRUE_PEAK));
        constexpr double kImpulse = 0.5;
        double callsum = 0;
        bool same = true;
        for (int k = 0; k < 64; ++k) {
            const short frame[2] = {static_cast<short>(k == 0 ? 16384 : 0), 0};
            ebur128_add_frames_short(s.get(), frame, 1);
            double v = 0;
            ebur128_prev_true_peak(s.get(), 0, &v);
            v /= kImpulse;
            callsum += v;
            if (k == 0) continue;  // frame 0's value is its sample
            double expected = 0;
            for (int p = 0; p < kFactor; ++p)
                if (kFactor * k + p < kTaps) expected = std::max(expected, std::fabs(h[kFactor * k + p]));
            same = same && std::fabs(v - expected) < 1e-5;
        }
        if (!same) return callsum;
        double most = 0;
        for (int p = 0; p < kFactor; ++p) {
            double sum = 0;
            for (int j = p; j < kTaps; j += kFactor) sum += std::fabs(h[j]);
            most = std::max(most, sum);
        }
        return most * 1.001;  // the library sums in single precision
    }();
    return gain;
}

Loudness::Loudness(LoudnessOptions options, TrackSpan span)
    : options_(options), span_(span), threshold_(std::pow(10.0, options.overthreshold / 20.0)) {
    // The sample peak is taken here, as libebur128 takes it (|sample| / 32768), at less cost.
    if (options_.loudness) bs1770_ = std::make_unique<Bs1770>();
    if (options_.truepeak) {
        truepeak_.reset(newstate(EBUR128_MODE_TRUE_PEAK));
        probe_.reset(newstate(EBUR128_MODE_TRUE_PEAK));
        lag_ = truepeaklag();
        history_.assign(kHistoryFrames * kChannels, 0);  // the filter starts from silence
    }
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

std::int32_t Loudness::historysample(FrameIndex frame, std::size_t ch, const std::int16_t* samples) const {
    // `samples` starts at frame seen_; history_ holds the kHistoryFrames frames before it.
    if (frame >= seen_) return samples[static_cast<std::size_t>(frame - seen_) * kChannels + ch];
    const auto h = static_cast<std::size_t>(frame - (seen_ - static_cast<FrameIndex>(kHistoryFrames)));
    return history_[h * kChannels + ch];
}

std::array<double, 2> Loudness::truepeakcall(const std::int16_t* samples, std::size_t n) {
    std::array<double, 2> v{};
    ebur128_add_frames_short(truepeak_.get(), samples, n);
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        ebur128_prev_true_peak(truepeak_.get(), ch, &v[ch]);
        highest_[ch] = std::max(highest_[ch], v[ch]);
    }
    return v;
}

// The true peak is libebur128's, but a chunk whose samples are too small for any oversampled
// value to pass both the maximum so far and the threshold (by the filter's gain bound) is not
// oversampled: it can change neither the maximum nor the overs. Only the values across its
// first frames, which the frames before it take part in, are: the chunk's first frames go to
// the filter after what it holds. Before a chunk is oversampled after a skipped one, the
// filter is given the frames before it, whose values are left out (the filter still held
// older frames while they came).
void Loudness::addchunk(const std::int16_t* samples, std::size_t n) {
    if (bs1770_) bs1770_->add(samples, n);
    std::array<std::int32_t, 2> most{};
    for (std::size_t i = 0; i < n; ++i)
        for (unsigned ch = 0; ch < kChannels; ++ch)
            most[ch] = std::max(most[ch], std::abs(static_cast<std::int32_t>(samples[i * kChannels + ch])));
    for (unsigned ch = 0; ch < kChannels; ++ch) samplepeak_[ch] = std::max(samplepeak_[ch], sampletolinear(most[ch]));
    if (!options_.truepeak) {
        seen_ += static_cast<FrameIndex>(n);
        return;
    }
    const bool locate = options_.locateovers;
    bool quiet = true;
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        const double bound = sampletolinear(most[ch]) * truepeakgain();
        quiet = quiet && bound <= std::max(highest_[ch], samplepeak_[ch]) && (!locate || bound <= threshold_);
    }
    const std::size_t border = std::min<std::size_t>(n, static_cast<std::size_t>(2 * lag_ + 20));
    std::array<double, 2> value{};
    bool fed = false;
    std::size_t oversampled = 0;  // frames of the chunk
    if (quiet && continuous_) {
        value = truepeakcall(samples, border);
        oversampled = border;
        if (locate && std::max(value[0], value[1]) > threshold_) {
            // An over across the border: the chunk is oversampled whole after all.
            const std::array<double, 2> rest = truepeakcall(samples + border * kChannels, n - border);
            value = {std::max(value[0], rest[0]), std::max(value[1], rest[1])};
            oversampled = n;
            fed = true;
        } else {
            continuous_ = border == n;
        }
    } else if (!quiet) {
        if (!continuous_) {
            // The frames before the chunk, from the kept history and the chunk's start.
            replay_.assign(history_.begin(), history_.end());
            ebur128_add_frames_short(truepeak_.get(), replay_.data(), kHistoryFrames);
            continuous_ = true;
        }
        value = truepeakcall(samples, n);
        oversampled = n;
        fed = true;
    }
    skipped_ += static_cast<FrameIndex>(n - oversampled);
    if (locate) {
        if (fed && std::max(value[0], value[1]) > threshold_)
            narrow(samples, 0, n);
        else
            settlequiet(samples, 0, n);
        attributed_ = seen_ + static_cast<FrameIndex>(n) - lag_;
    }
    // Keep the last kHistoryFrames frames for the next chunk.
    const std::size_t keep = std::min(n, kHistoryFrames);
    std::memmove(history_.data(), history_.data() + keep * kChannels, (kHistoryFrames - keep) * kChannels * sizeof(std::int16_t));
    std::memcpy(history_.data() + (kHistoryFrames - keep) * kChannels, samples + (n - keep) * kChannels,
                keep * kChannels * sizeof(std::int16_t));
    seen_ += static_cast<FrameIndex>(n);
}

// Frames p to q - 1 of the chunk gave no value over the threshold: no filter value between
// frames p - lag and q - lag passes, and no sample from p on. The frames the filter lags by
// may still be over by their own samples, which came before p.
void Loudness::settlequiet(const std::int16_t* samples, std::size_t p, std::size_t q) {
    const FrameIndex from = seen_ + static_cast<FrameIndex>(p), to = seen_ + static_cast<FrameIndex>(q) - lag_;
    for (FrameIndex j = std::max<FrameIndex>(from - lag_, 0); j < std::min(from, to); ++j)
        settle(j, {sampletolinear(historysample(j, 0, samples)), sampletolinear(historysample(j, 1, samples))}, {0, 0},
               threshold_, tracking_);
    // Frame `from` may still be over by the filter's values before it; none after it is.
    if (to > from) settle(from, {0, 0}, {0, 0}, threshold_, tracking_);
    if (to > from + 1) settle(to - 1, {0, 0}, {0, 0}, threshold_, tracking_);
}

// Gives the probe the kHistoryFrames frames before frame p of the chunk, so that its filter
// holds what the track's filter held there.
void Loudness::replayhistory(const std::int16_t* samples, std::size_t p) {
    const std::size_t fromhistory = kHistoryFrames - std::min(p, kHistoryFrames);
    replay_.assign(history_.end() - static_cast<std::ptrdiff_t>(fromhistory * kChannels), history_.end());
    replay_.insert(replay_.end(), samples + (p - (kHistoryFrames - fromhistory)) * kChannels, samples + p * kChannels);
    ebur128_add_frames_short(probe_.get(), replay_.data(), kHistoryFrames);
}

// Frames p to q - 1 of the chunk gave a value over the threshold. Each half is replayed after
// the frames before it: a half without such a value is settled as quiet, one with is halved
// again, down to pieces of kPieceFrames, which are replayed a frame per call (a call costs
// about as much as a few hundred frames in one call).
void Loudness::narrow(const std::int16_t* samples, std::size_t p, std::size_t q) {
    if (q - p <= kPieceFrames) {
        replayframes(samples, p, q);
        return;
    }
    const std::size_t mid = p + (q - p) / 2;
    for (auto [from, to] : {std::pair{p, mid}, std::pair{mid, q}}) {
        if (to - from <= kPieceFrames) {
            replayframes(samples, from, to);
            continue;
        }
        replayhistory(samples, from);
        ebur128_add_frames_short(probe_.get(), samples + from * kChannels, to - from);
        double l = 0, r = 0;
        ebur128_prev_true_peak(probe_.get(), 0, &l);
        ebur128_prev_true_peak(probe_.get(), 1, &r);
        if (std::max(l, r) > threshold_)
            narrow(samples, from, to);
        else
            settlequiet(samples, from, to);
    }
}

// Replays frames p to q - 1 of the chunk one per call. libebur128 gives, per call, the larger
// of the added frame's sample and the filter's values for the frame `lag_` before it; where
// the sample is the larger, the filter's values are not known beyond being no larger, and
// count as 0 (with a threshold of 0 dBTP or more no sample can be over, so this never hides
// an over there).
void Loudness::replayframes(const std::int16_t* samples, std::size_t p, std::size_t q) {
    ebur128_state* probe = probe_.get();
    replayhistory(samples, p);
    for (std::size_t i = p; i < q; ++i) {
        ebur128_add_frames_short(probe, samples + i * kChannels, 1);
        const FrameIndex j = seen_ + static_cast<FrameIndex>(i) - lag_;
        std::array<double, 2> sample{}, filteredvalue{};
        for (unsigned ch = 0; ch < kChannels; ++ch) {
            double v = 0, s = 0;
            ebur128_prev_true_peak(probe, ch, &v);
            ebur128_prev_sample_peak(probe, ch, &s);
            const double filtered = v > s ? v : 0.0;
            if (j < 0) {
                // Before the track's first frame: they count as lying just before it.
                tracking_.carry[ch] = std::max(tracking_.carry[ch], filtered);
                continue;
            }
            sample[ch] = sampletolinear(historysample(j, ch, samples));
            filteredvalue[ch] = filtered;
        }
        if (j >= 0) settle(j, sample, filteredvalue, threshold_, tracking_);
    }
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
    if (!options_.truepeak) return r;
    // As libebur128 gives it: the largest oversampled value or sample.
    std::array<double, 2> tp{};
    for (unsigned ch = 0; ch < kChannels; ++ch) tp[ch] = std::max(highest_[ch], r.samplepeak[ch]);
    r.truepeak = tp;
    if (!options_.locateovers) return r;
    // The filter never gives values for the last lag_ frames (nothing follows them): they
    // count with their samples alone, as in the library's own figure.
    OverTracking t = tracking_;
    for (FrameIndex j = std::max<FrameIndex>(attributed_, 0); j < seen_; ++j) {
        const auto h = static_cast<std::size_t>(j - (seen_ - static_cast<FrameIndex>(kHistoryFrames)));
        settle(j, {sampletolinear(history_[h * kChannels]), sampletolinear(history_[h * kChannels + 1])}, {0, 0},
               threshold_, t);
    }
    r.overs = std::move(t.overs);
    if (t.open) r.overs.push_back(*t.open);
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
