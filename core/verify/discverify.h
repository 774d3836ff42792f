// A rip taken as a disc, and its checksums and AccurateRip verdicts, from one read of each
// track: the disc is track files laid end to end or a CUE sheet (one image or a file per track);
// each track is a frame range of one file, read through the scan driver with the checksum
// processors riding on the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/intake/wavfile.h"
#include "core/verify/arresponse.h"
#include "core/verify/cuesheet.h"
#include "core/verify/discid.h"
#include "core/verify/trackchecksums.h"

namespace ondulo::verify {

struct DiscTrack {
    int number = 0;        // the sheet's track number, or the place in the list (from 1)
    std::size_t file = 0;  // index into DiscLayout::files
    FrameIndex first = 0;  // the track's frame 0 in its file
    FrameIndex count = 0;
    TrackPlace place;
    bool preemphasis = false;
};

struct DiscLayout {
    std::vector<std::string> files;        // paths as opened
    std::vector<FrameIndex> fileframes;    // the whole frames each file holds
    std::vector<DiscTrack> tracks;         // the audio tracks, in disc order
    TableOfContents toc;
    FrameIndex hiddenframes = 0;           // audio before track 1's INDEX 01 in its file
    bool preemphasis = false;              // any track flagged PRE
    // An enhanced CD's data track, in sectors: the sheet's last track when it is data, in a
    // file of its own that is there (its size / 2352).
    std::optional<SectorCount> datatrack;
    // Empty when the disc could be laid out; else the reason (a CUE sheet's names its line).
    std::string error;
    bool ok() const { return error.empty(); }
};

// Track files in the order given, taken as the whole disc without gaps. A file that cannot be
// opened or is not CD audio is an error naming it. A file that does not hold whole sectors is
// taken as its sectors rounded up in the table of contents.
DiscLayout layoutfromfiles(const std::vector<std::string>& paths);

// A CUE sheet (its text, and its path: FILE names are taken relative to its folder). Errors
// name the sheet's line: a parse fault, a missing or unreadable file, an index past its
// file's end, times out of order.
DiscLayout layoutfromcue(const std::string& cuepath, const std::string& text);

struct AccurateRipVerdict {
    bool found = false;
    int version = 0;     // 1 or 2 when found
    int confidence = 0;  // when found
    FrameIndex pressingoffset = 0;  // the shift at which it was found
};

struct TrackVerification {
    TrackChecksumResult sums;            // at offset 0
    std::optional<AccurateRipVerdict> accuraterip;  // when a response was given
    std::string error;                   // the track could not be read whole
};

struct VerifyOptions {
    const AccurateRipResponse* response = nullptr;
    // When a track does not match at offset 0: the pressing offsets within this many frames
    // are searched (0: none).
    FrameIndex maxoffset = 0;
    // Tracks read at the same time, each thread with its own readers (0: one per hardware
    // thread). The results are the same whatever the number.
    unsigned jobs = 1;
};

// The AccurateRip verdicts of a disc's tracks from their checksums at offset 0, however these
// were read: a track that matches no block there is looked for at the pressing offsets within
// `range` frames that the sector-450 checksums of every track point at (a short track has none
// of its own: the rip's shift against a pressing is the disc's), each tried by reading the
// whole track again at that shift. Calls may come from several threads at once.
class PressingSearch {
public:
    PressingSearch(const DiscLayout& disc, const AccurateRipResponse& response, FrameIndex range);
    ~PressingSearch();
    PressingSearch(const PressingSearch&) = delete;
    PressingSearch& operator=(const PressingSearch&) = delete;

    // Track `track`'s sector-450 checksums at every shift (OffsetChecksums::checksums), from a
    // read the caller made anyway; a track not given has its window read when first needed.
    void setshifted(std::size_t track, std::vector<std::uint32_t> checksums);
    // Track `track`'s verdict (pressingoffset 0 when found at offset 0). Throws the file
    // layer's errors of the reads at a shift.
    AccurateRipVerdict verdict(std::size_t track, const TrackChecksumResult& atzero);

private:
    struct Shared;
    const std::set<FrameIndex>& candidates();

    const DiscLayout& disc_;
    const AccurateRipResponse& response_;
    FrameIndex range_;
    std::unique_ptr<Shared> shared_;
};

// One read per track; with the search, one more per pressing offset the sector-450 checksums
// point at, for a track that did not match at offset 0.
// Frames a shifted track would take from outside its file count as silence.
// The tracks are read on up to options.jobs threads, which are all joined before it returns;
// the results come in track order, a track that cannot be read carrying its error.
std::vector<TrackVerification> verifytracks(const DiscLayout& disc, const VerifyOptions& options);

}  // namespace ondulo::verify
