/*
 * Works out which frames two files share under their offsets, and tells afterwards what a
 * comparison left out of each file. The common bounds are planned before the scan; the coverage is
 * then built from where the scan ended, by reading each file's head and tail for sound, and the
 * notes put it into sentences. Throughout, frame i of the comparison is frame i + offset of a
 * file. The head of the first file can be read ahead, with a second processor riding along, and
 * its counts are reused if the bounds still agree.
 */
#include "core/reports/comparedframes.h"

#include <algorithm>
#include <cstring>

#include "core/intake/rawframes.h"

namespace ondulo {

namespace {

// Counts the frames it is handed that are not digital silence.
class NonSilentCount final : public FrameProcessor {
public:
    std::size_t frames(const FrameBlock& block) override {
        FrameIndex zero = 0;
        // Each frame is loaded as one 32-bit word and is silent only if the whole word is 0.
        for (std::size_t i = 0; i < block.count; ++i) zero += load32(block.bytes + kFrameBytes * i) == 0;
        nonsilent += static_cast<FrameIndex>(block.count) - zero;
        return block.count;
    }
    FrameIndex nonsilent = 0;
};

// Counts the frames from..to-1 of a file that are not digital silence; frames the file no
// longer holds count as not silent and as unread.
void countnonsilent(FrameReader& reader, FrameIndex from, FrameIndex to, FrameIndex& nonsilent, FrameIndex& unread,
                    FrameProcessor* rider = nullptr) {
    NonSilentCount count;
    // The rider, when there is one, gets the same frames in the same pass, so they are not read
    // twice.
    const ScanResult r = runscan(reader, {from, to}, {&count, rider});
    nonsilent += count.nonsilent;
    // If 100 to 200 was asked for and the file ended at 150, 50 frames are added to both counts.
    // Counting them as not silent keeps a missing part from being reported as silence.
    if (r.fileendedearly) {
        nonsilent += to - r.frame;
        unread += to - r.frame;
    }
}

std::string silence(FrameIndex nonsilent) { return nonsilent == 0 ? "silent" : "not silent"; }

std::string span(FrameIndex frames) { return framestext(frames) + " (" + secondstext(frames) + " s)"; }

}  // namespace

// The sign is taken off the text before grouping, so that it neither counts as a digit nor needs a
// negation that could overflow. For -123456 the comma falls where three digits remain, giving
// -123,456.
std::string groupeddigits(FrameIndex n) {
    const bool negative = n < 0;
    std::string digits = std::to_string(n);
    if (negative) digits.erase(0, 1);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

std::string framestext(FrameIndex n) { return groupeddigits(n) + (n == 1 ? " frame" : " frames"); }

// With 1,000 frames in each file, a range of 0 to 2,000 and offsets 0 and -10, the second file
// starts at comparison frame 10, so `first` is 10 and `end` is 1,000. Files that do not overlap
// give an `end` below `first`, which users of the result must allow for.
CommonFrames commonframes(FrameReader& reader1, FrameReader& reader2, const CompareRange& range) {
    CommonFrames c;
    c.frames1 = dataframes(reader1);
    c.frames2 = dataframes(reader2);
    c.first = std::max({range.from, FrameIndex{-range.offset1}, FrameIndex{-range.offset2}});
    c.end = std::min({range.samplecount, c.frames1 - range.offset1, c.frames2 - range.offset2});
    return c;
}

// The first frame of the compared part in a file.
FrameIndex partstart(const CommonFrames& planned, FrameIndex frames, FrameOffset offset) {
    // If the compared part would start past the file's end, the whole file counts as lying before
    // it.
    return std::clamp<FrameIndex>(planned.first + offset, 0, frames);
}

// Hands the rider the first file's frames up to the compared part; coverage() later hands it those
// after. The result keeps a pointer to the rider, which must therefore live until that call.
FirstFileAhead readahead(FrameReader& reader1, const CompareRange& range, const CommonFrames& planned,
                         FrameProcessor& rider) {
    FirstFileAhead ahead;
    ahead.rider = &rider;
    ahead.before = partstart(planned, planned.frames1, range.offset1);
    countnonsilent(reader1, 0, ahead.before, ahead.nonsilent, ahead.unread, &rider);
    return ahead;
}

Coverage coverage(FrameReader& reader1, FrameReader& reader2, const CompareRange& range, const CommonFrames& planned,
                  const ScanResult& scan, bool differs) {
    return coverage(reader1, reader2, range, planned, scan, differs, FirstFileAhead{});
}

Coverage coverage(FrameReader& reader1, FrameReader& reader2, const CompareRange& range, const CommonFrames& planned,
                  const ScanResult& scan, bool differs, const FirstFileAhead& ahead) {
    Coverage c;
    const bool found = scan.end == ScanEnd::Found;
    c.first = planned.first;
    c.end = planned.first;
    // The test is needed because clamp requires ordered bounds, and an empty common part may have
    // them reversed. A difference found does not shorten the part: with 10 to 1,000 planned and a
    // difference at 49, `end` stays 1,000 and 40 frames count as compared. A scan that ended at
    // 600 without one gives 600 and 590.
    if (planned.end > planned.first) c.end = found ? planned.end : std::clamp(scan.frame, planned.first, planned.end);
    c.framescompared = found ? scan.frame + 1 - planned.first : c.end - c.first;
    c.samplecount = range.samplecount;
    c.differs = differs || found;

    auto fill = [&](FileCoverage& f, FrameReader& reader, FrameIndex frames, FrameOffset offset, const FirstFileAhead* read) {
        f.frames = frames;
        f.before = partstart(planned, frames, offset);
        // The lower bound is the end of the head, so no frame is counted both before and after the
        // compared part.
        const FrameIndex afterfrom = std::clamp<FrameIndex>(c.end + offset, f.before, frames);
        f.after = frames - afterfrom;
        // Counts read ahead are used only if they cover exactly this head; otherwise it is read
        // again.
        if (read != nullptr && read->before == f.before) {
            f.nonsilentbefore = read->nonsilent;
            f.unread = read->unread;
        } else {
            countnonsilent(reader, 0, f.before, f.nonsilentbefore, f.unread);
        }
        countnonsilent(reader, afterfrom, frames, f.nonsilentafter, f.unread, read != nullptr ? read->rider : nullptr);
        // With 1,000 frames to compare, no offsets and no difference, files of 600 and 800 frames
        // stop the scan at 600: the first ran out and the second did not. A found difference rules
        // this out for both.
        f.ranout = !found && c.end < range.samplecount && (c.end + offset >= frames || f.unread > 0);
    };
    fill(c.file1, reader1, planned.frames1, range.offset1, ahead.rider != nullptr ? &ahead : nullptr);
    fill(c.file2, reader2, planned.frames2, range.offset2, nullptr);
    return c;
}

// The flag in a note is true only where a head or tail left out is wholly silent. Notes on files
// that ended come first, in a loop of their own, ahead of those on heads and tails.
std::vector<CoverageNote> coveragenotes(const Coverage& c, const std::string& name1, const std::string& name2) {
    std::vector<CoverageNote> notes;
    const FileCoverage* files[] = {&c.file1, &c.file2};
    const std::string* names[] = {&name1, &name2};
    for (int i = 0; i < 2; ++i) {
        const FileCoverage& f = *files[i];
        const FileCoverage& g = *files[1 - i];
        const std::string& name = *names[i];
        const std::string& other = *names[1 - i];
        if (f.unread > 0)
            notes.push_back({name + " ended during the comparison: " + framestext(f.unread) + " of it, from " +
                                 secondstext(f.frames - f.unread) + " s on, could not be read",
                             false});
        if (f.ranout) {
            // The other file's tail is described only if that file did not run out as well. If
            // both did, each gets its own end and the number of frames missing from the range.
            if (g.after > 0 && !g.ranout)
                notes.push_back({name + " ends " + span(g.after) + " before " + other + ": " + other + " from " +
                                     secondstext(g.frames - g.after) + " s on is " + silence(g.nonsilentafter),
                                 false});
            else
                notes.push_back({name + " ends at " + secondstext(f.frames - f.after) + " s, " +
                                     framestext(c.samplecount - c.end) + " before the end of the comparison",
                                 false});
        }
    }
    for (int i = 0; i < 2; ++i) {
        const FileCoverage& f = *files[i];
        const std::string& name = *names[i];
        if (f.before > 0)
            notes.push_back({name + " starts " + span(f.before) + " before the compared part: " + name + " up to " +
                                 secondstext(f.before) + " s is " + silence(f.nonsilentbefore),
                             f.nonsilentbefore == 0});
        // A tail that a file's running out explains is told above.
        if (f.after > 0 && !f.ranout && !files[1 - i]->ranout)
            notes.push_back({name + " goes on " + span(f.after) + " after the compared part: " + name + " from " +
                                 secondstext(f.frames - f.after) + " s on is " + silence(f.nonsilentafter),
                             f.nonsilentafter == 0});
    }
    return notes;
}

}  // namespace ondulo
