#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "core/measures/dynamicrange.h"
#include "core/measures/loudness.h"
#include "core/scans/levelhistogram.h"
#include "core/track.h"
#include "tools/wavgen.h"

using namespace ondulo;
using namespace ondulo::measures;

namespace {

using Frames = std::vector<TStereoFrame>;
constexpr FrameIndex kBlock = kDrBlockFrames;

// Hands the frames on in blocks of varied sizes, as a scan would (some split the measures'
// blocks and chunks), with the file frame of the first at `offset`.
void feed(BlockSink& sink, const Frames& f, FrameIndex offset = 0, std::uint32_t seed = 7) {
    const std::vector<unsigned char> bytes = wavgen::framebytes(f);
    std::mt19937 random(seed);
    const std::size_t sizes[] = {1, 3, 4095, 4097, 65536, 262144, 100000};
    for (std::size_t at = 0; at < f.size();) {
        const std::size_t n = std::min(sizes[random() % 7], f.size() - at);
        sink.frames(offset + static_cast<FrameIndex>(at), bytes.data() + 4 * at, n);
        at += n;
    }
}

// A sine at a quarter of the sample rate: its samples are 0, a, 0, -a, so a block's mean
// square is exactly a^2 / 2 and its peak exactly a.
void quartersine(Frames& f, FrameIndex from, FrameIndex count, int a) {
    for (FrameIndex k = from; k < from + count; ++k) {
        const int s = k % 4 == 1 ? a : k % 4 == 3 ? -a : 0;
        f[static_cast<std::size_t>(k)] = {static_cast<SampleValue>(s), static_cast<SampleValue>(s)};
    }
}

double db(double x) { return 20.0 * std::log10(x); }

struct DrCase {
    const char* name;
    std::function<Frames()> make;
    std::optional<double> left, right;  // expected per channel
    DrMissing missing;                  // expected for the track when neither has a figure
};

// A square wave of amplitude a: RMS (x sqrt 2) is a sqrt 2, so DR = 20 log10(1 / sqrt 2).
Frames square(FrameIndex frames, int a) {
    Frames f(static_cast<std::size_t>(frames));
    for (FrameIndex k = 0; k < frames; ++k) {
        const auto s = static_cast<SampleValue>((k / 50) % 2 ? a : -a);
        f[static_cast<std::size_t>(k)] = {s, s};
    }
    return f;
}

}  // namespace

TEST(DynamicRange, shouldGiveTheHandWorkedFiguresOfPlainSignals) {
    const std::vector<DrCase> cases = {
        {"full-scale sine reads 0 dB",
         [] { Frames f(10 * kBlock); quartersine(f, 0, 10 * kBlock, 32767); return f; }, 0.0, 0.0, DrMissing::None},
        {"square wave: RMS above its peak", [] { return square(10 * kBlock, 20000); }, db(1 / std::sqrt(2.0)),
         db(1 / std::sqrt(2.0)), DrMissing::None},
        // 10 blocks: the loudest 2 are taken, 16384 and 8192; the second-largest peak is 8192.
        {"one louder block among ten",
         [] { Frames f(10 * kBlock); quartersine(f, 0, 10 * kBlock, 8192); quartersine(f, 3 * kBlock, kBlock, 16384); return f; },
         db(8192 / (8192 * std::sqrt(2.5))), db(8192 / (8192 * std::sqrt(2.5))), DrMissing::None},
        // 4 blocks: 20 % is less than one block, so the loudest one alone.
        {"one louder block among four: at least one block is taken",
         [] { Frames f(4 * kBlock); quartersine(f, 0, 4 * kBlock, 8192); quartersine(f, kBlock, kBlock, 16384); return f; },
         db(0.5), db(0.5), DrMissing::None},
        // The partial block at the end (here 2 s, much louder) is left out.
        {"a partial last block is left out",
         [] { Frames f(10 * kBlock + 88200); quartersine(f, 0, 10 * kBlock, 8192); quartersine(f, 10 * kBlock, 88200, 30000); return f; },
         0.0, 0.0, DrMissing::None},
        {"a silent channel leaves the track the other's",
         [] { Frames f(10 * kBlock); quartersine(f, 0, 10 * kBlock, 8192); for (auto& x : f) x.right = 0; return f; },
         0.0, std::nullopt, DrMissing::None},
        {"silence", [] { return Frames(10 * kBlock); }, std::nullopt, std::nullopt, DrMissing::Silent},
        {"a 4-second track", [] { Frames f(176400); quartersine(f, 0, 176400, 8192); return f; }, std::nullopt,
         std::nullopt, DrMissing::TooShort},
        {"sound in one block only",
         [] { Frames f(10 * kBlock); quartersine(f, 5 * kBlock, kBlock, 8192); return f; }, std::nullopt, std::nullopt,
         DrMissing::SoundInOneBlock},
    };
    for (const DrCase& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicRange dr;
        feed(dr, c.make());
        const DrResult r = dr.result();
        ASSERT_EQ(r.channels[0].dr.has_value(), c.left.has_value());
        ASSERT_EQ(r.channels[1].dr.has_value(), c.right.has_value());
        if (c.left) {
            EXPECT_NEAR(*r.channels[0].dr, *c.left, 1e-9);
        }
        if (c.right) {
            EXPECT_NEAR(*r.channels[1].dr, *c.right, 1e-9);
        }
        if (c.left || c.right) {
            ASSERT_TRUE(r.dr);
            EXPECT_TRUE(std::isfinite(*r.dr));
            const double expected = c.left && c.right ? (*c.left + *c.right) / 2 : c.left ? *c.left : *c.right;
            EXPECT_NEAR(*r.dr, expected, 1e-9);
        } else {
            EXPECT_FALSE(r.dr);
            EXPECT_EQ(r.missing, c.missing);
        }
    }
}

namespace {

// Per channel, straight from the description with doubles: whole 3-second blocks from the
// first frame, RMS = sqrt(2 mean(x^2)), DR = 20 log10(second peak / quadratic mean of the
// loudest max(1, blocks / 5) RMS values).
double oracledr(const Frames& f, int ch) {
    std::vector<double> rms, peak;
    for (std::size_t b = 0; (b + 1) * kBlock <= f.size(); ++b) {
        double sum = 0, p = 0;
        for (std::size_t k = b * kBlock; k < (b + 1) * kBlock; ++k) {
            const double x = ch == 0 ? f[k].left : f[k].right;
            sum += x * x;
            p = std::max(p, std::abs(x));
        }
        rms.push_back(std::sqrt(2 * sum / kBlock));
        peak.push_back(p);
    }
    std::sort(rms.rbegin(), rms.rend());
    std::sort(peak.rbegin(), peak.rend());
    const std::size_t top = std::max<std::size_t>(1, rms.size() / 5);
    double sq = 0;
    for (std::size_t i = 0; i < top; ++i) sq += rms[i] * rms[i];
    return 20 * std::log10(peak[1] / std::sqrt(sq / static_cast<double>(top)));
}

}  // namespace

TEST(DynamicRange, shouldMatchAPlainLoopOnMusicAndMeasureOnlyItsTrack) {
    wavgen::MusicOptions o;
    o.frames = 40 * 44100 + 1234;
    o.seed = 3;
    const Frames music = wavgen::music(o);
    const double left = oracledr(music, 0), right = oracledr(music, 1);

    DynamicRange alone;
    feed(alone, music);
    const DrResult r = alone.result();
    ASSERT_TRUE(r.dr);
    EXPECT_NEAR(*r.channels[0].dr, left, 1e-9);
    EXPECT_NEAR(*r.channels[1].dr, right, 1e-9);
    EXPECT_NEAR(*r.dr, (left + right) / 2, 1e-9);
    EXPECT_EQ(r.blocks, 13u);
    EXPECT_EQ(r.framesseen, o.frames);

    // The same music as the second track of an image, between two other pieces.
    Frames image(100000);
    quartersine(image, 0, 100000, 30000);
    image.insert(image.end(), music.begin(), music.end());
    image.resize(image.size() + 50000, TStereoFrame{-32768, 32767});
    DynamicRange track(TrackSpan{100000, static_cast<FrameIndex>(music.size())});
    feed(track, image, 0, 11);
    const DrResult t = track.result();
    ASSERT_TRUE(t.dr);
    EXPECT_DOUBLE_EQ(*t.dr, *r.dr);
    EXPECT_EQ(t.framesseen, o.frames);
}

namespace {

// Every figure of two results, bit for bit.
void expectsamedr(const DrResult& got, const DrResult& expected, const std::string& what) {
    EXPECT_EQ(got.dr, expected.dr) << what;
    EXPECT_EQ(got.missing, expected.missing) << what;
    EXPECT_EQ(got.blocks, expected.blocks) << what;
    EXPECT_EQ(got.framesseen, expected.framesseen) << what;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(got.channels[ch].dr, expected.channels[ch].dr) << what << ", channel " << ch;
        EXPECT_EQ(got.channels[ch].secondpeak, expected.channels[ch].secondpeak) << what << ", channel " << ch;
        EXPECT_EQ(got.channels[ch].toprms, expected.channels[ch].toprms) << what << ", channel " << ch;
        EXPECT_EQ(got.channels[ch].topblocks, expected.channels[ch].topblocks) << what << ", channel " << ch;
    }
}

DrResult inorder(const Frames& frames) {
    DynamicRange dr;
    feed(dr, frames);
    return dr.result();
}

}  // namespace

// The DR of frames cut into pieces (cuts inside blocks, on a block edge, a piece inside one
// block), each taken by a part of its own and merged in any order, is the DR of the frames
// taken in order, to the last bit; frames never handed in count as silence.
TEST(DynamicRange, shouldGiveTheSameFigureFromPiecesMergedInAnyOrder) {
    wavgen::MusicOptions o;
    o.frames = 9 * kBlock + 777;
    o.seed = 8;
    o.loudness = 0.9;
    Frames music = wavgen::music(o);
    const auto bytes = wavgen::framebytes(music);
    const std::vector<FrameIndex> cuts{0, 1000, kBlock - 1, kBlock, 2 * kBlock + 5, 2 * kBlock + 6, 5 * kBlock + 66150,
                                       o.frames};
    const DrResult expected = inorder(music);
    for (const bool reversed : {false, true}) {
        DrBlocks whole;
        std::vector<std::unique_ptr<SplitProcessor>> parts;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            parts.push_back(whole.part());
            const auto n = static_cast<std::size_t>(cuts[i + 1] - cuts[i]);
            parts.back()->frames({cuts[i], bytes.data() + kFrameBytes * cuts[i], n, n});
        }
        if (reversed) std::reverse(parts.begin(), parts.end());
        for (const auto& p : parts) whole.merge(*p);
        expectsamedr(whole.result(o.frames), expected, reversed ? "merged backwards" : "merged in order");
    }
    // The first 2.5 blocks silent and not handed in.
    const FrameIndex silent = 2 * kBlock + kBlock / 2;
    std::fill(music.begin(), music.begin() + silent, TStereoFrame{0, 0});
    DrBlocks fromsound;
    const auto n = static_cast<std::size_t>(o.frames - silent);
    fromsound.frames({silent, bytes.data() + kFrameBytes * silent, n, n});
    expectsamedr(fromsound.result(o.frames), inorder(music), "silence not handed in");
}

// The level pass's threads give the DR that check's ordered rider gives, whatever thread's
// piece a block is cut by: a silent lead-in longer than two blocks (never handed on), music
// whose length is no whole number of blocks, on 1 to 5 threads, watched (a cut at every
// hundredth of the file) or not.
TEST(DynamicRange, shouldGiveOnTheThreadedLevelPassWhatTheOrderedRiderGives) {
    wavgen::MusicOptions o;
    o.frames = 1500000;
    o.seed = 12;
    o.loudness = 1.2;
    o.clipat = 31000;
    Frames frames = wavgen::music(o);
    std::fill(frames.begin(), frames.begin() + 300000, TStereoFrame{0, 0});
    const auto bytes = wavgen::cdwavbytes(frames);
    const auto file = fileio::ByteSource::inmemory(bytes.data(), bytes.size(), "music.wav");
    const DrResult expected = inorder(frames);
    ASSERT_TRUE(expected.dr);
    class Watch : public ScanObserver {
    public:
        bool progresspoint(FrameIndex) override { return false; }
    } watch;
    for (const unsigned threads : {1u, 2u, 3u, 5u})
        for (ScanObserver* observer : {static_cast<ScanObserver*>(nullptr), static_cast<ScanObserver*>(&watch)}) {
            auto left = std::make_unique<LevelCounts>(), right = std::make_unique<LevelCounts>();
            DrBlocks blocks;
            const PassResult pass = accumulatelevels(file, o.frames, *left, *right, observer, threads, &blocks);
            EXPECT_EQ(pass.firstcounted, 300000);
            expectsamedr(blocks.result(pass.firstcounted + pass.framescounted), expected,
                         "threads " + std::to_string(threads) + (observer ? ", watched" : ""));
        }
    // The track keeps the figure of its analysis when asked for it there, and otherwise
    // measures it on request; either way the same figure.
    Track withpass(file);
    EXPECT_FALSE(withpass.dr());
    withpass.analyse(nullptr, 2, true);
    ASSERT_TRUE(withpass.dr());
    expectsamedr(*withpass.dr(), expected, "the track's, with the pass");
    Track onrequest(file);
    onrequest.analyse(nullptr, 2);
    EXPECT_FALSE(onrequest.dr());
    expectsamedr(onrequest.measuredr(3), expected, "the track's, on request");
    expectsamedr(measures::filedr(file, o.frames + 5000, 2), expected, "the file's, past its frames");
}

TEST(DynamicRange, shouldRoundForDisplayAndAverageTheAlbumOverTracksWithAFigure) {
    EXPECT_EQ(drtext(8.49), "DR8");
    EXPECT_EQ(drtext(8.5), "DR9");
    EXPECT_EQ(drtext(std::nullopt), "DR-");

    DrResult a, b, none;
    a.dr = 8.0;
    b.dr = 11.0;
    none.missing = DrMissing::TooShort;
    const AlbumDr album = albumdr({a, none, b});
    ASSERT_TRUE(album.dr);
    EXPECT_DOUBLE_EQ(*album.dr, 9.5);
    EXPECT_EQ(album.trackscounted, 2u);
    // Each track's figure is taken as shown, rounded: 8, 8 and 11, not 8.4, 8.4 and 10.5.
    DrResult c, d, e;
    c.dr = 8.4;
    d.dr = 8.4;
    e.dr = 10.5;
    const AlbumDr shown = albumdr({c, d, e});
    ASSERT_TRUE(shown.dr);
    EXPECT_DOUBLE_EQ(*shown.dr, 9.0);
    EXPECT_EQ(drtext(shown.dr), "DR9");
    EXPECT_EQ(albumdr({none}).missing, DrMissing::NoTracks);
    EXPECT_FALSE(albumdr({}).dr);
}

namespace {

Frames sine1k(FrameIndex frames, double peakdbfs) {
    Frames f(static_cast<std::size_t>(frames));
    const double a = 32768.0 * std::pow(10.0, peakdbfs / 20.0);
    for (FrameIndex k = 0; k < frames; ++k) {
        const auto s = static_cast<SampleValue>(std::lround(a * std::sin(2 * M_PI * 1000.0 * static_cast<double>(k) / 44100.0)));
        f[static_cast<std::size_t>(k)] = {s, s};
    }
    return f;
}

struct Direct {
    ebur128_state* st;
    explicit Direct(const Frames& f, int mode) : st(ebur128_init(2, 44100, mode)) {
        ebur128_add_frames_short(st, reinterpret_cast<const short*>(f.data()), f.size());
    }
    ~Direct() { ebur128_destroy(&st); }
};

}  // namespace

// EBU Tech 3341, test 1: a stereo 1 kHz sine at -23 dBFS on each channel, where dBFS is the
// sine's peak (a full-scale sine is 0 dBFS), reads -23.0 LUFS within 0.1. By BS.1770: each
// channel's mean square is a^2 / 2, the two channels add to a^2, and the K filter's +0.69 dB
// at 1 kHz cancels the formula's -0.691, so the loudness is 20 log10(a).
TEST(Loudness, shouldReadTheStandardsFirstCaseAndItsReplayGain) {
    Loudness loudness;
    feed(loudness, sine1k(20 * 44100, -23.0));
    const LoudnessResult r = loudness.result();
    ASSERT_TRUE(r.integrated);
    EXPECT_NEAR(*r.integrated, -23.0, 0.1);
    ASSERT_TRUE(r.replaygain);
    EXPECT_NEAR(*r.replaygain, 5.0, 0.1);
    EXPECT_NEAR(db(r.samplepeak[0]), -23.0, 0.01);
    EXPECT_NEAR(db(r.replaygainpeak), -23.0, 0.01);
    EXPECT_FALSE(r.truepeak);
}

TEST(Loudness, shouldEqualLibebur128CalledDirectlyForTracksAndTheAlbum) {
    wavgen::MusicOptions o;
    o.frames = 30 * 44100 + 17;
    o.seed = 5;
    o.loudness = 0.99;
    const Frames one = wavgen::music(o);
    o.seed = 6;
    o.frames = 12 * 44100;
    o.loudness = 0.3;
    const Frames two = wavgen::music(o);

    const int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;
    Direct d1(one, mode), d2(two, mode);
    // Both tracks fed from one image, each measure taking its own.
    Frames image = one;
    image.insert(image.end(), two.begin(), two.end());
    Loudness l1({true, 0.0}, TrackSpan{0, static_cast<FrameIndex>(one.size())});
    Loudness l2({true, 0.0}, TrackSpan{static_cast<FrameIndex>(one.size()), static_cast<FrameIndex>(two.size())});
    feed(l1, image);
    feed(l2, image, 0, 9);

    for (auto [l, d] : {std::pair{&l1, &d1}, std::pair{&l2, &d2}}) {
        const LoudnessResult r = l->result();
        double v;
        ebur128_loudness_global(d->st, &v);
        ASSERT_TRUE(r.integrated);
        EXPECT_EQ(*r.integrated, v);
        ebur128_loudness_range(d->st, &v);
        ASSERT_TRUE(r.range);
        EXPECT_EQ(*r.range, v);
        ASSERT_TRUE(r.truepeak);
        for (unsigned ch = 0; ch < 2; ++ch) {
            ebur128_sample_peak(d->st, ch, &v);
            EXPECT_EQ(r.samplepeak[ch], v);
            ebur128_true_peak(d->st, ch, &v);
            EXPECT_EQ((*r.truepeak)[ch], v);
        }
    }
    ebur128_state* states[] = {d1.st, d2.st};
    double album;
    ebur128_loudness_global_multiple(states, 2, &album);
    const AlbumLoudness a = albumloudness({&l1, &l2});
    ASSERT_TRUE(a.integrated);
    EXPECT_EQ(*a.integrated, album);
    EXPECT_DOUBLE_EQ(*a.replaygain, -18.0 - album);
    EXPECT_EQ(a.replaygainpeak, std::max(l1.result().replaygainpeak, l2.result().replaygainpeak));
}

TEST(Loudness, shouldGiveNoFigureForSilence) {
    Loudness loudness({true, 0.0});
    feed(loudness, Frames(10 * 44100));
    const LoudnessResult r = loudness.result();
    EXPECT_FALSE(r.integrated);
    EXPECT_FALSE(r.replaygain);
    EXPECT_TRUE(r.overs.empty());
    EXPECT_EQ((*r.truepeak)[0], 0.0);
}

namespace {

// A sine at a quarter of the sample rate with a 45 degree phase: samples +s, +s, -s, -s,
// while the wave between them reaches s x sqrt 2.
void tiltedsine(Frames& f, FrameIndex from, FrameIndex count, int s) {
    for (FrameIndex k = from; k < from + count; ++k) {
        const auto v = static_cast<SampleValue>(k % 4 < 2 ? s : -s);
        f[static_cast<std::size_t>(k)] = {v, v};
    }
}

}  // namespace

TEST(TruePeak, shouldFindTheInterSamplePeakOfATiltedQuarterRateSine) {
    const int s = static_cast<int>(std::lround(32768 * std::pow(10.0, -0.5 / 20)));  // -0.5 dBFS
    Frames f(5 * 44100);
    tiltedsine(f, 0, 5 * 44100, s);
    // A 0.1 s fade-in: a sudden start overshoots on reconstruction (+2.61 dBTP here).
    for (std::size_t k = 0; k < 4410; ++k) {
        const auto v = static_cast<SampleValue>(f[k].left * static_cast<double>(k) / 4410);
        f[k] = {v, v};
    }
    Loudness loudness({true, 0.0});
    feed(loudness, f);
    const LoudnessResult r = loudness.result();
    ASSERT_TRUE(r.truepeak);
    const double expected = db(s * std::sqrt(2.0) / 32768);  // +2.51 dBTP
    EXPECT_NEAR(db((*r.truepeak)[0]), expected, 0.1);
    Direct direct(f, EBUR128_MODE_TRUE_PEAK);
    double v;
    ebur128_true_peak(direct.st, 0, &v);
    EXPECT_EQ((*r.truepeak)[0], v);
    // One stretch from within the fade-in (the wave passes full scale between every other pair
    // of frames) to the end but the last frames, for which the filter gives no values.
    ASSERT_EQ(r.overs.size(), 1u);
    EXPECT_GT(r.overs[0].frame, 2000);
    EXPECT_LT(r.overs[0].frame, 4410);
    EXPECT_EQ(r.overs[0].frame + r.overs[0].length, static_cast<FrameIndex>(f.size()) - truepeak::kLag);
    EXPECT_TRUE(r.overs[0].left && r.overs[0].right);
    EXPECT_EQ(r.overs[0].peakdbtp, db(v));
}

namespace {

// The oversampled values by the published description of libebur128's true peak: 4x
// upsampling (three zeros after each frame) through 49 taps of a Hann-windowed sinc,
// h[j] = sinc((j - 24) / 4) (1 - cos(2 pi j / 48)) / 2, taps under 1e-6 left out, in the
// library's arithmetic: input sample / 32768 in float, products and sums in double in tap
// order, each value rounded to float. The value at upsampled position 4n + p comes when frame
// n is added and lies at frame n - 6 + p / 4 (the filter's delay is 24 positions).
struct PlainValues {
    // at[j]: the largest |value| at frame j itself; between[j + 1]: the largest between
    // frames j and j + 1; between[0]: the largest of those before frame 0.
    std::vector<std::array<double, 2>> at, between;
    std::array<double, 2> truepeak{};  // the largest value or |sample|, as the library gives it
};

PlainValues plainoversample(const Frames& f) {
    double h[49];
    for (int j = 0; j < 49; ++j) {
        const double m = j - 24.0;
        const double sinc = m == 0 ? 1.0 : std::sin(m * M_PI / 4) / (m * M_PI / 4);
        h[j] = sinc * (0.5 * (1 - std::cos(2 * M_PI * j / 48)));
    }
    const auto n = static_cast<long>(f.size());
    PlainValues v;
    v.at.assign(f.size(), {0.0, 0.0});
    v.between.assign(f.size() + 1, {0.0, 0.0});
    for (unsigned ch = 0; ch < 2; ++ch) {
        auto x = [&](long k) { return k < 0 ? 0.0f : static_cast<float>((ch == 0 ? f[k].left : f[k].right) / 32768.0); };
        for (long k = 0; k < n; ++k) v.truepeak[ch] = std::max(v.truepeak[ch], std::fabs(static_cast<double>(x(k))));
        for (long frame = 0; frame < n; ++frame)
            for (long p = 0; p < 4; ++p) {
                double acc = 0.0;
                for (long j = 0; j < 49; ++j)
                    if ((p - j) % 4 == 0 && std::fabs(h[j]) > 0.000001) acc += static_cast<double>(x(frame - (j - p) / 4)) * h[j];
                const double value = std::fabs(static_cast<double>(static_cast<float>(acc)));
                v.truepeak[ch] = std::max(v.truepeak[ch], value);
                const long j = frame - 6;  // the value lies at j + p / 4
                double& slot = p == 0 ? v.at[static_cast<std::size_t>(std::max(j, 0L))][ch]
                                      : v.between[static_cast<std::size_t>(std::max(j + 1, 0L))][ch];
                if (p > 0 || j >= 0) slot = std::max(slot, value);
            }
    }
    return v;
}

// The overs by their definition: a frame is over when its sample or a value at it is, or a
// value between it and a neighbour is.
std::vector<OverRun> plainovers(const Frames& f, const PlainValues& v, double thresholddb) {
    const double t = std::pow(10.0, thresholddb / 20);
    std::vector<OverRun> runs;
    for (std::size_t j = 0; j < f.size(); ++j) {
        double highest = -1;
        bool over[2];
        for (unsigned ch = 0; ch < 2; ++ch) {
            const double sample = std::abs((ch == 0 ? f[j].left : f[j].right) / 32768.0);
            double x = -1;
            for (double y : {sample, v.at[j][ch], v.between[j][ch], v.between[j + 1][ch]})
                if (y > t) x = std::max(x, y);
            over[ch] = x > t;
            highest = std::max(highest, x);
        }
        if (!over[0] && !over[1]) continue;
        const auto frame = static_cast<FrameIndex>(j);
        if (runs.empty() || runs.back().frame + runs.back().length != frame) runs.push_back({frame, 0, false, false, -1e9});
        OverRun& run = runs.back();
        ++run.length;
        run.left |= over[0];
        run.right |= over[1];
        run.peakdbtp = std::max(run.peakdbtp, db(highest));
    }
    return runs;
}

std::array<double, 2> librarytruepeak(const Frames& f) {
    Direct d(f, EBUR128_MODE_TRUE_PEAK);
    std::array<double, 2> v{};
    for (unsigned ch = 0; ch < 2; ++ch) ebur128_true_peak(d.st, ch, &v[ch]);
    return v;
}

void expectsameovers(const std::vector<OverRun>& got, const std::vector<OverRun>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].frame, expected[i].frame);
        EXPECT_EQ(got[i].length, expected[i].length);
        EXPECT_EQ(got[i].left, expected[i].left);
        EXPECT_EQ(got[i].right, expected[i].right);
        EXPECT_EQ(got[i].peakdbtp, expected[i].peakdbtp);
    }
}

Frames noise(std::size_t frames, std::uint32_t seed, int amplitude) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(-amplitude - 1, amplitude);
    Frames f(frames);
    for (auto& x : f) x = {static_cast<SampleValue>(d(random)), static_cast<SampleValue>(d(random))};
    return f;
}

}  // namespace

// Every way of running the filter gives the same values as the plain loop, which gives the
// same maximum as libebur128.
TEST(TruePeak, shouldGiveEveryValueTheSameOnEveryPath) {
    const Frames f = noise(3000, 3, 32767);
    for (unsigned ch = 0; ch < 2; ++ch) {
        std::vector<double> x(truepeak::kMemory, 0.0);
        for (const auto& fr : f) x.push_back((ch == 0 ? fr.left : fr.right) / 32768.0);
        const std::size_t count = f.size() - 7;  // not a multiple of any vector's width
        std::vector<float> expected(count);
        const float most = truepeak::oversample(truepeak::Path::Portable, x.data() + truepeak::kMemory, count, expected.data());
        for (truepeak::Path path : truepeak::paths()) {
            SCOPED_TRACE(static_cast<int>(path));
            std::vector<float> got(count);
            EXPECT_EQ(truepeak::oversample(path, x.data() + truepeak::kMemory, count, got.data()), most);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(truepeak::oversample(path, x.data() + truepeak::kMemory, count, nullptr), most);
        }
    }
    EXPECT_EQ(plainoversample(f).truepeak, librarytruepeak(f));
}

// The true peak per channel is libebur128's, bit for bit, on every path and however the
// frames come.
TEST(TruePeak, shouldEqualLibebur128sTruePeakBitForBit) {
    struct Case {
        const char* name;
        Frames frames;
    };
    std::vector<Case> cases;
    {
        const int s = static_cast<int>(std::lround(32768 * std::pow(10.0, -0.5 / 20)));  // -0.5 dBFS
        Frames f(3 * 44100 + 5);
        tiltedsine(f, 0, static_cast<FrameIndex>(f.size()), s);
        cases.push_back({"tilted quarter-rate sine at -0.5 dBFS", f});
    }
    cases.push_back({"full-scale square", square(2 * 44100 + 1001, 32767)});
    {
        Frames f = square(44100, 32767);
        for (std::size_t k = 0; k < f.size(); k += 2) f[k] = {-32768, -32768};
        cases.push_back({"full-scale square, negative half at -32768", f});
    }
    cases.push_back({"noise", noise(5 * 44100 + 3, 11, 32767)});
    for (std::uint32_t seed : {21u, 22u}) {
        wavgen::MusicOptions o;
        o.frames = 4 * 44100 + 123;
        o.seed = seed;
        o.loudness = 1.4;
        o.clipat = seed == 21 ? 32767 : 26000;
        cases.push_back({"clipped music", wavgen::music(o)});
    }
    {
        Frames f(300);
        f[100] = {32767, -32768};
        cases.push_back({"a single impulse", f});
    }
    for (std::size_t n = 1; n <= 20; ++n) cases.push_back({"a few frames", noise(n, static_cast<std::uint32_t>(n), 32767)});
    cases.push_back({"a chunk and one frame", noise(4097, 31, 20000)});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.frames.size()) + " frames");
        const std::array<double, 2> expected = librarytruepeak(c.frames);
        if (c.frames.size() < 1000) {
            EXPECT_EQ(plainoversample(c.frames).truepeak, expected);
        }
        for (truepeak::Path path : truepeak::paths())
            for (bool locate : {true, false}) {
                SCOPED_TRACE(static_cast<int>(path));
                truepeak::Meter whole(0.0, locate, path), pieces(0.0, locate, path);
                whole.add(reinterpret_cast<const std::int16_t*>(c.frames.data()), c.frames.size());
                std::mt19937 random(static_cast<std::uint32_t>(c.frames.size()));
                for (std::size_t at = 0; at < c.frames.size();) {
                    const std::size_t sizes[] = {1, 2, 7, 13, 4095, 5000};
                    const std::size_t n = std::min(sizes[random() % 6], c.frames.size() - at);
                    pieces.add(reinterpret_cast<const std::int16_t*>(c.frames.data() + at), n);
                    at += n;
                }
                EXPECT_EQ(whole.truepeak(), expected);
                EXPECT_EQ(pieces.truepeak(), expected);
                EXPECT_EQ(whole.overs().size(), pieces.overs().size());
            }
        Loudness loudness({true, 0.0});
        feed(loudness, c.frames);
        EXPECT_EQ(*loudness.result().truepeak, expected);
    }
}

TEST(TruePeak, shouldLocateEveryOverLikeThePlainOversampling) {
    wavgen::MusicOptions o;
    o.frames = 20 * 44100;
    o.seed = 8;
    o.loudness = 0.5;
    Frames f = wavgen::music(o);
    // Bursts of the tilted sine at levels whose true peak is well above, just above and just
    // below 0 dBTP, of many lengths, at the track's ends, across chunk borders and at random.
    std::mt19937 random(4);
    const int levels[] = {30000, 23500, 22000, 32767};
    std::vector<FrameIndex> places = {0, 4090, 8190, o.frames - 40, o.frames - 3};
    for (int i = 0; i < 60; ++i) places.push_back(static_cast<FrameIndex>(random() % static_cast<std::uint32_t>(o.frames - 200)));
    for (std::size_t i = 0; i < places.size(); ++i) {
        const FrameIndex length = std::min<FrameIndex>(1 + static_cast<FrameIndex>(random() % 120), o.frames - places[i]);
        tiltedsine(f, places[i], length, levels[i % 4]);
        if (i % 3 == 0)  // one channel only
            for (FrameIndex k = places[i]; k < places[i] + length; ++k) f[static_cast<std::size_t>(k)].right = 0;
    }
    // An inter-sample over at -6 dBTP (+-13000 samples reach 0.56 between them) a few frames
    // before a louder sample: libebur128 gives the largest of a call's values and samples,
    // so a replay of one frame per call cannot tell these values from the sample.
    const FrameIndex hidden = 44100 + 5;
    for (FrameIndex k = hidden - 300; k < hidden + 300; ++k) f[static_cast<std::size_t>(k)] = {0, 0};
    tiltedsine(f, hidden, 6, 13000);
    f[static_cast<std::size_t>(hidden + 9)] = {29000, 29000};
    const PlainValues values = plainoversample(f);
    ASSERT_EQ(values.truepeak, librarytruepeak(f));
    // The values between frames hidden + 3 and hidden + 4 come while frame hidden + 9 is added,
    // and lie over -6 dBTP but under that frame's sample.
    const auto h4 = static_cast<std::size_t>(hidden + 4);
    ASSERT_GT(values.between[h4][0], std::pow(10.0, -6.0 / 20));
    ASSERT_LT(values.between[h4][0], 29000 / 32768.0);
    for (double threshold : {0.0, 1.0, -1.0, -6.0}) {
        SCOPED_TRACE(threshold);
        Loudness loudness({true, threshold});
        feed(loudness, f, 0, static_cast<std::uint32_t>(threshold + 10));
        const LoudnessResult r = loudness.result();
        const std::vector<OverRun> expected = plainovers(f, values, threshold);
        ASSERT_FALSE(expected.empty());
        expectsameovers(r.overs, expected);
        double highest = -1e9;
        for (const OverRun& over : r.overs) highest = std::max(highest, over.peakdbtp);
        // The highest over is the library's own true peak.
        EXPECT_EQ(highest, db(std::max((*r.truepeak)[0], (*r.truepeak)[1])));
        if (threshold == -6.0) {
            // Those values are found: frames hidden + 3 and hidden + 4 are in a stretch.
            const auto it = std::find_if(r.overs.begin(), r.overs.end(), [&](const OverRun& x) { return x.frame + x.length > hidden + 3; });
            ASSERT_NE(it, r.overs.end());
            EXPECT_LE(it->frame, hidden + 3);
            EXPECT_GE(it->frame + it->length, hidden + 5);
        }
        // Every path finds the same, however the frames come.
        for (truepeak::Path path : truepeak::paths()) {
            SCOPED_TRACE(static_cast<int>(path));
            truepeak::Meter meter(threshold, true, path);
            for (std::size_t at = 0; at < f.size(); at += 1001)
                meter.add(reinterpret_cast<const std::int16_t*>(f.data() + at), std::min<std::size_t>(1001, f.size() - at));
            expectsameovers(meter.overs(), expected);
        }
    }
    // The true peak alone is the same without locating the overs.
    Loudness peakonly({true, 0.0, false});
    feed(peakonly, f);
    Loudness located({true, 0.0});
    feed(located, f);
    const LoudnessResult p = peakonly.result();
    EXPECT_TRUE(p.overs.empty());
    EXPECT_EQ(*p.truepeak, *located.result().truepeak);
}

// The shortcut's bound is the library's own filter gain: over every pattern of 13 frames of
// +-B (one phase of the filter spans at most 13 frames), the largest value the library gives
// is the bound, to its single-precision sums.
TEST(TruePeak, shouldBoundTheOversampledValuesByTheFiltersOwnGain) {
    constexpr int kB = 20000;
    ebur128_state* st = ebur128_init(2, 44100, EBUR128_MODE_TRUE_PEAK);
    double most = 0;
    Frames call(30 + 13);
    for (unsigned pattern = 0; pattern < (1u << 13); ++pattern) {
        for (std::size_t k = 0; k < call.size(); ++k) {
            const auto s = static_cast<SampleValue>(k < 30 ? 0 : (pattern >> (k - 30)) & 1 ? kB : -kB);
            call[k] = {s, 0};
        }
        ebur128_add_frames_short(st, reinterpret_cast<const short*>(call.data()), call.size());
        double v = 0;
        ebur128_prev_true_peak(st, 0, &v);
        most = std::max(most, v);
    }
    ebur128_destroy(&st);
    const double bound = truepeak::gain() * kB / 32768.0;
    EXPECT_LE(most, bound);
    EXPECT_GT(most, bound / 1.003) << "the bound is the filter's gain, not a looser one";
}

// Chunks too quiet to raise the maximum or pass the threshold are not oversampled: music whose
// level changes from loud to quiet and back, with inter-sample overs just after and before
// the quiet passages, keeps the library's true peak and every over of the plain oversampling,
// while much of it is skipped.
TEST(TruePeak, shouldSkipOnlyWhatCanChangeNeitherTheMaximumNorTheOvers) {
    wavgen::MusicOptions o;
    o.frames = 30 * 44100;
    o.seed = 12;
    o.loudness = 0.9;
    Frames f = wavgen::music(o);
    std::mt19937 random(6);
    // Passages at a tenth or a hundredth of the level, of many lengths, each with a burst of
    // the tilted sine at its edges.
    // The passages start on a chunk's border, so that the chunk before them is oversampled and
    // theirs need not be, while the largest values lie between the two.
    for (FrameIndex at = 11 * 4096; at + 200000 < o.frames;) {
        at = (at + 4095) / 4096 * 4096;
        const FrameIndex length = 3000 + static_cast<FrameIndex>(random() % 150000);
        const double scale = random() % 2 ? 0.1 : 0.01;
        for (FrameIndex k = at; k < at + length; ++k) {
            auto& x = f[static_cast<std::size_t>(k)];
            x = {static_cast<SampleValue>(x.left * scale), static_cast<SampleValue>(x.right * scale)};
        }
        tiltedsine(f, at - 4, 4, 32000);
        tiltedsine(f, at + length, 16, 30000);
        at += length + 20000 + static_cast<FrameIndex>(random() % 40000);
    }
    const PlainValues values = plainoversample(f);
    for (double threshold : {0.0, -3.0}) {
        SCOPED_TRACE(threshold);
        for (bool locate : {true, false}) {
            Loudness loudness({true, threshold, locate});
            // In blocks of one chunk, on the borders.
            const std::vector<unsigned char> bytes = wavgen::framebytes(f);
            for (std::size_t at = 0; at < f.size(); at += 4096)
                loudness.frames(static_cast<FrameIndex>(at), bytes.data() + 4 * at, std::min<std::size_t>(4096, f.size() - at));
            const LoudnessResult r = loudness.result();
            EXPECT_GT(loudness.truepeakskipped(), o.frames / 10);
            Direct direct(f, EBUR128_MODE_TRUE_PEAK);
            for (unsigned ch = 0; ch < 2; ++ch) {
                double v;
                ebur128_true_peak(direct.st, ch, &v);
                EXPECT_EQ((*r.truepeak)[ch], v) << ch;
            }
            if (!locate) continue;
            const std::vector<OverRun> expected = plainovers(f, values, threshold);
            ASSERT_FALSE(expected.empty());
            expectsameovers(r.overs, expected);
        }
    }
}
