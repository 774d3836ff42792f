#include "core/measures/bs1770.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondulo::measures {

namespace {

constexpr std::size_t kStep = Bs1770::kStepFrames;
constexpr std::size_t kBlockFrames = 4 * kStep;       // 400 ms
constexpr std::size_t kShortTermFrames = 30 * kStep;  // 3 s
// The library's ring buffer holds 3 s of filtered frames (the window of its short-term
// mode, which its loudness-range mode needs); a block's squares are summed in the order of
// that ring, which is the order to keep.
constexpr std::size_t kLibraryRingFrames = kShortTermFrames;
// Ours keeps the squares of 40 steps: a 3 s sum runs through the 10 steps after its block,
// whose frames must not overwrite it.
constexpr std::size_t kRingFrames = 40 * kStep;
// Terms a sum takes per frame filtered: a 400 ms sum over two steps, a 3 s sum over ten (the
// time to the next one). Each divides a step's frames, so that the stretches a sum goes
// through, which begin and end on steps, begin and end on frames.
constexpr std::size_t kBlockTerms = 2;
constexpr std::size_t kShortTermTerms = 3;
static_assert(kBlockFrames == 2 * kStep * kBlockTerms && kShortTermFrames == 10 * kStep * kShortTermTerms);
static_assert(kStep % kBlockTerms == 0 && kStep % kShortTermTerms == 0);

constexpr double kScale = 1.0 / 32768.0;  // the library divides by 32768: a power of two, the same

std::atomic<Bs1770::Path> chosen{Bs1770::Path::best};

// Two channels side by side, without SIMD.
struct PortableLanes {
    double l, r;
    static PortableLanes load(const double* p) { return {p[0], p[1]}; }
    void store(double* p) const {
        p[0] = l;
        p[1] = r;
    }
    static PortableLanes set1(double c) { return {c, c}; }
    static PortableLanes samples(const std::int16_t* s) {
        return {static_cast<double>(s[0]) * kScale, static_cast<double>(s[1]) * kScale};
    }
    friend PortableLanes operator+(PortableLanes a, PortableLanes b) { return {a.l + b.l, a.r + b.r}; }
    friend PortableLanes operator-(PortableLanes a, PortableLanes b) { return {a.l - b.l, a.r - b.r}; }
    friend PortableLanes operator*(PortableLanes a, PortableLanes b) { return {a.l * b.l, a.r * b.r}; }
};

#if defined(__SSE2__)
// The two channels in the lanes of one register: the same operations, in the same order, on
// each.
struct Sse2Lanes {
    __m128d x;
    static Sse2Lanes load(const double* p) { return {_mm_loadu_pd(p)}; }
    void store(double* p) const { _mm_storeu_pd(p, x); }
    static Sse2Lanes set1(double c) { return {_mm_set1_pd(c)}; }
    static Sse2Lanes samples(const std::int16_t* s) {
        std::int32_t pair;
        std::memcpy(&pair, s, sizeof pair);
        const __m128i v = _mm_cvtsi32_si128(pair);
        const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);  // sign-extended
        return {_mm_mul_pd(_mm_cvtepi32_pd(wide), _mm_set1_pd(kScale))};
    }
    friend Sse2Lanes operator+(Sse2Lanes a, Sse2Lanes b) { return {_mm_add_pd(a.x, b.x)}; }
    friend Sse2Lanes operator-(Sse2Lanes a, Sse2Lanes b) { return {_mm_sub_pd(a.x, b.x)}; }
    friend Sse2Lanes operator*(Sse2Lanes a, Sse2Lanes b) { return {_mm_mul_pd(a.x, b.x)}; }
};

// The library filters with flush-to-zero on (no denormal slow-down on silent tails): so do
// we, for the same bits.
class FlushToZero {
public:
    FlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | _MM_FLUSH_ZERO_ON); }
    ~FlushToZero() { _mm_setcsr(saved_); }
    FlushToZero(const FlushToZero&) = delete;
    FlushToZero& operator=(const FlushToZero&) = delete;

private:
    unsigned int saved_;
};
#else
struct FlushToZero {
    FlushToZero() {}
};
#endif

// Filters n frames into squares at w, while NB 400 ms sums take kBlockTerms squares per frame
// from their pointers and, with ST, a 3 s sum takes kShortTermTerms.
template <class L, int NB, bool ST>
inline __attribute__((always_inline)) void kernelbody(const KWeighting& k, double (*v)[2], const std::int16_t* s, std::size_t n, double* w,
            const double** pb, double (*accb)[2], const double** ps, double* accs) {
    const L a1 = L::set1(k.a[1]), a2 = L::set1(k.a[2]), a3 = L::set1(k.a[3]), a4 = L::set1(k.a[4]);
    const L b0 = L::set1(k.b[0]), b1 = L::set1(k.b[1]), b2 = L::set1(k.b[2]), b3 = L::set1(k.b[3]),
            b4 = L::set1(k.b[4]);
    L v1 = L::load(v[0]), v2 = L::load(v[1]), v3 = L::load(v[2]), v4 = L::load(v[3]);
    L ab[2] = {L::set1(0), L::set1(0)};
    const double* qb[2] = {nullptr, nullptr};
    for (int j = 0; j < NB; ++j) {
        ab[j] = L::load(accb[j]);
        qb[j] = pb[j];
    }
    L as = L::set1(0);
    const double* qs = nullptr;
    if (ST) {
        as = L::load(accs);
        qs = *ps;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Direct form II, as the library writes it: v0 = x - a1 v1 - a2 v2 - a3 v3 - a4 v4,
        // y = b0 v0 + ... + b4 v4, left to right.
        const L x = L::samples(s + 2 * i);
        L v0 = x - a1 * v1;
        v0 = v0 - a2 * v2;
        v0 = v0 - a3 * v3;
        v0 = v0 - a4 * v4;
        L y = b0 * v0 + b1 * v1;
        y = y + b2 * v2;
        y = y + b3 * v3;
        y = y + b4 * v4;
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v0;
        (y * y).store(w + 2 * i);
        for (int j = 0; j < NB; ++j) {
            static_assert(kBlockTerms == 2);
            ab[j] = ab[j] + L::load(qb[j]);
            ab[j] = ab[j] + L::load(qb[j] + 2);
            qb[j] += 2 * kBlockTerms;
        }
        if (ST) {
            static_assert(kShortTermTerms == 3);
            as = as + L::load(qs);
            as = as + L::load(qs + 2);
            as = as + L::load(qs + 4);
            qs += 2 * kShortTermTerms;
        }
    }
    v1.store(v[0]);
    v2.store(v[1]);
    v3.store(v[2]);
    v4.store(v[3]);
    for (int j = 0; j < NB; ++j) {
        ab[j].store(accb[j]);
        pb[j] = qb[j];
    }
    if (ST) {
        as.store(accs);
        *ps = qs;
    }
}

template <class L, int NB, bool ST>
void kernel(const KWeighting& k, double (*v)[2], const std::int16_t* s, std::size_t n, double* w,
            const double** pb, double (*accb)[2], const double** ps, double* accs) {
    kernelbody<L, NB, ST>(k, v, s, n, w, pb, accb, ps, accs);
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define ONDULO_BS1770_AVX 1
// The same SSE2 operations in AVX's three-operand encodings, which spare the register copies
// (a tenth faster where the processor has AVX); the arithmetic, and so the bits, are the same.
struct AvxLanes : Sse2Lanes {};
template <int NB, bool ST>
__attribute__((target("avx"))) void kernelavx(const KWeighting& k, double (*v)[2], const std::int16_t* s,
                                              std::size_t n, double* w, const double** pb, double (*accb)[2],
                                              const double** ps, double* accs) {
    kernelbody<Sse2Lanes, NB, ST>(k, v, s, n, w, pb, accb, ps, accs);
}
#endif

using Kernel = void (*)(const KWeighting&, double (*)[2], const std::int16_t*, std::size_t, double*, const double**,
                        double (*)[2], const double**, double*);

template <class L>
Kernel kernelfor(int nb, bool st) {
    static const Kernel table[3][2] = {{kernel<L, 0, false>, kernel<L, 0, true>},
                                       {kernel<L, 1, false>, kernel<L, 1, true>},
                                       {kernel<L, 2, false>, kernel<L, 2, true>}};
    return table[nb][st ? 1 : 0];
}

#if defined(ONDULO_BS1770_AVX)
template <>
Kernel kernelfor<AvxLanes>(int nb, bool st) {
    static const Kernel table[3][2] = {{kernelavx<0, false>, kernelavx<0, true>},
                                       {kernelavx<1, false>, kernelavx<1, true>},
                                       {kernelavx<2, false>, kernelavx<2, true>}};
    return table[nb][st ? 1 : 0];
}
#endif

}  // namespace

KWeighting kweighting(double rate) {
    // The shelf (about +4 dB above 1.5 kHz) and the high-pass (38 Hz), each a biquad from
    // the bilinear transform, multiplied out into one 4th-order filter.
    double f0 = 1681.974450955533;
    const double g = 3.999843853973347;
    double q = 0.7071752369554196;
    double kk = std::tan(M_PI * f0 / rate);
    const double vh = std::pow(10.0, g / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + kk / q + kk * kk;
    const double shelfb[3] = {(vh + vb * kk / q + kk * kk) / a0, 2.0 * (kk * kk - vh) / a0,
                              (vh - vb * kk / q + kk * kk) / a0};
    const double shelfa[3] = {1.0, 2.0 * (kk * kk - 1.0) / a0, (1.0 - kk / q + kk * kk) / a0};

    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    kk = std::tan(M_PI * f0 / rate);
    const double highb[3] = {1.0, -2.0, 1.0};
    const double higha[3] = {1.0, 2.0 * (kk * kk - 1.0) / (1.0 + kk / q + kk * kk),
                             (1.0 - kk / q + kk * kk) / (1.0 + kk / q + kk * kk)};

    // The products of the two polynomials, their terms added in the library's order.
    KWeighting w;
    w.b[0] = shelfb[0] * highb[0];
    w.b[1] = shelfb[0] * highb[1] + shelfb[1] * highb[0];
    w.b[2] = shelfb[0] * highb[2] + shelfb[1] * highb[1] + shelfb[2] * highb[0];
    w.b[3] = shelfb[1] * highb[2] + shelfb[2] * highb[1];
    w.b[4] = shelfb[2] * highb[2];
    w.a[0] = shelfa[0] * higha[0];
    w.a[1] = shelfa[0] * higha[1] + shelfa[1] * higha[0];
    w.a[2] = shelfa[0] * higha[2] + shelfa[1] * higha[1] + shelfa[2] * higha[0];
    w.a[3] = shelfa[1] * higha[2] + shelfa[2] * higha[1];
    w.a[4] = shelfa[2] * higha[2];
    return w;
}

double absolutegate() {
    static const double gate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
    return gate;
}

double energytoloudness(double energy) { return 10 * (std::log(energy) / std::log(10.0)) - 0.691; }

Bs1770::Bs1770() : ring_(2 * kRingFrames, 0.0) {
    // The library works its coefficients out from the rate at run time (its tan from libm);
    // so do we, rather than let the compiler fold them, which could differ in the last bit.
    volatile double rate = static_cast<double>(kRate);
    k_ = kweighting(rate);
}

void Bs1770::usepath(Path path) { chosen.store(path, std::memory_order_relaxed); }

bool Bs1770::avxsupported() {
#if defined(ONDULO_BS1770_AVX)
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
#else
    return false;
#endif
}

void Bs1770::add(const std::int16_t* samples, std::size_t frames) {
    if (ring_.empty()) throw std::logic_error("Bs1770::add after release");
    while (frames > 0) {
        const std::size_t take = std::min(frames, kStep - stepfill_);
        step(samples, take);
        samples += 2 * take;
        frames -= take;
        stepfill_ += take;
        if (stepfill_ == kStep) endstep();
    }
}

void Bs1770::step(const std::int16_t* samples, std::size_t frames) {
    const Path path = chosen.load(std::memory_order_relaxed);
    if (path == Path::portable) return filter<PortableLanes>(samples, frames);
#if defined(ONDULO_BS1770_AVX)
    if (path != Path::sse2 && avxsupported()) return filter<AvxLanes>(samples, frames);
#endif
#if defined(__SSE2__)
    return filter<Sse2Lanes>(samples, frames);
#else
    return filter<PortableLanes>(samples, frames);
#endif
}

// Frames within one step: the sums in progress advance a few terms per frame, in stretches
// that end where one of their runs of the ring ends.
template <class L>
void Bs1770::filter(const std::int16_t* samples, std::size_t frames) {
    FlushToZero ftz;
    while (frames > 0) {
        std::size_t n = frames;
        Sum* block[2] = {nullptr, nullptr};
        Sum* shortterm = nullptr;
        int nb = 0;
        for (Sum& s : sums_) {
            const std::size_t per = s.shortterm ? kShortTermTerms : kBlockTerms;
            n = std::min(n, (s.runs[s.run].terms - s.done) / per);
            if (s.shortterm)
                shortterm = &s;
            else if (nb < 2)
                block[nb++] = &s;
            else
                throw std::logic_error("Bs1770: more 400 ms sums in progress than there can be");
        }
        const double* pb[2] = {nullptr, nullptr};
        double accb[2][2] = {};
        for (int j = 0; j < nb; ++j) {
            pb[j] = ring_.data() + 2 * (block[j]->runs[block[j]->run].position + block[j]->done);
            std::memcpy(accb[j], block[j]->acc, sizeof accb[j]);
        }
        const double* ps = nullptr;
        if (shortterm) ps = ring_.data() + 2 * (shortterm->runs[shortterm->run].position + shortterm->done);
        kernelfor<L>(nb, shortterm != nullptr)(k_, v_, samples, n, ring_.data() + 2 * write_, pb, accb, &ps,
                                               shortterm ? shortterm->acc : nullptr);
        for (int j = 0; j < nb; ++j) std::memcpy(block[j]->acc, accb[j], sizeof accb[j]);
        for (Sum& s : sums_) {
            s.done += n * (s.shortterm ? kShortTermTerms : kBlockTerms);
            if (s.done == s.runs[s.run].terms) {
                ++s.run;
                s.done = 0;
            }
        }
        samples += 2 * n;
        frames -= n;
        write_ += n;
    }
#if !defined(__SSE2__)
    // Without flush-to-zero, as the library does then: no denormal state carried on.
    for (auto& vk : v_)
        for (double& x : vk)
            if (std::fabs(x) < DBL_MIN) x = 0.0;
#endif
}

void Bs1770::endstep() {
    stepfill_ = 0;
    ++steps_;
    if (write_ == kRingFrames) write_ = 0;
    // Sums end with a step; the 400 ms ones in the order they started.
    for (auto it = sums_.begin(); it != sums_.end();) {
        if (it->run == it->runcount) {
            finish(*it);
            it = sums_.erase(it);
        } else {
            ++it;
        }
    }
    if (steps_ >= 4) sums_.push_back(newsum(kBlockFrames, false));
    if (steps_ >= 30 && (steps_ - 30) % 10 == 0) sums_.push_back(newsum(kShortTermFrames, true));
}

// The library sums a block from its ring, which holds frame g at g mod kLibraryRingFrames and
// has its write position at the end of the block: the frames from the ring's start to that
// position first (the newest), then those at the ring's end (the older ones).
Bs1770::Sum Bs1770::newsum(std::size_t blockframes, bool shortterm) const {
    Sum s;
    s.shortterm = shortterm;
    s.divisor = static_cast<double>(blockframes);
    const std::size_t end = steps_ * kStep;  // track frames
    std::size_t index = end % kLibraryRingFrames;
    if (index == 0) index = kLibraryRingFrames;  // the library wraps after the block
    const std::size_t newest = std::min(index, blockframes);
    const std::size_t from[2] = {end - newest, end - blockframes}, to[2] = {end, end - newest};
    for (int r = 0; r < 2; ++r) {
        std::size_t f = from[r];
        while (f < to[r]) {
            const std::size_t position = f % kRingFrames;
            const std::size_t terms = std::min(to[r] - f, kRingFrames - position);
            s.runs[s.runcount++] = Run{position, terms};
            f += terms;
        }
    }
    return s;
}

// Sums what is left of s and keeps its energy when it passes the absolute gate.
void Bs1770::finish(Sum& s) const {
    for (; s.run < s.runcount; ++s.run, s.done = 0) {
        const Run& r = s.runs[s.run];
        for (std::size_t i = s.done; i < r.terms; ++i)
            for (int ch = 0; ch < 2; ++ch) s.acc[ch] += ring_[2 * (r.position + i) + static_cast<std::size_t>(ch)];
    }
    double energy = 0.0;
    energy += s.acc[0];
    energy += s.acc[1];
    energy /= s.divisor;
    if (energy >= absolutegate()) (s.shortterm ? shortterm_ : blocks_).push_back(energy);
}

void Bs1770::release() {
    settle();
    std::vector<double>().swap(ring_);
}

// Finishes the sums in progress: every complete step's blocks are then in blocks_ and
// shortterm_ (a partial step at the end makes none, as in the library).
void Bs1770::settle() const {
    for (Sum& s : sums_) finish(s);
    sums_.clear();
}

const std::vector<double>& Bs1770::blocks() const {
    settle();
    return blocks_;
}

const std::vector<double>& Bs1770::shortterm() const {
    settle();
    return shortterm_;
}

double Bs1770::integrated() const { return gatedloudness({&blocks()}); }

double Bs1770::range() const { return loudnessrange(shortterm()); }

double gatedloudness(const std::vector<const std::vector<double>*>& blocklists) {
    double total = 0.0;
    std::size_t count = 0;
    for (const std::vector<double>* list : blocklists)
        for (double z : *list) {
            ++count;
            total += z;
        }
    if (count == 0) return -HUGE_VAL;
    static const double relative = std::pow(10.0, -10.0 / 10.0);  // -10 LU
    double threshold = total / static_cast<double>(count);
    threshold *= relative;
    double gated = 0.0;
    std::size_t kept = 0;
    for (const std::vector<double>* list : blocklists)
        for (double z : *list)
            if (z >= threshold) {
                ++kept;
                gated += z;
            }
    if (kept == 0) return -HUGE_VAL;
    gated /= static_cast<double>(kept);
    return energytoloudness(gated);
}

double loudnessrange(std::vector<double> shortterm) {
    if (shortterm.empty()) return 0.0;
    std::sort(shortterm.begin(), shortterm.end());
    double power = 0.0;
    for (double z : shortterm) power += z;
    power /= static_cast<double>(shortterm.size());
    static const double relative = std::pow(10.0, -20.0 / 10.0);  // -20 LU
    const double threshold = relative * power;
    const auto first = std::lower_bound(shortterm.begin(), shortterm.end(), threshold);
    const auto kept = static_cast<std::size_t>(shortterm.end() - first);
    if (kept == 0) return 0.0;
    // The 10th and 95th percentiles as the library picks them: the nearest rank.
    const double high = first[static_cast<std::ptrdiff_t>(static_cast<double>(kept - 1) * 0.95 + 0.5)];
    const double low = first[static_cast<std::ptrdiff_t>(static_cast<double>(kept - 1) * 0.1 + 0.5)];
    return energytoloudness(high) - energytoloudness(low);
}

}  // namespace ondulo::measures
