#include "core/scans/levelcounting.h"

#include <algorithm>
#include <cstring>

#include "core/intake/framereader.h"
#include "core/intake/rawframes.h"
#include "core/scans/wideloops.h"

namespace ondulo {

namespace {

// A silent lead-in is shared out to the pass's threads this many frames per thread at a time.
constexpr FrameIndex kLeadInStretch = FrameIndex{1} << 20;

// Counter index of the little-endian 16-bit sample at p: flipping the sign bit of the
// raw 16 bits gives level + 32768.
inline std::uint32_t indexat(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)) ^ 0x8000u;
}

inline bool silentframe(const unsigned char* p) { return (p[0] | p[1] | p[2] | p[3]) == 0; }

// The first of n frames at p that is not digital silence; n when all are. Silence is passed
// 64 frames at a time with one test of their 256 bytes, a loop the compiler turns into
// vector ORs, so that a silent file costs little more than reading it.
ONDULO_WIDE_LOOP std::size_t firstsound(const unsigned char* p, std::size_t n) {
    constexpr std::size_t kGroupFrames = 64;
    std::size_t i = 0;
    for (; i + kGroupFrames <= n; i += kGroupFrames) {
        std::uint64_t any = 0;
        for (std::size_t w = 0; w < kGroupFrames * kFrameBytes / 8; ++w) {
            std::uint64_t word;
            std::memcpy(&word, p + kFrameBytes * i + 8 * w, 8);
            any |= word;
        }
        if (any != 0) break;
    }
    while (i < n && silentframe(p + kFrameBytes * i)) ++i;
    return i;
}

// Counts n whole frames starting at p, one by one, from the bytes as they are: on any machine.
void countframesbytewise(const unsigned char* p, std::size_t n, std::int32_t* left, std::int32_t* right) {
    for (std::size_t i = 0; i < n; ++i, p += kFrameBytes) {
        ++left[indexat(p)];
        ++right[indexat(p + 2)];
    }
}

// A sample as the machine holds it; on a little-endian machine, the sample at p.
inline std::int32_t heldsample(const unsigned char* p) {
    std::int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint64_t load64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Counts n whole frames starting at p, four frames per round, on a little-endian machine;
// `left0` and `right0` point at the counters of level 0, so a sample as loaded is its own
// index. Four frames equal to the frame before them (digital silence, a stuck channel, a
// constant signal) are added to a run that is counted with one addition per channel when it
// ends: one increment per frame would make every increment wait for the one before it on the
// same counter. Music almost never repeats a frame, so it pays one compare of two 8-byte words
// per round. Taking each sample with a load of its own, rather than shifting it out of a wider
// load, and indexing from level 0 saved about a tenth of the loop's time on music.
void countframeslittleendian(const unsigned char* p, std::size_t n, std::int32_t* left0, std::int32_t* right0) {
    if (n == 0) return;
    constexpr std::uint64_t kLow = 0xFFFFFFFFu;
    const unsigned char* runframe = p;  // the frame that repeats
    std::int32_t run = 0;               // its repeats not counted yet
    // The run frame twice, as two frames read at once give it; first one no frame matches.
    // (Only the first frame's 4 bytes are read: a block may hold no more.)
    std::uint32_t first;
    std::memcpy(&first, p, sizeof first);
    std::uint64_t runpair = (std::uint64_t{first} * 0x100000001u) ^ 1u;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4, p += 4 * kFrameBytes) {
        const std::uint64_t ab = load64(p), cd = load64(p + 8);
        if (ab == runpair && cd == runpair) {
            run += 4;
            continue;
        }
        if (run > 0) {
            left0[heldsample(runframe)] += run;
            right0[heldsample(runframe + 2)] += run;
            run = 0;
        }
        ++left0[heldsample(p)];
        ++right0[heldsample(p + 2)];
        ++left0[heldsample(p + 4)];
        ++right0[heldsample(p + 6)];
        ++left0[heldsample(p + 8)];
        ++right0[heldsample(p + 10)];
        ++left0[heldsample(p + 12)];
        ++right0[heldsample(p + 14)];
        runframe = p + 12;
        runpair = (cd >> 32) | (cd & ~kLow);
    }
    if (run > 0) {
        left0[heldsample(runframe)] += run;
        right0[heldsample(runframe + 2)] += run;
    }
    for (; i < n; ++i, p += kFrameBytes) {
        ++left0[heldsample(p)];
        ++right0[heldsample(p + 2)];
    }
}

void countframes(const unsigned char* p, std::size_t n, std::int32_t* left, std::int32_t* right) {
    if (islittleendian())
        countframeslittleendian(p, n, left + levelindex(0), right + levelindex(0));
    else
        countframesbytewise(p, n, left, right);
}

// Counts the progress points the observer is told of.
class PointCount final : public ScanObserver {
public:
    explicit PointCount(ScanObserver* observer) : observer_(observer) {}
    bool progresspoint(FrameIndex frame) override {
        ++points;
        return observer_ != nullptr && observer_->progresspoint(frame);
    }
    int points = 0;

private:
    ScanObserver* observer_;
};

// The progress points a pass that counted `counted` frames passed, the points falling before
// the frames step - 1, 2 step - 1, ... from the first counted: the points before the frames
// it counted, and when the file ended early, the one at the frame where it ended (the pass
// got there and found no more frames).
int pointspassed(FrameIndex step, FrameIndex counted, bool fileendedearly) {
    if (step <= 0) return 0;
    return static_cast<int>((counted + (fileendedearly ? 1 : 0)) / step);
}

// Two processors that take the same frames, as one the team can run.
class SplitTogether final : public SplitProcessor {
public:
    SplitTogether(SplitProcessor& first, SplitProcessor& second) : first_(first), second_(second) {}
    std::size_t frames(const FrameBlock& block) override {
        return std::min(first_.frames(block), second_.frames(block));
    }
    std::unique_ptr<SplitProcessor> part() const override {
        return std::make_unique<SplitTogether>(first_.part(), second_.part());
    }
    void begin() override {
        first_.begin();
        second_.begin();
    }
    void keep() override {
        first_.keep();
        second_.keep();
    }
    void forget() override {
        first_.forget();
        second_.forget();
    }
    void merge(const SplitProcessor& part) override {
        const auto& other = static_cast<const SplitTogether&>(part);
        first_.merge(other.first_);
        second_.merge(other.second_);
    }
    void end(const ScanResult& r) override {
        first_.end(r);
        second_.end(r);
    }

    // Parts of their own.
    SplitTogether(std::unique_ptr<SplitProcessor> first, std::unique_ptr<SplitProcessor> second)
        : first_(*first), second_(*second), ownfirst_(std::move(first)), ownsecond_(std::move(second)) {}

private:
    SplitProcessor& first_;
    SplitProcessor& second_;
    std::unique_ptr<SplitProcessor> ownfirst_, ownsecond_;
};

// The frames below which the pass counts: the header's count, held to the file.
FrameIndex passlimit(const FrameReader& reader, FrameCount samplecount) {
    return std::min<FrameIndex>(std::max<FrameIndex>(samplecount, 0), reader.fileframes());
}

}  // namespace

std::size_t LeadIn::frames(const FrameBlock& block) { return firstsound(block.bytes, block.count); }

struct LevelCounter::Counts {
    LevelCounts left{}, right{};
};

LevelCounter::LevelCounter(LevelCounts& left, LevelCounts& right) : left_(&left), right_(&right) {}

LevelCounter::LevelCounter() : own_(std::make_unique<Counts>()), left_(&own_->left), right_(&own_->right) {}

LevelCounter::~LevelCounter() = default;

std::size_t LevelCounter::frames(const FrameBlock& block) {
    countframes(block.bytes, block.count, left_->data(), right_->data());
    return block.count;
}

std::unique_ptr<SplitProcessor> LevelCounter::part() const { return std::unique_ptr<SplitProcessor>(new LevelCounter()); }

void LevelCounter::keep() {
    if (!kept_) kept_ = std::make_unique<Counts>();
    kept_->left = *left_;
    kept_->right = *right_;
}

void LevelCounter::forget() {
    if (!kept_) return;
    *left_ = kept_->left;
    *right_ = kept_->right;
}

void LevelCounter::merge(const SplitProcessor& part) {
    const auto& other = static_cast<const LevelCounter&>(part);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kLevelCount); ++i) {
        (*left_)[i] += (*other.left_)[i];
        (*right_)[i] += (*other.right_)[i];
    }
}

PassResult levelpass(FrameReader& reader, ScanTeam& team, FrameCount samplecount, LevelCounts& left,
                     LevelCounts& right, ScanObserver* observer, SplitProcessor* rider) {
    PassResult result;
    // Frames with an index below `limit` may be counted; the lead-in skip stops there too,
    // so a header that promises few frames never makes the pass read a long file to its end.
    const FrameIndex limit = passlimit(reader, samplecount);
    const FrameIndex step = std::max<FrameIndex>(samplecount / 100, 0);

    // The lead-in: the first block on this thread alone (most files have sound in it), then
    // stretches shared by the team.
    LeadIn leadin;
    ScanResult silent = runscan(reader, {0, std::min<FrameIndex>(limit, kScanBlockFrames)}, {&leadin});
    if (silent.end == ScanEnd::End && !silent.fileendedearly && silent.frame < limit)
        silent = team.run({silent.frame, limit}, leadin, nullptr, kLeadInStretch * static_cast<FrameIndex>(team.threads()));
    result.firstcounted = silent.frame;
    if (silent.end != ScanEnd::Found) {
        result.fileendedearly = silent.fileendedearly;
        return result;
    }

    // Progress points fall before the frames step - 1, 2 step - 1, ... counted from the first
    // non-silent frame; the stretches between them are counted whole.
    LevelCounter levels(left, right);
    SplitTogether both(levels, rider != nullptr ? *rider : levels);
    SplitProcessor& counter = rider != nullptr ? static_cast<SplitProcessor&>(both) : levels;
    if (observer == nullptr) {
        // Nobody looks at the points: the frames are shared out once rather than at each
        // point (each share is a wait for the slowest thread and a copy of every helper's
        // counters), and the points the pass passed follow from where it ended.
        const ScanResult counted = team.run({silent.frame, limit}, counter, nullptr);
        result.framescounted = counted.frame - silent.frame;
        result.progresspoints = pointspassed(step, result.framescounted, counted.fileendedearly);
        result.fileendedearly = counted.fileendedearly;
        return result;
    }
    PointCount points(observer);
    const ScanResult counted = team.run({silent.frame, limit, step, PointAt::BeforeRead}, counter, &points);
    result.framescounted = counted.frame - silent.frame;
    result.progresspoints = points.points;
    result.stopped = counted.end == ScanEnd::Stopped;
    result.fileendedearly = counted.fileendedearly;
    return result;
}

// --- riding on another scan -----------------------------------------------------------------

LevelCounting::LevelCounting(LevelCounts& left, LevelCounts& right) : left_(left), right_(right), counter_(left, right) {
    left_.fill(0);
    right_.fill(0);
}

std::size_t LevelCounting::frames(const FrameBlock& block) {
    const std::size_t n = block.count;
    const FrameIndex first = block.first;
    if (broken_ || n == 0) return n;
    if (!started_) {
        started_ = true;
        lo_ = hi_ = first;
    }
    if (first > hi_ || first < 0) {
        broken_ = true;
        return n;
    }
    const FrameIndex end = first + static_cast<FrameIndex>(n);
    if (end <= hi_) return n;
    const std::size_t skip = static_cast<std::size_t>(hi_ - first);
    FrameBlock rest{hi_, block.bytes + kFrameBytes * skip, n - skip, n - skip};
    if (!sound_) {
        const std::size_t silent = leadin_.frames(rest);
        leadzeros_ += static_cast<FrameIndex>(silent);
        sound_ = silent < rest.count;
        rest = {rest.first + static_cast<FrameIndex>(silent), rest.bytes + kFrameBytes * silent, rest.count - silent,
                rest.count - silent};
    }
    counter_.frames(rest);
    hi_ = end;
    return n;
}

LevelAnalysis LevelCounting::finish(const fileio::ByteSource& file, FrameCount samplecount) {
    return analysed(left_, right_, [&] { return complete(file, samplecount); });
}

// The frames before those handed in (0 to lo_ - 1), the frames handed in, and the frames
// after them up to the pass's limit, under the one lead-in rule.
PassResult LevelCounting::complete(const fileio::ByteSource& file, FrameCount samplecount) {
    FrameReader reader(file);
    reader.readheader();
    const FrameIndex limit = passlimit(reader, samplecount);
    auto wholepass = [&] {
        left_.fill(0);
        right_.fill(0);
        ScanTeam team(reader, 1);
        return levelpass(reader, team, samplecount, left_, right_, nullptr);
    };
    if (broken_ || !started_ || hi_ > limit) return wholepass();

    PassResult result;
    FrameIndex firstsoundframe = sound_ ? lo_ + leadzeros_ : -1;  // -1: none up to hi_
    if (lo_ > 0) {
        LeadIn head;
        const ScanResult h = runscan(reader, {0, lo_}, {&head});
        if (h.fileendedearly) return wholepass();
        if (h.end == ScanEnd::Found) {
            // The lead-in ends before the frames handed in: they are all counted, their
            // leading silence at level 0.
            LevelCounter before(left_, right_);
            if (runscan(reader, {h.frame, lo_}, {&before}).fileendedearly) return wholepass();
            left_[static_cast<std::size_t>(levelindex(0))] += static_cast<std::int32_t>(leadzeros_);
            right_[static_cast<std::size_t>(levelindex(0))] += static_cast<std::int32_t>(leadzeros_);
            firstsoundframe = h.frame;
        }
    }
    if (firstsoundframe < 0) {
        // The lead-in goes on past the frames handed in.
        LeadIn tail;
        const ScanResult t = runscan(reader, {hi_, limit}, {&tail});
        result.firstcounted = t.frame;
        if (t.fileendedearly) {
            result.fileendedearly = true;
            return result;
        }
        firstsoundframe = t.frame;
    }
    result.firstcounted = firstsoundframe;
    // Frames hi_ (or the first sound after it) to limit - 1.
    LevelCounter after(left_, right_);
    const FrameIndex from = std::max(firstsoundframe, hi_);
    const ScanResult counted = runscan(reader, {from, limit}, {&after});
    result.framescounted = counted.frame - firstsoundframe;
    result.fileendedearly = counted.fileendedearly;
    // The progress points the pass passes (every samplecount div 100 frames counted).
    const FrameIndex step = std::max<FrameIndex>(samplecount / 100, 0);
    if (step > 0)
        result.progresspoints = static_cast<int>(std::min(result.framescounted + 1, limit - firstsoundframe) / step);
    return result;
}

}  // namespace ondulo
