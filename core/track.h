// A track and a pair of tracks: what the windows and the command line hold of a file they
// work on, so that neither keeps a file's state of its own.
//
// A Track opens its file once: every reader of it (the level pass, the clipping scans, a
// comparison, every paint) is made from the track's one source, so all it reports comes from
// the file that was opened first, also when the path is replaced or removed meanwhile. Nothing
// here reopens a file by its path.
//
// A Pair holds two tracks and the plan of their comparison: the questions a comparison asks
// of its caller (align when the headers differ? use the read offset found?), the answers, and
// the range to compare once they are given. The windows answer with their boxes, the command
// line with its flags; both then run the one comparison, comparefiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/scans/clippingsearch.h"
#include "core/scans/comparison.h"
#include "core/intake/filestream.h"
#include "core/intake/framereader.h"
#include "core/scans/levelhistogram.h"
#include "core/measures/dynamicrange.h"
#include "core/reports/filecomparison.h"
#include "core/scans/readoffset.h"
#include "core/intake/wavfile.h"
#include "core/measures/loudness.h"
#include "core/views/overview.h"

namespace ondulo {

// The loudness of a whole track with its true peak and overs, as one read measured it.
struct LoudnessMeasure {
    double overthreshold = 0.0;  // dBTP: the overs are the stretches above it
    measures::LoudnessResult result;
    // How the read ended: a measure that was stopped holds figures of part of the track, which
    // no caller shows as the track's; one whose file ended early holds those of the frames read.
    ScanResult scan;
    FrameCount declaredframes = 0;
    Overview overview;  // the frames read, for a strip of the whole track
    bool stopped() const { return scan.end == ScanEnd::Stopped; }
    bool whole() const { return scan.end == ScanEnd::End && !scan.fileendedearly; }
};

class Track {
public:
    static constexpr std::int64_t kDefaultMinimumLength = 3;  // L after Open

    // Opens the source and takes the file in (readintake). Throws the file layer's errors:
    // EFOpenError when it cannot be opened, EReadError for a file shorter than 44 bytes.
    explicit Track(fileio::ByteSource source);
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // The one source every reader of the track reads; copies of it read the same open file.
    const fileio::ByteSource& source() const { return source_; }
    const std::string& path() const { return source_.name(); }
    const Intake& intake() const { return intake_; }
    bool accepted() const { return intake_.accepted(); }

    // The frames the header declares: datasize div 4 of an accepted track, 0 of a refused one.
    FrameCount declaredframes() const;
    // The whole frames the file holds now (FrameReader::fileframes): fewer than declared for a
    // file cut short. Reads the file (for FLAC, decodes its last frames); throws the file
    // layer's errors.
    FrameIndex presentframes() const;

    // A reader of the track's one source, with a position and buffer of its own.
    std::unique_ptr<FrameReader> reader(std::size_t blockframes = FrameReader::kDefaultBlockFrames) const;

    // ---- The level analysis, computed once and kept.
    bool analysed() const { return analysis_.has_value(); }
    // The level pass over the declared frames (analyselevels) unless it has run already; a
    // stopped pass is kept as it stopped. Throws what analyselevels throws; nothing is then kept.
    // With `withdr` the DR is computed on the same read (dr()): about a fifth more work for the
    // pass, so only when asked for.
    const LevelAnalysis& analyse(ScanObserver* observer = nullptr, unsigned threads = 0, bool withdr = false);
    // The analysis and counts (left(), right()) as another scan computed them: a caller that
    // filled the counters through mutableleft()/mutableright() (a LevelCounting riding on a
    // comparison) hands in the result here, with the DR if it computed one. The clip levels in
    // use become the ones found.
    void setanalysis(const LevelAnalysis& analysis, const std::optional<measures::DrResult>& dr = std::nullopt);
    // The DR of the frames the analysis read: absent before it, and after a pass that was
    // stopped (a part of the track has no figure of the track).
    const std::optional<measures::DrResult>& dr() const { return dr_; }
    // The DR unless it is known: by a read of its own (filedr) over the frames the analysis
    // covers. Throws the file layer's errors; nothing is then kept.
    const measures::DrResult& measuredr(unsigned threads = 0);
    // Present once analysed: the analysis and the counts it was made from.
    const std::optional<LevelAnalysis>& analysis() const { return analysis_; }
    const LevelCounts& left() const { return *left_; }
    const LevelCounts& right() const { return *right_; }
    LevelCounts& mutableleft() { return *left_; }
    LevelCounts& mutableright() { return *right_; }
    // Forgets the analysis (the counts stay as they are until the next one).
    void forgetanalysis() {
        analysis_.reset();
        dr_.reset();
    }

    // ---- The loudness, true peak and overs: measured on request (the true peak costs
    // several times a plain read) and kept.
    const std::optional<LoudnessMeasure>& loudness() const { return loudness_; }
    // Whether a measure at this threshold is kept that ran to the track's end (or to where
    // its file ended).
    bool loudnessmeasured(double overthreshold) const;
    // One read of the declared frames with the loudness and the overview riding on it, a
    // progress point every kProgressStep frames, unless loudnessmeasured(overthreshold). A
    // stopped measure is kept as it stopped (the next call measures again). Throws the file
    // layer's errors; nothing is then kept.
    const LoudnessMeasure& measureloudness(double overthreshold, ScanObserver* observer = nullptr);

    // ---- What the user set.
    // The clip levels the scans use: the ones found once analysed, or as set by hand
    // (kNoMinClip / kNoMaxClip: no level on that side).
    ClipLevelsInUse cliplevels{kNoMinClip, kNoMaxClip};
    // L, the minimum length of a clipped run in samples, as entered; minimumfollowers() gives m.
    std::int64_t minimumlength = kDefaultMinimumLength;
    std::int32_t followers() const { return minimumfollowers(minimumlength); }

private:
    fileio::ByteSource source_;
    Intake intake_;
    std::unique_ptr<LevelCounts> left_, right_;
    std::optional<LevelAnalysis> analysis_;
    std::optional<LoudnessMeasure> loudness_;
    std::optional<measures::DrResult> dr_;
};

// The answers a comparison needs before it runs; the command line sets them from its flags,
// the windows from their boxes.
struct ComparePlan {
    // "Align when the headers differ?": run correctdifferentlength (only asked when they differ).
    bool align = false;
    // "Look for a read offset?": up to this many frames each way (kDefaultMaxReadOffset as a rule).
    std::optional<FrameOffset> maxoffset;
};

class Pair {
public:
    // The first track is the current one: it must pass the header test to be compared.
    Pair(std::shared_ptr<Track> first, std::shared_ptr<Track> second);

    Track& first() const { return *first_; }
    Track& second() const { return *second_; }
    const std::shared_ptr<Track>& firsttrack() const { return first_; }
    const std::shared_ptr<Track>& secondtrack() const { return second_; }

    // ---- The questions, from the two intakes (no frame is read).
    // Whether the two files count as having the same header (sameheaders).
    bool headersequal() const;
    // "Align when the headers differ?" is asked only then.
    bool asksalign() const { return !headersequal(); }
    // Why the pair cannot be compared at all, empty when it can: the first track is refused
    // (its reasons, joined by "; "), or the headers differ and the second is refused
    // ("Not right wav file").
    std::string refusal() const;

    ComparePlan plan;

    // ---- Answered one step at a time (the windows' way): each step reads through the tracks'
    // sources and leaves the range ready to compare.
    // Looks for the read offset within maxoffset (findreadoffset); "use the read offset
    // found?" is then for the caller, who answers with lineup().
    ReadOffset findoffset(FrameOffset maxoffset) const;
    // Lines the files up at an offset found: the range then covers the frames both hold there.
    void lineup(const ReadOffset& offset);
    // Runs correctdifferentlength; when it aligns, the range starts at its offsets; either way
    // the range then covers its samplecount (the shorter file's frames, unaligned).
    Alignment align();
    // The range to compare: the first track's declared frames from frame 0 of both until a
    // step above moved it. `from` is 0 here; compare() sets it.
    const CompareRange& range() const { return range_; }
    // Whether a step above set the range (then compare() compares it as it is).
    bool planned() const { return planned_; }
    // The range from its first common frame on: what the windows search and list.
    CompareRange whole() const;
    // Back to the files' first frames, the range's length kept: a new Open in the windows.
    void dropoffsets();

    // ---- The windows' search: the first difference at or after common frame `from` of
    // whole(), through new readers of the tracks' sources, and what the comparison of whole()
    // covered; the same scans as compare() without `all`. Throws the file layer's errors.
    DifferenceSearch nextdifference(FrameIndex from, ScanObserver* observer = nullptr) const;

    // ---- The comparison: comparefiles through the tracks' sources. After lineup() or align()
    // it compares range() as it stands; otherwise it runs the plan (the offset search and the
    // alignment as answered) first. The range compared is kept in range(). Throws PairFailure
    // as comparefiles does.
    PairComparison compare(FrameIndex from, bool all, const PairWatch& watch = {});

private:
    std::shared_ptr<Track> first_, second_;
    CompareRange range_{0, 0, 0, 0};
    bool planned_ = false;
};

}  // namespace ondulo
