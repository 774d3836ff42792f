// Our BS.1770 integrated loudness, loudness range and album loudness against libebur128 called
// directly on the same frames: the same bits, on both paths of the filter and whatever the
// sizes of the pieces the frames come in.
#include <gtest/gtest.h>

#include <stdexcept>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/measures/bs1770.h"
#include "core/measures/loudness.h"
#include "tools/wavgen.h"

using namespace ondulo;
using namespace ondulo::measures;

namespace {

constexpr double kRate = 44100;

std::int16_t clamp16(double v) { return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))); }

// Interleaved left, right.
using Samples = std::vector<std::int16_t>;

Samples sine(std::size_t frames, double hz, double peakdbfs, bool bothchannels = true) {
    Samples s(2 * frames);
    const double a = 32768.0 * std::pow(10.0, peakdbfs / 20.0);
    for (std::size_t k = 0; k < frames; ++k) {
        const std::int16_t v = clamp16(a * std::sin(2 * M_PI * hz * static_cast<double>(k) / kRate));
        s[2 * k] = v;
        s[2 * k + 1] = bothchannels ? v : 0;
    }
    return s;
}

// Pink-ish noise (white noise through three one-pole low-passes, summed), its level in dB
// changing along the track: `levels` lists (frames, dB) in turn.
Samples pinkish(const std::vector<std::pair<std::size_t, double>>& levels, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    double state[2][3] = {};
    const double poles[3] = {0.997, 0.96, 0.6};
    Samples s;
    for (auto [frames, db] : levels) {
        const double gain = 4000.0 * std::pow(10.0, db / 20.0);
        for (std::size_t k = 0; k < frames; ++k)
            for (int ch = 0; ch < 2; ++ch) {
                const double w = white(random);
                double sum = 0;
                for (int p = 0; p < 3; ++p) {
                    state[ch][p] = poles[p] * state[ch][p] + (1 - poles[p]) * w;
                    sum += state[ch][p] * (p == 0 ? 8.0 : p == 1 ? 2.0 : 1.0);
                }
                s.push_back(clamp16(gain * (sum + 0.1 * w)));
            }
    }
    return s;
}

Samples concat(std::vector<Samples> parts) {
    Samples s;
    for (const Samples& p : parts) s.insert(s.end(), p.begin(), p.end());
    return s;
}

Samples silence(std::size_t frames) { return Samples(2 * frames, 0); }

Samples music(std::size_t frames, std::uint32_t seed, double loudness, int clipat = 0) {
    wavgen::MusicOptions o;
    o.frames = static_cast<FrameIndex>(frames);
    o.seed = seed;
    o.loudness = loudness;
    o.clipat = clipat;
    const auto f = wavgen::music(o);
    Samples s(2 * f.size());
    for (std::size_t k = 0; k < f.size(); ++k) {
        s[2 * k] = static_cast<std::int16_t>(f[k].left);
        s[2 * k + 1] = static_cast<std::int16_t>(f[k].right);
    }
    return s;
}

struct Case {
    std::string name;
    std::function<Samples()> make;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> c = {
        {"sine1k_minus23", [] { return sine(20 * 44100, 1000, -23.0); }},
        {"pinkish_loud_and_quiet",
         [] { return pinkish({{10 * 44100, 0.0}, {8 * 44100 + 123, -25.0}, {5 * 44100, -3.0}}, 1); }},
        {"shorter_than_400ms", [] { return pinkish({{17639, 0.0}}, 2); }},
        {"exactly_one_block", [] { return pinkish({{17640, 0.0}}, 3); }},
        {"one_shortterm_block", [] { return pinkish({{30 * 4410 + 4409, -6.0}}, 4); }},
        {"silence", [] { return silence(10 * 44100); }},
        {"under_the_absolute_gate", [] { return pinkish({{6 * 44100, -62.0}}, 5); }},
        // Loud for 2 s, then long under the relative gate: most blocks are gated out.
        {"quiet_under_the_relative_gate",
         [] { return pinkish({{2 * 44100, 0.0}, {25 * 44100, -25.0}, {1 * 44100, -40.0}}, 6); }},
        {"different_left_right",
         [] { return concat({sine(7 * 44100, 440, -10.0, false), pinkish({{9 * 44100, -12.0}}, 7)}); }},
        // Full-scale clipped music, then a long silent tail (the filter's state decays through
        // the smallest doubles).
        {"clipped_then_silent_tail", [] { return concat({music(12 * 44100 + 77, 8, 1.4, 32767), silence(30 * 44100)}); }},
        {"music_long", [] { return music(47 * 44100 + 3001, 9, 0.8); }},
    };
    return c;
}

struct Direct {
    ebur128_state* st;
    explicit Direct(const Samples& s) : st(ebur128_init(2, 44100, EBUR128_MODE_I | EBUR128_MODE_LRA)) {
        ebur128_add_frames_short(st, s.data(), s.size() / 2);
    }
    ~Direct() { ebur128_destroy(&st); }
    Direct(const Direct&) = delete;
    Direct& operator=(const Direct&) = delete;
    double integrated() const {
        double v = 0;
        EXPECT_EQ(ebur128_loudness_global(st, &v), EBUR128_SUCCESS);
        return v;
    }
    double range() const {
        double v = 0;
        EXPECT_EQ(ebur128_loudness_range(st, &v), EBUR128_SUCCESS);
        return v;
    }
};

// Fed in pieces of varied sizes (some split the 100 ms steps, some span several).
void feed(Bs1770& m, const Samples& s, std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::size_t sizes[] = {1, 3, 4095, 4409, 4410, 4411, 65536, 17641};
    const std::size_t frames = s.size() / 2;
    for (std::size_t at = 0; at < frames;) {
        const std::size_t n = std::min(sizes[random() % 8], frames - at);
        m.add(s.data() + 2 * at, n);
        at += n;
    }
}

class PathGuard {
public:
    explicit PathGuard(Bs1770::Path path) { Bs1770::usepath(path); }
    ~PathGuard() { Bs1770::usepath(Bs1770::Path::best); }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;
};

}  // namespace

TEST(Bs1770, shouldGiveLibebur128sIntegratedLoudnessRangeAndAlbumLoudnessToTheBit) {
    std::vector<Samples> tracks;
    std::vector<std::unique_ptr<Direct>> direct;
    for (const Case& c : cases()) {
        tracks.push_back(c.make());
        direct.push_back(std::make_unique<Direct>(tracks.back()));
    }
    std::vector<std::pair<Bs1770::Path, const char*>> paths = {{Bs1770::Path::portable, "portable"},
                                                                 {Bs1770::Path::sse2, "sse2"}};
    if (Bs1770::avxsupported()) paths.push_back({Bs1770::Path::avx, "avx"});
    for (auto [p, name] : paths) {
        SCOPED_TRACE(name);
        const PathGuard path(p);
        std::vector<std::unique_ptr<Bs1770>> ours;
        std::uint32_t seed = 1;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            SCOPED_TRACE(cases()[i].name);
            const Samples& s = tracks[i];
            ours.push_back(std::make_unique<Bs1770>());
            feed(*ours.back(), s, seed++);
            const double integrated = ours.back()->integrated(), expected = direct[i]->integrated();
            EXPECT_EQ(integrated, expected);
            EXPECT_EQ(ours.back()->range(), direct[i]->range());
            // The tolerance the measure promises, for a readable failure if the bits differ.
            if (std::isfinite(expected)) {
                EXPECT_NEAR(integrated, expected, 1e-6);
            }
        }
        // The album: every track's blocks together, and a few tracks.
        for (std::size_t from : {std::size_t{0}, std::size_t{5}}) {
            std::vector<ebur128_state*> states;
            std::vector<const std::vector<double>*> blocks;
            for (std::size_t i = from; i < direct.size(); ++i) {
                states.push_back(direct[i]->st);
                blocks.push_back(&ours[i]->blocks());
            }
            double album = 0;
            ASSERT_EQ(ebur128_loudness_global_multiple(states.data(), states.size(), &album), EBUR128_SUCCESS);
            EXPECT_EQ(gatedloudness(blocks), album);
        }
    }
}

TEST(Bs1770, shouldReadTheFirstReferenceCaseAndGateAsItSays) {
    // EBU Tech 3341 case 1: -23 dBFS (peak) 1 kHz sine on both channels reads -23.0 LUFS.
    Bs1770 sine23;
    const Samples s = sine(20 * 44100, 1000, -23.0);
    sine23.add(s.data(), s.size() / 2);
    EXPECT_NEAR(sine23.integrated(), -23.0, 0.05);
    // 200 steps of 100 ms: 197 blocks of 400 ms, 3 s blocks at 3, 4, ... 20 s.
    EXPECT_EQ(sine23.blocks().size(), 197u);
    EXPECT_EQ(sine23.shortterm().size(), 18u);
    EXPECT_NEAR(sine23.range(), 0.0, 1e-6);

    // Under 400 ms: no block, no figure; the range is 0 as the library gives it.
    Bs1770 shortone;
    shortone.add(s.data(), 17639);
    EXPECT_TRUE(shortone.blocks().empty());
    EXPECT_EQ(shortone.integrated(), -HUGE_VAL);
    EXPECT_EQ(shortone.range(), 0.0);

    // The blocks that pass: worked out by hand from the energies for a loud and a quiet part.
    EXPECT_EQ(gatedloudness({}), -HUGE_VAL);
    const std::vector<double> loud(10, 1.0), quiet(10, 0.05);  // the quiet ones: -13 LU, under the relative gate
    EXPECT_NEAR(gatedloudness({&loud, &quiet}), energytoloudness(1.0), 1e-12);
    const std::vector<double> near(10, 0.2);  // -7 LU: kept
    EXPECT_NEAR(gatedloudness({&loud, &near}), energytoloudness(0.6), 1e-12);
    // The range: 3 s blocks from -30 to -10 LUFS in 1 LU steps, none under the -20 LU gate;
    // the library's nearest ranks (0.1 * 20 + 0.5 -> 2, 0.95 * 20 + 0.5 -> 19) give 17 LU.
    std::vector<double> st;
    for (int lu = -30; lu <= -10; ++lu) st.push_back(std::pow(10.0, (lu + 0.691) / 10.0));
    EXPECT_NEAR(loudnessrange(st), 17.0, 1e-9);
}

// The track's figures through Loudness equal the measure's, and the album through
// albumloudness equals the library's over the same tracks; also once each track's read is over
// and its measure has given back its ring (as check does for every track of an album).
TEST(Bs1770, shouldBeWhatLoudnessAndTheAlbumGive) {
    const Samples one = pinkish({{9 * 44100, -2.0}, {4 * 44100, -20.0}}, 11), two = music(7 * 44100 + 5, 12, 0.5);
    Loudness l1, l2;
    for (auto [l, s] : {std::pair{&l1, &one}, std::pair{&l2, &two}}) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(s->data());  // little-endian 16-bit
        l->frames(0, bytes, s->size() / 2);
        ASSERT_NE(l->bs1770(), nullptr);
        EXPECT_GT(l->bs1770()->ringbytes(), 0u);
        l->endread();
        EXPECT_EQ(l->bs1770()->ringbytes(), 0u);
    }
    {
        Bs1770 released;
        released.add(one.data(), one.size() / 2);
        const double before = released.integrated();
        released.release();
        EXPECT_EQ(released.integrated(), before);
        EXPECT_THROW(released.add(one.data(), 1), std::logic_error);  // no frames after the read
    }
    Direct d1(one), d2(two);
    ASSERT_TRUE(l1.result().integrated);
    EXPECT_EQ(*l1.result().integrated, d1.integrated());
    EXPECT_EQ(*l1.result().range, d1.range());
    EXPECT_EQ(*l2.result().integrated, d2.integrated());
    ebur128_state* states[] = {d1.st, d2.st};
    double album = 0;
    ebur128_loudness_global_multiple(states, 2, &album);
    EXPECT_EQ(*albumloudness({&l1, &l2}).integrated, album);
}
