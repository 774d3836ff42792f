// The album check of one track, typed: every figure the check reports of a track and its
// verdict, computed from the scans and formatted elsewhere (JSON, CSV, the text table).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/measures/dynamicrange.h"
#include "core/measures/loudness.h"
#include "core/reports/levelstatistics.h"
#include "core/intake/filestream.h"
#include "core/scans/levelhistogram.h"
#include "core/reports/cuetracks.h"
#include "core/reports/filecomparison.h"
#include "core/scans/readoffset.h"
#include "core/track.h"
#include "core/verify/trackchecksums.h"
#include "core/verify/verification.h"

namespace ondulo {

// A track is Ok only when it was read whole and, with a second rip, compared. When several
// apply, the first in this order wins: Error, Refused, Short, Unpaired, Differs, Offset,
// Clipped, Ok.
enum class Verdict {
    Ok,
    Clipped,   // clipped runs of at least L frames were found
    Differs,   // a compared frame differs, or sound one rip lacks beyond what a read offset explains
    Refused,   // the header test refused it
    Error,     // it could not be read
    Short,     // fewer frames present than declared, or the file ended (shrank) while it was read
    Unpaired,  // a second rip was given and it has no partner there (or, of the second rip, no track took it)
    Offset,    // the same audio at a read offset; the rips differ only in the frames one lacks at the edges
};
// The verdict's name in the check's records ("ok", "clipped", ...).
const char* verdictname(Verdict verdict);

struct TrackCheckOptions {
    std::int64_t minimumlength = Track::kDefaultMinimumLength;  // L, held to 1..41 by minimumfollowers
    FrameOffset maxoffset = kDefaultMaxReadOffset;              // the read offset search of a pair
    bool secondrip = false;  // a second rip was given: a track without a partner is Unpaired
    // How a path is opened (the command line counts the bytes read for its progress); the
    // file itself when empty.
    std::function<fileio::ByteSource(const std::string& path)> source;
    // A caller's own processors, handed every frame of the track, 0 on, each once and in file
    // order, on the check's one read of it (also with a pair, whatever the read offset or the
    // alignment); their end() comes once that read is over. Not for tracks checked at once.
    std::vector<FrameProcessor*> riders;
    // Where the track lies on its disc: the AccurateRip sums of the first and last track leave
    // out the frames at the disc's ends.
    verify::TrackPlace place;
    // With a verification (a saved AccurateRip response, a ripping log), the track is verified
    // from the checksums of the check's read as track `disctrack` (from 0) of its disc.
    std::shared_ptr<const verify::DiscVerification> verification;
    std::optional<std::size_t> disctrack;
    // With a value, the track's loudness rides on the same read (and, with
    // LoudnessOptions::truepeak, its true peak and overs); TrackCheck::loudness keeps the first
    // `overskept` overs and counts them all.
    std::optional<measures::LoudnessOptions> loudness;
    std::size_t overskept = 100;
};

// The loudness of a track as the check measured it.
struct TrackLoudness {
    measures::LoudnessResult figures;  // overs: the first TrackCheckOptions::overskept
    std::size_t overs = 0;             // every over found
    bool loudness = true;              // LoudnessOptions::loudness: the loudness was asked for
    // False when the track is short (cut, or the file ended while it was read): the figures
    // are then of a part only, and neither shown nor counted in the album's.
    bool whole = true;
    // The measure itself, for the album's figures (from every track's gated blocks).
    std::shared_ptr<const measures::Loudness> measure;
};

struct TrackCheck {
    std::string file;
    Verdict verdict = Verdict::Error;
    // Verdict Error: why the track could not be checked (the file layer's text; for a pair,
    // prefixed with the path of the file it is about).
    std::string error;

    // From here on, set for every verdict but Error (a track in error counts no frames).
    bool accepted = false;
    std::vector<std::string> reasons;  // the refusal messages; empty when accepted
    // Of an accepted track: the whole frames the file holds (no more than its header
    // declares; after a file ended while it was read, what it still held), and the frames
    // the header declares.
    std::optional<FrameIndex> frames;
    std::optional<FrameIndex> framesdeclared;
    bool fileendedearly = false;  // a scan met the end of the file before the frames it was to read
    // The level pass: the clip levels found, the clipped samples and the peak (all 0, and no
    // clip level, for a refused track).
    ClipLevels clip;
    LevelStatistics levels;
    // The clipping scan, run only when a clip level was found.
    ClipRunStatistics runs;
    // The DR of the frames read (all of them unless the file ended early); absent for a
    // refused track.
    std::optional<measures::DrResult> dr;

    // With a second rip, of an accepted track: the partner and the comparison (compare --all
    // with the read offset search).
    std::optional<std::string> against;
    std::optional<PairComparison> comparison;
    // Verdict Unpaired: what the track lacked. secondrip: a track of the second rip.
    std::string lacking;
    bool secondrip = false;

    // The track's CRCs and AccurateRip sums, when the caller had them ride on the read and
    // every frame came.
    std::optional<verify::TrackChecksumResult> checksums;
    // With a verification asked for, of a track that was taken in: the record `verify` gives
    // of it (an error when it was not read whole).
    std::optional<verify::TrackRecord> verified;

    // A track of a CUE sheet: where it lies (its figures are of its frame range).
    std::optional<CueTrackRef> cue;

    // With TrackCheckOptions::loudness, of an accepted track that was read.
    std::optional<TrackLoudness> loudness;

    bool isshort() const { return frames && framesdeclared && (*frames < *framesdeclared || fileendedearly); }
};

// Checks the track, and with a pair (whose first track is `track`) compares it with the
// pair's second. Never throws: a file that cannot be read gives the verdict Error.
TrackCheck checktrack(Track& track, Pair* pair, const TrackCheckOptions& options);
// The same for a file by its path, with its partner by path when it has one: opens each once.
TrackCheck checktrack(const std::string& path, const std::optional<std::string>& against,
                      const TrackCheckOptions& options);
// A track of the second rip that no track took: its own figures, verdict Unpaired.
TrackCheck checkunpaired(const std::string& path, const TrackCheckOptions& options);

// Whether a comparison found the same audio at a read offset, the two files differing only in
// the frames that the offset leaves one of them without at each edge (no more than the offset).
bool sameaudioatoffset(const PairComparison& c);

}  // namespace ondulo
