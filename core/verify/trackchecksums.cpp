#include "core/verify/trackchecksums.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ONDULO_CHECKSUMS_AVX2 1
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondulo::verify {

namespace {

// Frames: the CRCs take the bytes a piece at a time. Small enough that most pieces of music
// hold no zero sample (their CRC then serves both CRCs), large enough for the CRC's speed.
constexpr std::size_t kPiece = 256;

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The same CRC-32 as zlib's crc32 (the one ripping logs print), from libdeflate.
std::uint32_t crcof(std::uint32_t crc, const unsigned char* bytes, std::size_t n) {
    return libdeflate_crc32(crc, bytes, n);
}

// Gathers the samples that are not zero into `kept` (room for all of them) and gives the bytes
// kept. Eight samples with no zero among them are copied at once, eight zeros passed over.
std::size_t keepnonzerofrom(const unsigned char* bytes, std::size_t samples, unsigned char* kept, std::size_t i,
                             std::size_t k) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= samples; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
        const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi16(x, zero));
        if (zeros == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(kept + k), x);
            k += 16;
            continue;
        }
        if (zeros == 0xffff) continue;
        for (std::size_t j = i; j < i + 8; ++j) {
            const unsigned char lo = bytes[2 * j], hi = bytes[2 * j + 1];
            kept[k] = lo;
            kept[k + 1] = hi;
            k += (lo | hi) != 0 ? 2 : 0;
        }
    }
#endif
    for (; i < samples; ++i) {
        const unsigned char lo = bytes[2 * i], hi = bytes[2 * i + 1];
        kept[k] = lo;
        kept[k + 1] = hi;
        k += (lo | hi) != 0 ? 2 : 0;
    }
    return k;
}

// Over n frames weighted k, k + 1, ...: the sum of the 64-bit products k x d and the sum of
// their low 32-bit halves, both mod 2^64.
struct WeightedSums {
    std::uint64_t products = 0;
    std::uint64_t lowhalves = 0;
};

WeightedSums weightedsumsfrom(const unsigned char* bytes, std::size_t n, FrameIndex k, std::size_t i, WeightedSums out) {
#if defined(__SSE2__)
    // Four frames a step, the weights as 32-bit lanes while they fit in them.
    if (k > 0 && static_cast<std::uint64_t>(k) + n < (std::uint64_t{1} << 32)) {
        const auto k32 = static_cast<std::uint32_t>(k + static_cast<FrameIndex>(i));
        __m128i w = _mm_setr_epi32(static_cast<int>(k32), static_cast<int>(k32 + 1), static_cast<int>(k32 + 2),
                                   static_cast<int>(k32 + 3));
        const __m128i four = _mm_set1_epi32(4);
        const __m128i low = _mm_set1_epi64x(0xffffffff);
        __m128i products = _mm_setzero_si128(), lowhalves = _mm_setzero_si128();
        for (; i + 4 <= n; i += 4) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * kFrameBytes));
            const __m128i even = _mm_mul_epu32(d, w);
            const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(d, 32), _mm_srli_epi64(w, 32));
            products = _mm_add_epi64(products, _mm_add_epi64(even, odd));
            lowhalves = _mm_add_epi64(lowhalves, _mm_add_epi64(_mm_and_si128(even, low), _mm_and_si128(odd, low)));
            w = _mm_add_epi32(w, four);
        }
        alignas(16) std::uint64_t p[2], l[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(p), products);
        _mm_store_si128(reinterpret_cast<__m128i*>(l), lowhalves);
        out.products += p[0] + p[1];
        out.lowhalves += l[0] + l[1];
    }
#endif
    for (; i < n; ++i) {
        const std::uint64_t product = static_cast<std::uint64_t>(k + static_cast<FrameIndex>(i)) * le32(bytes + i * kFrameBytes);
        out.products += product;
        out.lowhalves += static_cast<std::uint32_t>(product);
    }
    return out;
}

// Both at once: the weighted sums of n frames from weight k on, and whether any of their
// samples is zero (the one read of a piece that has no zero sample, most pieces of music).
bool sumsandzerosfrom(const unsigned char* bytes, std::size_t n, FrameIndex k, WeightedSums& out) {
    bool zero = false;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i z = _mm_setzero_si128();
    __m128i zeros = z;
    for (; i + 4 <= n; i += 4)
        zeros = _mm_or_si128(zeros, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * kFrameBytes)), z));
    zero = _mm_movemask_epi8(zeros) != 0;
#endif
    for (; i < n && !zero; ++i) {
        const unsigned char* p = bytes + i * kFrameBytes;
        zero = (p[0] | p[1]) == 0 || (p[2] | p[3]) == 0;
    }
    out = weightedsumsfrom(bytes, n, k, 0, out);
    return zero;
}

bool haszerofrom(const unsigned char* bytes, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i)
        if ((bytes[2 * i] | bytes[2 * i + 1]) == 0) return true;
    return false;
}

#if ONDULO_CHECKSUMS_AVX2
// The same loops sixteen samples (eight frames) a step, where the processor has AVX2.
__attribute__((target("avx2"))) std::size_t keepnonzeroavx2(const unsigned char* bytes, std::size_t samples,
                                                             unsigned char* kept) {
    std::size_t k = 0, i = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (; i + 16 <= samples; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * i));
        const auto zeros = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(x, zero)));
        if (zeros == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept + k), x);
            k += 32;
        } else if (zeros != 0xffffffffu) {
            k = keepnonzerofrom(bytes, i + 16, kept, i, k);
        }
    }
    return keepnonzerofrom(bytes, samples, kept, i, k);
}

__attribute__((target("avx2"))) bool sumsandzerosavx2(const unsigned char* bytes, std::size_t n, FrameIndex k,
                                                      WeightedSums& out) {
    std::size_t i = 0;
    const __m256i z = _mm256_setzero_si256();
    __m256i zeros = z;
    if (k > 0 && static_cast<std::uint64_t>(k) + n < (std::uint64_t{1} << 32)) {
        const auto k32 = static_cast<int>(static_cast<std::uint32_t>(k));
        __m256i w = _mm256_add_epi32(_mm256_set1_epi32(k32), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i eight = _mm256_set1_epi32(8);
        const __m256i low = _mm256_set1_epi64x(0xffffffff);
        __m256i products = _mm256_setzero_si256(), lowhalves = _mm256_setzero_si256();
        for (; i + 8 <= n; i += 8) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i * kFrameBytes));
            zeros = _mm256_or_si256(zeros, _mm256_cmpeq_epi16(d, z));
            const __m256i even = _mm256_mul_epu32(d, w);
            const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(d, 32), _mm256_srli_epi64(w, 32));
            products = _mm256_add_epi64(products, _mm256_add_epi64(even, odd));
            lowhalves = _mm256_add_epi64(lowhalves, _mm256_add_epi64(_mm256_and_si256(even, low), _mm256_and_si256(odd, low)));
            w = _mm256_add_epi32(w, eight);
        }
        alignas(32) std::uint64_t p[4], l[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), products);
        _mm256_store_si256(reinterpret_cast<__m256i*>(l), lowhalves);
        out.products += p[0] + p[1] + p[2] + p[3];
        out.lowhalves += l[0] + l[1] + l[2] + l[3];
    }
    const bool zero = _mm256_movemask_epi8(zeros) != 0 || haszerofrom(bytes + i * kFrameBytes, 2 * (n - i));
    out = weightedsumsfrom(bytes, n, k, i, out);
    return zero;
}

__attribute__((target("avx2"))) bool haszeroavx2(const unsigned char* bytes, std::size_t samples) {
    std::size_t i = 0;
    const __m256i z = _mm256_setzero_si256();
    __m256i zeros = z;
    for (; i + 16 <= samples; i += 16)
        zeros = _mm256_or_si256(zeros, _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * i)), z));
    return _mm256_movemask_epi8(zeros) != 0 || haszerofrom(bytes + 2 * i, samples - i);
}

// GCC 12's AVX-512 headers start some results from _mm512_undefined_epi32(), which its
// -Wmaybe-uninitialized takes for a read of an unset value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Sixteen frames a step with AVX-512 (F and BW): vpmuludq on eight 64-bit lanes, the zero
// samples as a mask.
__attribute__((target("avx512f,avx512bw"))) bool sumsandzerosavx512(const unsigned char* bytes, std::size_t n,
                                                                    FrameIndex k, WeightedSums& out) {
    std::size_t i = 0;
    __mmask32 zeros = 0;
    if (k > 0 && static_cast<std::uint64_t>(k) + n < (std::uint64_t{1} << 32)) {
        const auto k32 = static_cast<int>(static_cast<std::uint32_t>(k));
        __m512i w = _mm512_add_epi32(_mm512_set1_epi32(k32),
                                     _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        const __m512i sixteen = _mm512_set1_epi32(16);
        const __m512i low = _mm512_set1_epi64(0xffffffff);
        __m512i products = _mm512_setzero_si512(), lowhalves = _mm512_setzero_si512();
        for (; i + 16 <= n; i += 16) {
            const __m512i d = _mm512_loadu_si512(bytes + i * kFrameBytes);
            zeros |= _mm512_testn_epi16_mask(d, d);
            const __m512i even = _mm512_mul_epu32(d, w);
            const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(d, 32), _mm512_srli_epi64(w, 32));
            products = _mm512_add_epi64(products, _mm512_add_epi64(even, odd));
            lowhalves = _mm512_add_epi64(lowhalves, _mm512_add_epi64(_mm512_and_si512(even, low), _mm512_and_si512(odd, low)));
            w = _mm512_add_epi32(w, sixteen);
        }
        alignas(64) std::uint64_t p[8], l[8];
        _mm512_store_si512(p, products);
        _mm512_store_si512(l, lowhalves);
        for (int j = 0; j < 8; ++j) {
            out.products += p[j];
            out.lowhalves += l[j];
        }
    }
    const bool zero = zeros != 0 || haszerofrom(bytes + i * kFrameBytes, 2 * (n - i));
    out = weightedsumsfrom(bytes, n, k, i, out);
    return zero;
}

__attribute__((target("avx512f,avx512bw"))) bool haszeroavx512(const unsigned char* bytes, std::size_t samples) {
    std::size_t i = 0;
    __mmask32 zeros = 0;
    for (; i + 32 <= samples; i += 32) {
        const __m512i x = _mm512_loadu_si512(bytes + 2 * i);
        zeros |= _mm512_testn_epi16_mask(x, x);
    }
    return zeros != 0 || haszerofrom(bytes + 2 * i, samples - i);
}

// Without AVX-512 VBMI2 there is no compress of 16-bit lanes: sixteen samples at a time are
// widened to 32 bits, the non-zero ones compressed together (vpcompressd) and narrowed back.
// Writes up to 32 bytes past the kept samples (`kept` has that room).
__attribute__((target("avx512f,avx512bw"))) std::size_t keepnonzeroavx512(const unsigned char* bytes,
                                                                         std::size_t samples, unsigned char* kept) {
    std::size_t k = 0, i = 0;
    for (; i + 16 <= samples; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * i));
        const __m512i wide = _mm512_cvtepu16_epi32(x);
        const __mmask16 keep = _mm512_test_epi32_mask(wide, wide);
        if (keep == 0xffff) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept + k), x);
            k += 32;
        } else if (keep != 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept + k),
                                _mm512_cvtepi32_epi16(_mm512_maskz_compress_epi32(keep, wide)));
            k += 2 * static_cast<std::size_t>(__builtin_popcount(keep));
        }
    }
    return keepnonzerofrom(bytes, samples, kept, i, k);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The run-time choice of the loops: AVX2 where the processor has it, unless a test or a
// benchmark asks for another it has. Not AVX-512 by default: on the Skylake-SP these were
// measured on, its 512-bit multiplies lower the core's clock for the level counting that
// shares the read, and the checksums riding on the level counting cost more with them
// (docs/benchmarks.md, 2026-12-18).
ChecksumKernel defaultkernel() {
    const std::vector<ChecksumKernel> have = checksumkernels();
    return std::find(have.begin(), have.end(), ChecksumKernel::Avx2) != have.end() ? ChecksumKernel::Avx2
                                                                                  : ChecksumKernel::Portable;
}

std::atomic<ChecksumKernel>& kernelinuse() {
    static std::atomic<ChecksumKernel> kernel{defaultkernel()};
    return kernel;
}

std::size_t keepnonzero(const unsigned char* bytes, std::size_t samples, unsigned char* kept) {
#if ONDULO_CHECKSUMS_AVX2
    switch (kernelinuse().load(std::memory_order_relaxed)) {
    case ChecksumKernel::Avx512: return keepnonzeroavx512(bytes, samples, kept);
    case ChecksumKernel::Avx2: return keepnonzeroavx2(bytes, samples, kept);
    case ChecksumKernel::Portable: break;
    }
#endif
    return keepnonzerofrom(bytes, samples, kept, 0, 0);
}

// The weighted sums of n frames from weight k on, added to `out`; whether any sample is zero.
bool sumsandzeros(const unsigned char* bytes, std::size_t n, FrameIndex k, WeightedSums& out) {
#if ONDULO_CHECKSUMS_AVX2
    switch (kernelinuse().load(std::memory_order_relaxed)) {
    case ChecksumKernel::Avx512: return sumsandzerosavx512(bytes, n, k, out);
    case ChecksumKernel::Avx2: return sumsandzerosavx2(bytes, n, k, out);
    case ChecksumKernel::Portable: break;
    }
#endif
    return sumsandzerosfrom(bytes, n, k, out);
}

bool haszero(const unsigned char* bytes, std::size_t samples) {
#if ONDULO_CHECKSUMS_AVX2
    switch (kernelinuse().load(std::memory_order_relaxed)) {
    case ChecksumKernel::Avx512: return haszeroavx512(bytes, samples);
    case ChecksumKernel::Avx2: return haszeroavx2(bytes, samples);
    case ChecksumKernel::Portable: break;
    }
#endif
    return haszerofrom(bytes, samples);
}

// Two CRCs run over the same bytes keep the same difference, multiplied by x^(8 L) modulo the
// CRC's polynomial for every L bytes (the CRC is linear in its start value). The powers for
// each value of each byte of L are worked out once through zlib; a shift then costs one
// multiplication per byte of L that is not zero.
struct ShiftTables {
    std::uint32_t power[8][256];  // x^(8 b 256^i), zlib's representation
    ShiftTables() {
        for (unsigned i = 0; i < 8; ++i) {
            const auto one = static_cast<std::uint32_t>(crc32_combine_gen64(static_cast<z_off64_t>(std::uint64_t{1} << (8 * i))));
            power[i][0] = 0x80000000u;  // x^0
            for (unsigned b = 1; b < 256; ++b)
                power[i][b] = static_cast<std::uint32_t>(crc32_combine_op(power[i][b - 1], 0, one));
        }
    }
};

// `difference` after `bytes` more bytes through both CRCs.
std::uint32_t shifted(std::uint32_t difference, std::uint64_t bytes) {
    if (difference == 0 || bytes == 0) return difference;
    static const ShiftTables tables;
    for (unsigned i = 0; i < 8 && bytes != 0; ++i, bytes >>= 8)
        if ((bytes & 0xff) != 0)
            difference = static_cast<std::uint32_t>(crc32_combine_op(difference, 0, tables.power[i][bytes & 0xff]));
    return difference;
}

}  // namespace

std::vector<ChecksumKernel> checksumkernels() {
    std::vector<ChecksumKernel> out{ChecksumKernel::Portable};
#if ONDULO_CHECKSUMS_AVX2
    if (__builtin_cpu_supports("avx2")) out.push_back(ChecksumKernel::Avx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) out.push_back(ChecksumKernel::Avx512);
#endif
    return out;
}

ChecksumKernel checksumkernel() { return kernelinuse().load(); }

bool setchecksumkernel(ChecksumKernel kernel) {
    const auto have = checksumkernels();
    if (std::find(have.begin(), have.end(), kernel) == have.end()) return false;
    kernelinuse().store(kernel);
    return true;
}

TrackChecksums::TrackChecksums(FrameIndex start, FrameIndex count, TrackPlace place)
    : start_(start),
      count_(std::max<FrameIndex>(count, 0)),
      silenceat_(std::clamp<FrameIndex>(place.silenceat, 0, count_)),
      silence_(std::max<FrameIndex>(place.silenceframes, 0)),
      sumfrom_(place.firstondisc ? kAccurateRipSkipFrames - 1 : 0),
      sumto_(place.lastondisc ? count_ + silence_ - kAccurateRipSkipFrames : count_ + silence_),
      crc_(static_cast<std::uint32_t>(crc32_z(0, nullptr, 0))),
      kept_(kPiece * kFrameBytes + 32) {}  // room for the AVX-512 gathering's last store

void TrackChecksums::frames(FrameIndex first, const unsigned char* bytes, std::size_t n) {
    // The part of the block inside the track.
    const FrameIndex from = std::max(first, start_);
    const FrameIndex to = std::min(first + static_cast<FrameIndex>(n), start_ + count_);
    if (from >= to) return;
    const FrameIndex k0 = from - start_;
    if (k0 != next_) {
        // Frames skipped or handed on twice: the CRC can no longer be the track's.
        gap_ = true;
        if (k0 < next_) return;
    }
    add(k0, bytes + (from - first) * kFrameBytes, static_cast<std::size_t>(to - from));
    seen_ += to - from;
    next_ = to - start_;
}

void TrackChecksums::add(FrameIndex k0, const unsigned char* bytes, std::size_t n) {
    const FrameIndex k1 = k0 + static_cast<FrameIndex>(n);
    for (std::size_t done = 0; done < n;) {
        const std::size_t m = std::min(kPiece, n - done);
        const unsigned char* piece = bytes + done * kFrameBytes;
        const FrameIndex p0 = k0 + static_cast<FrameIndex>(done), p1 = p0 + static_cast<FrameIndex>(m);
        const FrameIndex cut = std::clamp(silenceat_, p0, p1);
        const FrameIndex shift = cut == p0 ? silence_ : 0;  // the whole piece's, when it is one stretch
        bool zero;
        if ((cut == p0 || cut == p1) && p0 + shift >= sumfrom_ && p1 + shift <= sumto_) {
            // The AccurateRip sums take the whole piece: one pass finds its zero samples too.
            WeightedSums w;
            zero = sumsandzeros(piece, m, p0 + shift + 1, w);
            addweighted(w.products, w.lowhalves);
        } else {
            zero = haszero(piece, 2 * m);
            addsums(k0, bytes, p0, cut, 0);
            addsums(k0, bytes, cut, p1, silence_);
        }
        addcrcs(piece, 2 * m, zero);
        done += m;
    }
    flushcrc();
    const FrameIndex cut = std::clamp(silenceat_, k0, k1);
    addoffset(k0, bytes, k0, cut, 0);
    addoffset(k0, bytes, cut, k1, silence_);
}

void TrackChecksums::addsums(FrameIndex k0, const unsigned char* bytes, FrameIndex x, FrameIndex y, FrameIndex shift) {
    // AccurateRip: disc frame j of the track (from 0) is weighted by j + 1.
    const FrameIndex a = std::max(x + shift, sumfrom_), b = std::min(y + shift, sumto_);
    if (a >= b) return;
    WeightedSums w;
    sumsandzeros(bytes + (a - shift - k0) * kFrameBytes, static_cast<std::size_t>(b - a), a + 1, w);
    addweighted(w.products, w.lowhalves);
}

void TrackChecksums::addweighted(std::uint64_t products, std::uint64_t lowhalves) {
    // v1 takes the products' low halves: the low half of their sum. v2 adds their high halves:
    // the sum less the low halves, shifted down (exact mod 2^32: the low halves' carries are
    // what the subtraction takes out).
    const auto v1 = static_cast<std::uint32_t>(products);
    v1_ += v1;
    v2_ += v1 + static_cast<std::uint32_t>((products - lowhalves) >> 32);
}

// The offset-finding checksum: the disc's sector 450 of the track alone, weighted by the place
// in the sector.
void TrackChecksums::addoffset(FrameIndex k0, const unsigned char* bytes, FrameIndex x, FrameIndex y, FrameIndex shift) {
    const FrameIndex s0 = kOffsetSector * kSectorFrames;
    const FrameIndex a = std::max(x + shift, s0), b = std::min(y + shift, s0 + kSectorFrames);
    for (FrameIndex j = a; j < b; ++j)
        offset_ += static_cast<std::uint32_t>(j - s0 + 1) * le32(bytes + (j - shift - k0) * kFrameBytes);
}

// The CRC without null samples is kept as its difference from the CRC of every byte, as it
// stood diffbytes_ bytes ago: bytes without a zero sample go through the one CRC alone, and
// runs of them (pieces that follow on in a block) in one call. A piece with zero samples goes
// through both CRCs, whole and without them.
void TrackChecksums::addcrcs(const unsigned char* p, std::size_t samples, bool zero) {
    if (!zero) {
        if (span_ == nullptr || span_ + spanbytes_ != p) {
            flushcrc();
            span_ = p;
        }
        spanbytes_ += 2 * samples;
        return;
    }
    flushcrc();
    std::uint32_t nonull = crcnonull();
    crc_ = crcof(crc_, p, 2 * samples);
    const std::size_t kept = keepnonzero(p, samples, kept_.data());
    if (kept > 0) nonull = crcof(nonull, kept_.data(), kept);
    difference_ = crc_ ^ nonull;
    diffbytes_ = 0;
}

void TrackChecksums::flushcrc() {
    if (spanbytes_ > 0) {
        crc_ = crcof(crc_, span_, spanbytes_);
        diffbytes_ += spanbytes_;
    }
    span_ = nullptr;
    spanbytes_ = 0;
}

std::uint32_t TrackChecksums::crcnonull() const { return crc_ ^ shifted(difference_, diffbytes_); }

TrackChecksumResult TrackChecksums::result() const {
    TrackChecksumResult r;
    r.crc = crc_;
    r.crcnonull = crcnonull();
    r.accuraterip1 = v1_;
    r.accuraterip2 = v2_;
    if (count_ + silence_ >= (kOffsetSector + 1) * kSectorFrames) r.offsetchecksum = offset_;
    r.framesseen = seen_;
    r.complete = !gap_ && next_ == count_;
    return r;
}

}  // namespace ondulo::verify
