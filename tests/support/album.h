// A small generated album and its second rip, for the album check's tests: a clipped track,
// a pair with one differing frame, a refused file, and a track only the second rip holds.
#pragma once

#include <string>

#include "core/intake/wavfile.h"

struct TestAlbum {
    std::string first;   // the folder of the first rip
    std::string second;  // the folder of the second rip
    ondulo::FrameIndex differingframe = 0;  // the one frame of "02 Pair" that differs
};
// Writes both rips under `folder` (which must exist).
TestAlbum writetestalbum(const std::string& folder);
