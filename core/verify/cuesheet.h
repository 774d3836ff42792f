// CUE sheets: the track list of a rip as one image file or one file per track.
//
// A parser of our own rather than the Debian library: a CUE sheet comes with the files it
// describes, from anywhere, and that library had an out-of-bounds write fixed in 2023; a small
// parser that checks every field is easier to keep safe (fuzz/fuzz_cuesheet.cpp runs it on
// arbitrary bytes).
//
// Read: FILE (types WAVE, BINARY, MOTOROLA, AIFF, MP3; the name quoted or not), TRACK nn and its
// mode (AUDIO, CDG, MODE1/..., MODE2/..., CDI/...), INDEX nn mm:ss:ff, PREGAP, POSTGAP, FLAGS
// (PRE, DCP, 4CH, SCMS), ISRC, CATALOG, TITLE, PERFORMER; REM, SONGWRITER and the other CD-TEXT
// fields are passed over. A UTF-8 byte-order mark and CR LF or CR line ends are taken.
// Anything else is an error that names its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/verify/discid.h"
#include "core/intake/wavfile.h"

namespace ondulo::verify {

enum class CueFileType { Wave, Binary, Motorola, Aiff, Mp3 };

struct CueFile {
    std::string name;  // as written (the bytes between the quotes)
    CueFileType type = CueFileType::Wave;
    int line = 0;
};

struct CueIndex {
    int number = 0;          // 0 to 99
    std::size_t file = 0;    // the FILE it lies in: the last FILE before it
    SectorCount at = 0;      // sectors from the start of that file (mm:ss:ff, 75 sectors a second)
    int line = 0;
};

struct CueFlags {
    bool preemphasis = false;  // PRE
    bool copypermitted = false;  // DCP
    bool fourchannel = false;  // 4CH
    bool scms = false;         // SCMS
};

struct CueTrack {
    int number = 0;
    std::string mode;  // "AUDIO", "MODE1/2352", ...
    bool audio() const { return mode == "AUDIO"; }
    std::vector<CueIndex> indexes;  // in order, the first 00 or 01
    SectorCount pregap = 0;   // silence the sheet adds before the track, not in any file
    SectorCount postgap = 0;  // after the track, not in any file
    CueFlags flags;
    std::string isrc, title, performer;
    int line = 0;  // the TRACK line

    const CueIndex& index01() const;  // every track that parsed has one (else an index at 0)
};

struct CueSheet {
    std::string catalog, title, performer;
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;

    // The sectors before track 1's INDEX 01 in the first file: a hidden track (or a pre-gap
    // holding audio) when not 0.
    SectorCount hiddentracksectors() const;
};

struct CueParse {
    CueSheet sheet;
    std::string error;  // empty when the sheet was read
    int errorline = 0;  // the line (from 1) the error is about
    bool ok() const { return error.empty(); }
};

CueParse parsecuesheet(std::string_view text);

// Where a track's frames lie: `count` frames of file `file` from frame `first` on. A track runs
// from its INDEX 01 to the next track's INDEX 01 in the same file (the next track's pre-gap
// stays with it), the last track of a file to the file's end.
struct TrackSpan {
    std::size_t file = 0;
    FrameIndex first = 0;
    FrameIndex count = 0;
};

struct CueSpans {
    std::vector<TrackSpan> spans;  // one a track, in the sheet's order
    std::string error;
    int errorline = 0;
    bool ok() const { return error.empty(); }
};

// `fileframes`: the frames each of the sheet's files holds, in the sheet's order. An index at or
// past its file's end is an error naming its line.
CueSpans trackspans(const CueSheet& sheet, const std::vector<FrameIndex>& fileframes);

// The silence the sheet adds inside audio track `k`'s stretch of the disc, given its span: the
// track's POSTGAP and the next track's PREGAP when that is audio. On the disc it lies after the
// track's audio: before the next track's INDEX 00 when that lies in the span, else after the
// span's last frame. In TrackPlace's terms (silenceat from the span's first frame).
struct TrackSilence {
    FrameIndex at = 0;
    FrameIndex frames = 0;
};
TrackSilence tracksilence(const CueSheet& sheet, std::size_t k, const TrackSpan& span);

// The disc the sheet stands for, from the spans of its audio tracks: the files' audio laid end
// to end from sector 150 on with the PREGAP and POSTGAP silences between, each track starting
// at its INDEX 01; data tracks after the audio, in files of their own, are left out (give an
// enhanced CD's data track with withdatatrack). nullopt when a file does not hold whole
// sectors, there is no audio track, audio follows a data track or shares a file with one.
std::optional<TableOfContents> cuetoc(const CueSheet& sheet, const std::vector<FrameIndex>& fileframes);

}  // namespace ondulo::verify
