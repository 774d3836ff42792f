#include "core/measures/truepeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/measures/loudness.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ONDULO_TRUEPEAK_X86 1
#endif

// This file is compiled with -ffp-contract=off: a multiply and an add fused into one
// instruction round once instead of twice, and the values would no longer be the library's.

namespace ondulo::measures::truepeak {

namespace {

// Frames oversampled together: large enough that the per-chunk work does not show, small
// enough that a chunk's buffers stay in the cache and a loud chunk does not keep a long quiet
// stretch around it from being skipped.
constexpr std::size_t kChunkFrames = 4096;

// libebur128's interp_create (1.2.6), in its precision: the sinc and the Hann window in
// double, taps whose magnitude is at most 1e-6 dropped, each tap going to phase j % 4 at
// index j / 4.
struct Layout {
    Coefficients c{};
    bool ok = false;
};

Layout computelayout() {
    // Computed at run time with the C library's sin and cos, as the library computes them (a
    // compiler folding them at build time may round differently).
    volatile unsigned taps = kTaps, factor = kFactor;
    constexpr double kAlmostZero = 0.000001;
    std::array<std::vector<std::pair<double, unsigned>>, kFactor> phase;
    for (unsigned j = 0; j < taps; ++j) {
        const double m = static_cast<double>(j) - static_cast<double>(taps - 1) / 2.0;
        double c = 1.0;
        if (std::fabs(m) > kAlmostZero)
            c = std::sin(m * M_PI / static_cast<double>(factor)) / (m * M_PI / static_cast<double>(factor));
        c *= 0.5 * (1 - std::cos(2 * M_PI * static_cast<double>(j) / static_cast<double>(taps - 1)));
        if (std::fabs(c) > kAlmostZero) phase[j % factor].emplace_back(c, j / factor);
    }
    Layout l;
    // Phase 0: the frame kLag back, times 1.0, which (float)(0.0 + x * 1.0) leaves as it is.
    l.ok = phase[0].size() == 1 && phase[0][0].first == 1.0 && phase[0][0].second == static_cast<unsigned>(kLag);
    for (std::size_t p = 1; p < kFactor; ++p) {
        l.ok = l.ok && phase[p].size() == kPhaseTaps;
        for (std::size_t t = 0; l.ok && t < kPhaseTaps; ++t) {
            l.ok = phase[p][t].second == t;
            l.c[p - 1][t] = phase[p][t].first;
        }
    }
    return l;
}

// The library: acc = 0.0; acc += (double) z[n - index_t] * coeff_t for each tap in order;
// the value is (float) acc. Adding the first product to 0.0 changes nothing but the sign of
// a zero, which the magnitude drops.
float oversampleportable(const double* x, std::size_t count, float* between, const Coefficients& c) {
    float most = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double* xi = x + i;
        float m = 0;
        for (std::size_t p = 0; p < kFactor - 1; ++p) {
            double acc = xi[0] * c[p][0];
            for (std::size_t t = 1; t < kPhaseTaps; ++t) acc += xi[-static_cast<std::ptrdiff_t>(t)] * c[p][t];
            m = std::max(m, std::fabs(static_cast<float>(acc)));
        }
        if (between) between[i] = m;
        most = std::max(most, m);
    }
    return most;
}

#ifdef ONDULO_TRUEPEAK_X86

// The same sums for consecutive outputs side by side, one output per lane, tap by tap in the
// library's order, a multiply and an add apiece. Two groups of lanes at a time, so that the
// six chains of additions (three phases each) overlap.
__attribute__((target("avx2"))) float oversampleavx2(const double* x, std::size_t count, float* between,
                                                    const Coefficients& c) {
    constexpr std::size_t kLanes = 4, kGroups = 2;
    alignas(32) double cb[kFactor - 1][kPhaseTaps][kLanes];
    for (std::size_t p = 0; p < kFactor - 1; ++p)
        for (std::size_t t = 0; t < kPhaseTaps; ++t)
            for (std::size_t l = 0; l < kLanes; ++l) cb[p][t][l] = c[p][t];
    const __m128 absmask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 most = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + kLanes * kGroups <= count; i += kLanes * kGroups) {
        __m256d acc[kGroups][kFactor - 1];
        for (std::size_t g = 0; g < kGroups; ++g) {
            const __m256d v = _mm256_loadu_pd(x + i + kLanes * g);
            for (std::size_t p = 0; p < kFactor - 1; ++p) acc[g][p] = _mm256_mul_pd(v, _mm256_load_pd(cb[p][0]));
        }
        for (std::size_t t = 1; t < kPhaseTaps; ++t)
            for (std::size_t g = 0; g < kGroups; ++g) {
                const __m256d v = _mm256_loadu_pd(x + i + kLanes * g - t);
                for (std::size_t p = 0; p < kFactor - 1; ++p)
                    acc[g][p] = _mm256_add_pd(acc[g][p], _mm256_mul_pd(v, _mm256_load_pd(cb[p][t])));
            }
        for (std::size_t g = 0; g < kGroups; ++g) {
            __m128 m = _mm_and_ps(_mm256_cvtpd_ps(acc[g][0]), absmask);
            for (std::size_t p = 1; p < kFactor - 1; ++p) m = _mm_max_ps(m, _mm_and_ps(_mm256_cvtpd_ps(acc[g][p]), absmask));
            if (between) _mm_storeu_ps(between + i + kLanes * g, m);
            most = _mm_max_ps(most, m);
        }
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, most);
    float m = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    return std::max(m, oversampleportable(x + i, count - i, between ? between + i : nullptr, c));
}

// _mm512_cvtpd_ps with every lane kept (GCC 12 warns of the undefined lanes of the plain form).
__attribute__((target("avx512f"))) inline __m256 tofloat(__m512d v) { return _mm512_maskz_cvtpd_ps(0xff, v); }

__attribute__((target("avx512f"))) float oversampleavx512(const double* x, std::size_t count, float* between,
                                                         const Coefficients& c) {
    constexpr std::size_t kLanes = 8, kGroups = 2;
    const __m256 absmask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 most = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + kLanes * kGroups <= count; i += kLanes * kGroups) {
        __m512d acc[kGroups][kFactor - 1];
        for (std::size_t g = 0; g < kGroups; ++g) {
            const __m512d v = _mm512_loadu_pd(x + i + kLanes * g);
            for (std::size_t p = 0; p < kFactor - 1; ++p) acc[g][p] = _mm512_mul_pd(v, _mm512_set1_pd(c[p][0]));
        }
        for (std::size_t t = 1; t < kPhaseTaps; ++t)
            for (std::size_t g = 0; g < kGroups; ++g) {
                const __m512d v = _mm512_loadu_pd(x + i + kLanes * g - t);
                for (std::size_t p = 0; p < kFactor - 1; ++p)
                    acc[g][p] = _mm512_add_pd(acc[g][p], _mm512_mul_pd(v, _mm512_set1_pd(c[p][t])));
            }
        for (std::size_t g = 0; g < kGroups; ++g) {
            __m256 m = _mm256_and_ps(tofloat(acc[g][0]), absmask);
            for (std::size_t p = 1; p < kFactor - 1; ++p)
                m = _mm256_max_ps(m, _mm256_and_ps(tofloat(acc[g][p]), absmask));
            if (between) _mm256_storeu_ps(between + i + kLanes * g, m);
            most = _mm256_max_ps(most, m);
        }
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, most);
    float m = 0;
    for (float v : lanes) m = std::max(m, v);
    return std::max(m, oversampleportable(x + i, count - i, between ? between + i : nullptr, c));
}

#endif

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

}  // namespace

const Coefficients& coefficients() {
    static const Layout layout = computelayout();
    if (!layout.ok) throw std::logic_error("the true-peak filter's taps are not laid out as libebur128 1.2.6 lays them out");
    return layout.c;
}

double gain() {
    static const double g = [] {
        double most = 1.0;  // phase 0
        for (const auto& phase : coefficients()) {
            double sum = 0;
            for (double c : phase) sum += std::fabs(c);
            most = std::max(most, sum);
        }
        // The sums round in double (about 1e-15 of them) and the values to float (6e-8).
        return most * (1 + 1e-6);
    }();
    return g;
}

std::vector<Path> paths() {
    std::vector<Path> p{Path::Portable};
#ifdef ONDULO_TRUEPEAK_X86
    if (__builtin_cpu_supports("avx2")) p.push_back(Path::Avx2);
    if (__builtin_cpu_supports("avx512f")) p.push_back(Path::Avx512);
#endif
    return p;
}

Path fastestpath() {
    static const Path best = paths().back();
    return best;
}

float oversample(Path path, const double* x, std::size_t count, float* between) {
    const Coefficients& c = coefficients();
    switch (path) {
#ifdef ONDULO_TRUEPEAK_X86
    case Path::Avx2: return oversampleavx2(x, count, between, c);
    case Path::Avx512: return oversampleavx512(x, count, between, c);
#endif
    default: return oversampleportable(x, count, between, c);
    }
}

Meter::Meter(double overthresholddb, bool locateovers, Path path)
    : path_(path), threshold_(std::pow(10.0, overthresholddb / 20.0)), locate_(locateovers) {
    coefficients();  // throws here if the filter is not the expected one
    for (std::size_t ch = 0; ch < 2; ++ch) {
        x_[ch].reserve(kMemory + kChunkFrames);
        x_[ch].assign(kMemory, 0.0);  // the filter starts from silence
        if (locate_) between_[ch].resize(kChunkFrames);
    }
}

void Meter::add(const std::int16_t* samples, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        const std::size_t take = std::min(kChunkFrames, n - done);
        addchunk(samples + 2 * done, take);
        done += take;
    }
}

void Meter::addchunk(const std::int16_t* samples, std::size_t n) {
    // The library's input: sample / 32768 (exact in float and in double).
    std::array<double, 2> bound{};  // the largest |sample| of the chunk and the kMemory frames before
    for (std::size_t ch = 0; ch < 2; ++ch) {
        std::vector<double>& x = x_[ch];
        x.resize(kMemory + n);
        for (std::size_t k = 0; k < kMemory; ++k) bound[ch] = std::max(bound[ch], std::fabs(x[k]));
        std::int32_t most = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t s = samples[2 * i + ch];
            x[kMemory + i] = static_cast<double>(s) / 32768.0;
            most = std::max(most, std::abs(s));
        }
        const double peak = static_cast<double>(most) / 32768.0;
        samplepeak_[ch] = std::max(samplepeak_[ch], peak);
        bound[ch] = std::max(bound[ch], peak);
    }
    bool quiet = true;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const double b = bound[ch] * gain();
        quiet = quiet && b <= std::max(static_cast<double>(highest_[ch]), samplepeak_[ch]) && (!locate_ || b <= threshold_);
    }
    // The frames whose sample and following values this chunk's values are.
    const FrameIndex from = seen_ - kLag, to = seen_ + static_cast<FrameIndex>(n) - kLag;
    if (quiet) {
        skipped_ += static_cast<FrameIndex>(n);
        if (locate_) settlequiet(from, to);
    } else {
        std::array<float, 2> m{};
        for (std::size_t ch = 0; ch < 2; ++ch) {
            m[ch] = oversample(path_, x_[ch].data() + kMemory, n, locate_ ? between_[ch].data() : nullptr);
            highest_[ch] = std::max(highest_[ch], m[ch]);
        }
        if (locate_) {
            if (std::max(m[0], m[1]) > threshold_ || std::max(bound[0], bound[1]) > threshold_)
                settleframes(n);
            else
                settlequiet(from, to);
        }
    }
    // Keep the last kMemory frames for the next chunk.
    for (std::size_t ch = 0; ch < 2; ++ch) std::memmove(x_[ch].data(), x_[ch].data() + n, kMemory * sizeof(double));
    seen_ += static_cast<FrameIndex>(n);
}

// No sample of frames `from` to `to` - 1 and no value after them passes the threshold: only
// the first may be over, by the values before it.
void Meter::settlequiet(FrameIndex from, FrameIndex to) {
    from = std::max<FrameIndex>(from, 0);
    if (to <= from) return;
    settle(from, {0, 0}, {0, 0}, threshold_, tracking_);
    if (to - 1 > from) settle(to - 1, {0, 0}, {0, 0}, threshold_, tracking_);
}

// Each frame of the chunk's values in turn, with its sample.
void Meter::settleframes(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const FrameIndex j = seen_ + static_cast<FrameIndex>(i) - kLag;
        const std::size_t at = kMemory + i - static_cast<std::size_t>(kLag);
        const std::array<double, 2> filtered{between_[0][i], between_[1][i]};
        if (j < 0) {
            // The values before the track's first frame count as lying just before it.
            for (std::size_t ch = 0; ch < 2; ++ch) tracking_.carry[ch] = std::max(tracking_.carry[ch], filtered[ch]);
            continue;
        }
        settle(j, {std::fabs(x_[0][at]), std::fabs(x_[1][at])}, filtered, threshold_, tracking_);
    }
}

std::array<double, 2> Meter::truepeak() const {
    return {std::max(static_cast<double>(highest_[0]), samplepeak_[0]),
            std::max(static_cast<double>(highest_[1]), samplepeak_[1])};
}

std::vector<OverRun> Meter::overs() const {
    if (!locate_) return {};
    // The filter gives no values after the last kLag frames (nothing follows them, as in the
    // library's own figure): they count with their samples alone.
    OverTracking t = tracking_;
    for (FrameIndex j = std::max<FrameIndex>(seen_ - kLag, 0); j < seen_; ++j) {
        const auto at = static_cast<std::size_t>(j - (seen_ - static_cast<FrameIndex>(kMemory)));
        settle(j, {std::fabs(x_[0][at]), std::fabs(x_[1][at])}, {0, 0}, threshold_, t);
    }
    std::vector<OverRun> overs = std::move(t.overs);
    if (t.open) overs.push_back(*t.open);
    return overs;
}

}  // namespace ondulo::measures::truepeak
