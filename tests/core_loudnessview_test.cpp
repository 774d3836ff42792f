// The loudness that a track measures and keeps, and the texts its window and overs list show.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/track.h"
#include "core/views/loudnessview.h"
#include "tools/wavgen.h"

using namespace ondulo;
using Frames = std::vector<TStereoFrame>;

namespace {

// A 1 kHz sine whose samples peak at `db` dBFS on both channels.
Frames sine1k(FrameIndex frames, double db) {
    const double a = 32767.0 * std::pow(10.0, db / 20);
    Frames f(static_cast<std::size_t>(frames));
    for (FrameIndex k = 0; k < frames; ++k) {
        const auto v = static_cast<SampleValue>(std::lround(a * std::sin(2 * M_PI * 1000.0 * static_cast<double>(k) / 44100)));
        f[static_cast<std::size_t>(k)] = {v, v};
    }
    return f;
}

// Silence with bursts of a sine at a quarter of the sample rate with a 45 degree phase: the
// samples reach `s`, the wave between them s x sqrt 2.
Frames tiltedbursts(FrameIndex frames, const std::vector<FrameIndex>& starts, FrameIndex length, int s) {
    Frames f(static_cast<std::size_t>(frames));
    for (const FrameIndex b : starts)
        for (FrameIndex k = b; k < b + length; ++k) {
            const auto v = static_cast<SampleValue>(k % 4 < 2 ? s : -s);
            f[static_cast<std::size_t>(k)] = {v, v};
        }
    return f;
}

std::shared_ptr<Track> trackof(std::vector<unsigned char>& bytes, const Frames& f, FrameIndex declared = -1) {
    bytes = wavgen::cdwavbytes(f, declared);
    return std::make_shared<Track>(fileio::ByteSource::inmemory(bytes.data(), bytes.size(), "t.wav"));
}

// libebur128 called directly on the whole track, one call.
struct Direct {
    ebur128_state* st;
    explicit Direct(const Frames& f)
        : st(ebur128_init(2, 44100, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK)) {
        ebur128_add_frames_short(st, reinterpret_cast<const short*>(f.data()), f.size());
    }
    ~Direct() { ebur128_destroy(&st); }
};

std::string printed(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

class Counting : public ScanObserver {
public:
    explicit Counting(int stopat = -1) : stopat_(stopat) {}
    bool progresspoint(FrameIndex) override { return ++points == stopat_; }
    int points = 0;

private:
    int stopat_;
};

}  // namespace

TEST(TrackLoudness, shouldShowWhatLibebur128GivesForTheWholeTrack) {
    struct Case {
        const char* what;
        Frames frames;
    };
    const int s = static_cast<int>(std::lround(32768 * std::pow(10.0, -0.5 / 20)));
    const std::vector<Case> cases{
        {"a -23 dBFS 1 kHz sine", sine1k(20 * 44100, -23.0)},
        {"bursts with inter-sample peaks", tiltedbursts(10 * 44100, {44100, 200000, 400000}, 4410, s)},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes;
        auto track = trackof(bytes, c.frames);
        const LoudnessMeasure& m = track->measureloudness(0.0);
        ASSERT_TRUE(m.whole()) << c.what;
        const LoudnessTexts t = loudnesstexts(track->loudness());
        Direct d(c.frames);
        double integrated = 0, range = 0, peak[2], tp[2];
        ebur128_loudness_global(d.st, &integrated);
        ebur128_loudness_range(d.st, &range);
        for (unsigned ch = 0; ch < 2; ++ch) {
            ebur128_sample_peak(d.st, ch, &peak[ch]);
            ebur128_true_peak(d.st, ch, &tp[ch]);
        }
        EXPECT_TRUE(t.figures) << c.what;
        EXPECT_EQ(t.status, "") << c.what;
        EXPECT_EQ(t.integrated, printed("%.1f LUFS", integrated)) << c.what;
        EXPECT_EQ(t.range, printed("%.1f LU", range)) << c.what;
        EXPECT_EQ(t.samplepeak, printed("L %.2f dBFS", 20 * std::log10(peak[0])) + printed("   R %.2f dBFS", 20 * std::log10(peak[1])))
            << c.what;
        EXPECT_EQ(t.truepeak, printed("L %+.2f dBTP", 20 * std::log10(tp[0])) + printed("   R %+.2f dBTP", 20 * std::log10(tp[1])))
            << c.what;
        EXPECT_EQ(t.replaygain, printed("%+.2f dB", -18.0 - integrated)) << c.what;
        EXPECT_EQ(t.replaygainpeak, printed("%.6f", std::max(peak[0], peak[1]))) << c.what;
    }
    // By hand: the standard's first case, and the tilted sine's +2.5 dBTP with one over per burst.
    std::vector<unsigned char> bytes;
    auto sine = trackof(bytes, cases[0].frames);
    EXPECT_EQ(loudnesstexts(sine->measureloudness(0.0)).integrated, "-23.0 LUFS");
    EXPECT_EQ(loudnesstexts(sine->loudness()).overs, "0 overs above +0.0 dBTP");
    auto bursts = trackof(bytes, cases[1].frames);
    const LoudnessMeasure& m = bursts->measureloudness(0.0);
    EXPECT_NEAR(20 * std::log10((*m.result.truepeak)[0]), 20 * std::log10(s * std::sqrt(2.0) / 32768), 0.15);
    EXPECT_EQ(m.result.overs.size(), 3u);
    EXPECT_EQ(loudnesstexts(bursts->loudness()).overs, "3 overs above +0.0 dBTP");
}

TEST(TrackLoudness, shouldSayWhatIsNotMeasuredInWordsNeverAsANumber) {
    std::vector<unsigned char> bytes;
    // Not measured yet; stopped at the first point.
    auto track = trackof(bytes, sine1k(5 * 44100, -20.0));
    const LoudnessTexts before = loudnesstexts(track->loudness());
    Counting stop(1);
    const LoudnessMeasure& stopped = track->measureloudness(0.0, &stop);
    EXPECT_TRUE(stopped.stopped());
    EXPECT_FALSE(track->loudnessmeasured(0.0));
    const LoudnessTexts after = loudnesstexts(track->loudness());
    for (const LoudnessTexts& t : {before, after}) {
        EXPECT_FALSE(t.figures);
        for (const std::string& figure : {t.integrated, t.range, t.samplepeak, t.truepeak, t.replaygain, t.replaygainpeak, t.overs})
            EXPECT_EQ(figure, "not measured");
    }
    EXPECT_EQ(before.status, "Not measured yet.");
    EXPECT_EQ(after.status, "Stopped at 0.4999773 s: not measured.");  // frame 22049
    EXPECT_EQ(overslisttotals(track->loudness()), "Stopped at 0.4999773 s: no overs listed.");

    // Silence: no block passes the gate, and the peaks are -inf.
    auto silent = trackof(bytes, Frames(3 * 44100));
    const LoudnessTexts quiet = loudnesstexts(silent->measureloudness(0.0));
    EXPECT_TRUE(quiet.figures);
    EXPECT_EQ(quiet.integrated, "none (no block passes the gate)");
    EXPECT_EQ(quiet.replaygain, "none");
    EXPECT_EQ(quiet.samplepeak, "L -inf dBFS   R -inf dBFS");
    EXPECT_EQ(quiet.truepeak, "L -inf dBTP   R -inf dBTP");

    // A file cut short: the figures are of the frames it held, and say so.
    auto cut = trackof(bytes, sine1k(2 * 44100, -20.0), 4 * 44100);
    const LoudnessMeasure& partial = cut->measureloudness(0.0);
    EXPECT_TRUE(partial.scan.fileendedearly);
    EXPECT_FALSE(partial.whole());
    EXPECT_EQ(loudnesstexts(cut->loudness()).status,
              "Partial: the file ended at 2 s of 4 s; the figures are of the frames it held.");
    EXPECT_NE(overslisttotals(cut->loudness()).find("The file ended at 2 s"), std::string::npos);
}

TEST(TrackLoudness, shouldKeepTheMeasureAndMeasureAgainOnlyForAnotherThreshold) {
    std::vector<unsigned char> bytes;
    const int s = static_cast<int>(std::lround(32768 * std::pow(10.0, -0.5 / 20)));
    auto track = trackof(bytes, tiltedbursts(4 * 44100, {44100}, 4410, s));
    Counting first, again, other;
    track->measureloudness(0.0, &first);
    EXPECT_GT(first.points, 0);
    track->measureloudness(0.0, &again);
    EXPECT_EQ(again.points, 0) << "kept: no second read";
    // The bursts' true peak is about +2.5 dBTP: above +3 there is no over.
    const LoudnessMeasure& high = track->measureloudness(3.0, &other);
    EXPECT_GT(other.points, 0);
    EXPECT_EQ(high.overthreshold, 3.0);
    EXPECT_TRUE(high.result.overs.empty());
    EXPECT_EQ(overslisttotals(track->loudness()), "Overs above +3.0 dBTP: 0    Frames over: 0 frames");
}

TEST(OversList, shouldGiveEachOverARowAndAMarkInItsChannels) {
    struct Case {
        measures::OverRun over;
        ListRow row;
        bool left, right;
    };
    const std::vector<Case> cases{
        {{44100, 12, true, true, 2.514}, {"1", "44100", "12", "both", "+2.51"}, true, true},
        {{22050, 1, true, false, 0.004}, {"0.5", "22050", "1", "left", "+0.00"}, true, false},
        {{7, 3, false, true, 1.0}, {"0.0001587302", "7", "3", "right", "+1.00"}, false, true},
    };
    std::vector<measures::OverRun> overs;
    for (const Case& c : cases) {
        EXPECT_EQ(overslistrow(c.over), c.row);
        overs.push_back(c.over);
    }
    const std::vector<MarkedFrames> marks = overslistmarks(overs);
    ASSERT_EQ(marks.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(marks[i].first, cases[i].over.frame);
        EXPECT_EQ(marks[i].last, cases[i].over.frame + cases[i].over.length - 1);
        EXPECT_EQ(marks[i].left, cases[i].left);
        EXPECT_EQ(marks[i].right, cases[i].right);
    }
    EXPECT_EQ(overslistheader().size(), cases[0].row.size());
}
