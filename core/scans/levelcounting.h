// The processors of the level pass: the silent lead-in that the pass passes over, and the
// counting of every sample level per channel; and the pass's counting riding on the read of
// another scan (the album check's comparison reads every frame of its first file anyway).
#pragma once

#include <memory>

#include "core/intake/filestream.h"
#include "core/scans/levelhistogram.h"
#include "core/scans/scandriver.h"

namespace ondulo {

class FrameReader;

// The pass's lead-in rule, once: frames whose 32 bits are all zero are digital silence and
// are passed over up to the first frame that is not; the scan ends found at that frame.
class LeadIn final : public SplitProcessor {
public:
    std::size_t frames(const FrameBlock& block) override;
    std::unique_ptr<SplitProcessor> part() const override { return std::make_unique<LeadIn>(); }
    void keep() override {}
    void forget() override {}
    void merge(const SplitProcessor&) override {}
};

// Adds every frame it is handed to the level counters, the left sample to `left` and the
// right one to `right` (the counters are not zeroed).
class LevelCounter final : public SplitProcessor {
public:
    LevelCounter(LevelCounts& left, LevelCounts& right);
    ~LevelCounter() override;
    std::size_t frames(const FrameBlock& block) override;
    std::unique_ptr<SplitProcessor> part() const override;
    void keep() override;
    void forget() override;
    void merge(const SplitProcessor& part) override;

private:
    struct Counts;
    LevelCounter();  // with counters of its own, zero
    std::unique_ptr<Counts> own_;
    std::unique_ptr<Counts> kept_;
    LevelCounts* left_;
    LevelCounts* right_;
};

// The pass of accumulatelevels over `reader`'s frames, its stretches shared by `team` (made
// on `reader`), into counters that are zero. A `rider` takes the frames counted, on the
// same threads (the silent lead-in is not handed on).
PassResult levelpass(FrameReader& reader, ScanTeam& team, FrameCount samplecount, LevelCounts& left,
                     LevelCounts& right, ScanObserver* observer, SplitProcessor* rider = nullptr);

// The pass riding on another scan of the file: hand it to that scan as a processor (it never
// ends the scan), then `finish` reads only what the scan left out (frames before or after
// those handed in) and gives what analyselevels(file, samplecount, left, right, nullptr, 1)
// gives: the same counts and the same PassResult. Frames handed in must follow on from each
// other (a frame handed in again is counted once); when they do not, or the file changed in
// between, `finish` runs the whole pass instead.
class LevelCounting final : public FrameProcessor {
public:
    LevelCounting(LevelCounts& left, LevelCounts& right);  // zeroes both
    std::size_t frames(const FrameBlock& block) override;
    // Throws what analyselevels throws; the histograms are then left zero.
    LevelAnalysis finish(const fileio::ByteSource& file, FrameCount samplecount);

private:
    PassResult complete(const fileio::ByteSource& file, FrameCount samplecount);

    LevelCounts& left_;
    LevelCounts& right_;
    LeadIn leadin_;
    LevelCounter counter_;
    bool started_ = false;
    bool broken_ = false;       // the frames handed in did not follow on
    FrameIndex lo_ = 0;         // frames lo_ to hi_ - 1 were handed in
    FrameIndex hi_ = 0;
    bool sound_ = false;        // a frame that is not digital silence was among them
    FrameIndex leadzeros_ = 0;  // the silent frames from lo_ on before that frame (not counted)
};

}  // namespace ondulo
