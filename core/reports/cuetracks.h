// The tracks of a CUE sheet as the album check lists them: each audio track a frame range of
// the file the sheet names for it (an image of the whole disc, or a file per track).
#pragma once

#include <cstdint>

#include <cstddef>
#include <functional>
#include <string>

#include "core/intake/filestream.h"
#include "core/intake/wavfile.h"
#include "core/verify/trackchecksums.h"

namespace ondulo {

// The largest CUE sheet read: one of 99 tracks is a few KB.
constexpr std::uintmax_t kMostSheetBytes = 1 << 20;

struct CueTrackRef {
    std::string sheet;            // the CUE sheet's path, as named
    std::size_t sheetnumber = 0;  // which of the sheets named on its side of the check, from 0
    std::string image;            // the file the track's frames lie in
    int number = 0;               // the sheet's track number
    std::string title, performer;
    int line = 0;                 // the sheet's TRACK line
    // The track's frame 0 in the image, and the frames the sheet gives it: to the next track's
    // INDEX 01 in the same file, else to the end the image declares.
    FrameIndex first = 0;
    FrameCount count = 0;
    FrameCount imageframes = 0;   // the frames the image declares
    bool preemphasis = false;     // FLAGS PRE: the audio is to be de-emphasised on playback
    // On the sheet's first track: the image's frames before its INDEX 01 (a hidden track, or a
    // pre-gap that holds audio); 0 on the others. Not part of any track checked.
    FrameIndex hiddenframes = 0;
    // The sheet's first and last audio track: the AccurateRip rules of a disc's ends.
    verify::TrackPlace place;
};

// The name the check gives a sheet's track in place of a file's path: the sheet's path, '#',
// the track number in two digits ("rip/album.cue#03"). Unique among the sheets' tracks.
std::string cuetrackname(const std::string& sheet, int number);

// The track's frames as a file of their own (rangesource), named cuetrackname; the image is
// opened through `open` (the file by its path when empty).
fileio::ByteSource cuetracksource(const CueTrackRef& track,
                                  const std::function<fileio::ByteSource(const std::string&)>& open = {});

}  // namespace ondulo
