// Which tracks an album check checks, and which track of a second rip each is compared with.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/reports/cuetracks.h"

namespace ondulo {

// A path the listing met: a track to check, or one it could not take and why.
struct ListedPath {
    std::string path;
    // The path relative to the folder given (so two "05 x.flac" in different sub-folders
    // differ); the file name of a file given by itself.
    std::string shown;
    // Why it is not a track that can be read: a dangling link, not a regular file, a folder
    // that cannot be listed. Empty for a track.
    std::string error;
    // A track of a CUE sheet: its frame range (also for a track in error, where it is known).
    // `path` is then cuetrackname, `shown` "03 - Title" (the image's name without a title).
    std::optional<CueTrackRef> cue = std::nullopt;
};

// The tracks named: a file as given; a folder as its WAV and FLAC files (by extension, any
// case) sorted by path, with `recursive` its sub-folders' too, links to folders followed once
// each. A CUE sheet (".cue", any case) as its audio tracks (listcuesheet). Every path with
// a track's name that cannot be taken is an entry with its reason, a folder that cannot be listed as well; resource-fork files ("._x.wav") are left out with a note.
struct Listing {
    std::vector<ListedPath> entries;
    std::vector<std::string> notes;  // what was left out on purpose, and why
    std::vector<std::string> tracks() const;  // the paths of the entries without error
};
Listing listtracks(const std::vector<std::string>& paths, bool recursive);
// The audio tracks of a CUE sheet, in its order (data tracks are left out with a note). A
// sheet that cannot be read is one entry in error naming its line; a track whose file is
// missing or not CD audio, or that starts at or past its file's end, is an entry in error
// naming the sheet's line; the other tracks stay.
Listing listcuesheet(const std::string& path, std::size_t sheetnumber);

enum class PairRule { Name, TrackNumber, Order };
// "name", "track number", "order".
const char* pairrulename(PairRule rule);

// Each track's partner in the second rip: tracks of CUE sheets on both sides first, the n-th
// sheet's track with the n-th sheet's of the same number; then by name without the extension (relative to
// the folder given, else the file name), then by a leading track number ("05 Title" with
// "05 - Other title"), each only where it is unique on both sides; then, when neither paired
// any and both sides hold the same count, in sorted order.
struct Pairing {
    std::vector<std::optional<std::string>> partners;  // one per track
    std::vector<std::string> unpaired;                 // tracks of the second rip no track took, in order
    std::vector<PairRule> pairedby;                    // the rules that paired a track, in the order above
};
// `tracks` and `against` are listing entries without error.
Pairing pairtracks(const std::vector<ListedPath>& tracks, const std::vector<ListedPath>& against);

// The leading track number of a name ("05 Title" gives 5), or nothing.
std::optional<long> leadingtracknumber(const std::string& filename);

}  // namespace ondulo
