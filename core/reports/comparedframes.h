// How much of each file a comparison compared, and what it left out: the frames that only
// one file holds (before the compared part, after it, or cut off), whether they are digital
// silence, and a file that ended while it was read. The command line and the comparison
// viewer both report from here.
#pragma once

#include <string>
#include <vector>

#include "core/scans/comparison.h"

namespace ondulo {

// The common frames that both files hold from range.from on, before range.samplecount:
// first to end - 1 (none when end <= first). Taken before a scan, so that a file that ends
// sooner while the scan reads it shows afterwards.
struct CommonFrames {
    FrameIndex frames1 = 0;  // each file's frames of sample data (dataframes)
    FrameIndex frames2 = 0;
    FrameIndex first = 0;
    FrameIndex end = 0;
};

CommonFrames commonframes(FrameReader& reader1, FrameReader& reader2, const CompareRange& range);

struct FileCoverage {
    FrameIndex frames = 0;           // the file's frames of sample data when the comparison began
    FrameIndex before = 0;           // its frames 0 to before - 1 lie before the compared part
    FrameIndex after = 0;            // its last `after` frames lie after the compared part
    FrameIndex nonsilentbefore = 0;  // of the frames before and after, those that are not digital
    FrameIndex nonsilentafter = 0;   // silence; a frame that could not be read counts as not silent
    FrameIndex unread = 0;           // frames the file no longer held when they were read
    bool ranout = false;             // the compared part ends where this file's frames end, before samplecount
    FrameIndex onlyin() const { return before + after; }
    FrameIndex nonsilent() const { return nonsilentbefore + nonsilentafter; }
};

struct Coverage {
    FrameIndex first = 0;           // the compared part: common frames first to end - 1
    FrameIndex end = 0;
    FrameIndex framescompared = 0;  // common frames compared: up to the find when the search stopped at one
    FrameIndex samplecount = 0;
    FileCoverage file1, file2;
    bool differs = false;           // a compared frame differs
    bool fileendedearly() const { return file1.unread > 0 || file2.unread > 0; }
    // The same audio: no compared frame differs and every frame outside the compared part is
    // digital silence.
    bool sameaudio() const { return !differs && file1.nonsilent() == 0 && file2.nonsilent() == 0; }
};

// What a comparison of `range` covered, once its scan ended as `scan` (Found, or End; a
// stopped scan is taken as ended there). `planned` is what commonframes gave before the scan.
// The compared part runs from planned.first to the end of the scan; after a find it runs to
// planned.end, since the frames after the find are in both files, but only the frames up to
// the find count as compared. `differs` tells whether a compared frame differs (the report's
// count; a find always differs). Reads the frames outside the compared part to tell whether
// they are silent. Throws EReadError only when the system fails to read.
Coverage coverage(FrameReader& reader1, FrameReader& reader2, const CompareRange& range, const CommonFrames& planned,
                  const ScanResult& scan, bool differs);

// The first file's frames before the compared part, read ahead of the comparison for a
// processor that takes the first file's frames in file order (readahead), and that processor.
struct FirstFileAhead {
    FrameProcessor* rider = nullptr;
    FrameIndex before = 0;     // frames 0 .. before - 1 were read and handed to the rider
    FrameIndex nonsilent = 0;  // of those, as coverage() counts them
    FrameIndex unread = 0;
};
FirstFileAhead readahead(FrameReader& reader1, const CompareRange& range, const CommonFrames& planned,
                         FrameProcessor& rider);
// coverage() when readahead() ran before the scan: the frames before the compared part are
// not read again, and the rider is handed the first file's frames after it as they are read,
// so that with the scan's own frames it has had each frame of the first file once, in order.
Coverage coverage(FrameReader& reader1, FrameReader& reader2, const CompareRange& range, const CommonFrames& planned,
                  const ScanResult& scan, bool differs, const FirstFileAhead& ahead);

// What the comparison left out, in sentences for people naming the files name1 and name2:
// which file, how many frames, from what time, and whether they are silent. `quiet` marks a
// note on silent frames when no file ran out before samplecount.
struct CoverageNote {
    std::string text;
    bool quiet = false;
};
std::vector<CoverageNote> coveragenotes(const Coverage& c, const std::string& name1, const std::string& name2);

// A count with its digits grouped by three ("441,000"); "1 frame", "2 frames" with framestext.
std::string groupeddigits(FrameIndex n);
std::string framestext(FrameIndex n);

}  // namespace ondulo
