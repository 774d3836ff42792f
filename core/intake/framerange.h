// A track as a frame range of a bigger file (a CUE sheet's image), without a copy.
//
// The range reads as a canonical WAV file of its own: a 44-byte header that declares the
// range's frames, then frame k of the range is frame first + k of the image. Every reader,
// scan, viewer and list takes such a source as it takes a file, and reports figures and
// frame numbers from the range's start. The frames come through the one frame reader of the
// image (WAV or FLAC), so a FLAC image is decoded only where the range lies.
//
// Where the image ends inside the range, the range's file is cut short there, as a WAV file
// cut short is: a track that ended early, never a whole one.
#pragma once

#include <string>

#include "core/intake/filestream.h"
#include "core/intake/wavfile.h"

namespace ondulo {

// The most frames a range may declare: a WAV header's data size must give it, and sizes a
// streaming writer leaves (0x7FFFF000 bytes on) would be read as "to the end of the file".
constexpr FrameCount kMostRangeFrames = (0x7FFFF000 / kFrameBytes) - 1;

// Frames [first, first + count) of `image` as a file named `name`. Nothing is read until a
// stream is opened; the image must be CD audio (a refused image gives a range with no frames).
// Throws std::invalid_argument for a negative first frame or a count outside 1..kMostRangeFrames (a data size of 0 would
// read as "to the end of the file").
fileio::ByteSource rangesource(const fileio::ByteSource& image, FrameIndex first, FrameCount count, std::string name);

}  // namespace ondulo
