// Generated CD-audio WAV files: the demo files written during the build, the tests'
// fixtures and the benchmarks' large files all come from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/wavfile.h"

namespace wavgen {

using ondulo::FrameIndex;
using ondulo::TStereoFrame;
using ondulo::TWavHeader;

// Writes a header and frames; `datasize` in the header is whatever the header says.
void writewav(const std::string& path, const TWavHeader& header, const std::vector<TStereoFrame>& frames);
// Writes a canonical CD-audio file holding `frames`.
void writecdwav(const std::string& path, const std::vector<TStereoFrame>& frames);
// Writes raw bytes (for truncated or hostile files).
void writebytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> headerbytes(const TWavHeader& header);

struct MusicOptions {
    FrameIndex frames = 44100 * 10;
    std::uint32_t seed = 1;
    double loudness = 0.35;        // peak level as a fraction of full scale before clipping
    int clipat = 0;                // when > 0: samples are clipped to [-clipat, clipat]
    FrameIndex leadinsilence = 0;  // frames of digital silence before the music
};

// Music-like audio: a few drifting tones with an envelope and some noise, different on
// the two channels; optionally clipped.
std::vector<TStereoFrame> music(const MusicOptions& options);

// Streams a large music-like file to disk block by block without holding it in memory.
void writelargemusic(const std::string& path, FrameIndex frames, const MusicOptions& options);
// Streams a file of `frames` copies of one frame.
void writeconstant(const std::string& path, FrameIndex frames, TStereoFrame frame);

}  // namespace wavgen
