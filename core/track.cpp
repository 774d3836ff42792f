#include "core/track.h"

#include <utility>

#include "core/scans/scandriver.h"

namespace ondulo {

Track::Track(fileio::ByteSource source)
    : source_(std::move(source)), left_(std::make_unique<LevelCounts>()), right_(std::make_unique<LevelCounts>()) {
    intake_ = readintake(source_);
    left_->fill(0);
    right_->fill(0);
}

FrameCount Track::declaredframes() const { return accepted() ? intake_.frames() : 0; }

FrameIndex Track::presentframes() const { return FrameReader(source_, 1).fileframes(); }

std::unique_ptr<FrameReader> Track::reader(std::size_t blockframes) const {
    return std::make_unique<FrameReader>(source_, blockframes);
}

const LevelAnalysis& Track::analyse(ScanObserver* observer, unsigned threads, bool withdr) {
    if (!analysis_) {
        measures::DrBlocks blocks;
        const LevelAnalysis a =
            analyselevels(source_, declaredframes(), *left_, *right_, observer, threads, withdr ? &blocks : nullptr);
        std::optional<measures::DrResult> dr;
        if (withdr && !a.pass.stopped) dr = blocks.result(a.pass.firstcounted + a.pass.framescounted);
        setanalysis(a, dr);
    }
    return *analysis_;
}

const measures::DrResult& Track::measuredr(unsigned threads) {
    if (!dr_) dr_ = measures::filedr(source_, declaredframes(), threads);
    return *dr_;
}

void Track::setanalysis(const LevelAnalysis& analysis, const std::optional<measures::DrResult>& dr) {
    analysis_ = analysis;
    dr_ = dr;
    cliplevels = {analysis.clip.minclip, analysis.clip.maxclip};
}

bool Track::loudnessmeasured(double overthreshold) const {
    return loudness_ && !loudness_->stopped() && loudness_->overthreshold == overthreshold;
}

const LoudnessMeasure& Track::measureloudness(double overthreshold, ScanObserver* observer) {
    if (loudnessmeasured(overthreshold)) return *loudness_;
    measures::LoudnessOptions options;
    options.truepeak = true;
    options.overthreshold = overthreshold;
    measures::Loudness loudness(options);
    const FrameCount frames = declaredframes();
    Overview overview(frames);
    SinkProcessor measured(loudness), drawn(overview);
    const auto read = reader();
    ScanPlan plan;
    plan.end = frames;
    plan.step = kProgressStep;
    const ScanResult scan = runscan(*read, plan, {&measured, &drawn}, observer);
    LoudnessMeasure m;
    m.overthreshold = overthreshold;
    m.result = loudness.result();
    m.scan = scan;
    m.declaredframes = frames;
    m.overview = std::move(overview);
    loudness_ = std::move(m);
    return *loudness_;
}

Pair::Pair(std::shared_ptr<Track> first, std::shared_ptr<Track> second)
    : first_(std::move(first)), second_(std::move(second)) {
    range_ = {0, first_->declaredframes(), 0, 0};
}

bool Pair::headersequal() const { return sameheaders(first_->intake(), second_->intake()); }

std::string Pair::refusal() const {
    if (!first_->accepted()) {
        std::string text;
        for (const auto& r : first_->intake().reasons) text += (text.empty() ? "" : "; ") + r;
        return text;
    }
    if (!headersequal() && !second_->accepted()) return "Not right wav file";
    return {};
}

ReadOffset Pair::findoffset(FrameOffset maxoffset) const {
    const auto reader1 = first_->reader();
    const auto reader2 = second_->reader();
    return findreadoffset(*reader1, *reader2, maxoffset);
}

void Pair::lineup(const ReadOffset& offset) {
    if (!offset.found) return;
    range_ = {0, offset.samplecount, offset.offset1, offset.offset2};
    planned_ = true;
}

Alignment Pair::align() {
    const Alignment a = correctdifferentlength(first_->source(), second_->source());
    range_ = {0, a.samplecount, a.aligned ? a.offset1 : 0, a.aligned ? a.offset2 : 0};
    planned_ = true;
    return a;
}

CompareRange Pair::whole() const {
    CompareRange r = range_;
    r.from = 0;
    return r;
}

void Pair::dropoffsets() {
    range_.offset1 = 0;
    range_.offset2 = 0;
}

DifferenceSearch Pair::nextdifference(FrameIndex from, ScanObserver* observer) const {
    const auto reader1 = first_->reader();
    const auto reader2 = second_->reader();
    const CompareRange compared = whole();
    const CommonFrames planned = commonframes(*reader1, *reader2, compared);
    return searchfrom(*reader1, *reader2, compared, planned, from, observer);
}

PairComparison Pair::compare(FrameIndex from, bool all, const PairWatch& watch) {
    PairRequest request;
    request.from = from;
    request.all = all;
    request.align = plan.align;
    request.maxoffset = plan.maxoffset;
    if (planned_) request.range = range_;
    PairComparison out = comparefiles(first_->source(), second_->source(), request, watch);
    range_ = out.range;
    return out;
}

}  // namespace ondulo
