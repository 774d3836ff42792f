// Two files compared from their intake to the report, as `ondulo-cli compare` and the album
// check run it: the header test, the read offset search or the alignment when asked, then the
// search for the first difference or the full report, and what each file held outside the
// compared part. Every step reads the files through the two sources it is given, so the whole
// answer comes from the files those sources opened first, also when a path is replaced or
// removed while the comparison runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/scans/comparison.h"
#include "core/reports/comparedframes.h"
#include "core/intake/filestream.h"
#include "core/views/overview.h"
#include "core/scans/readoffset.h"
#include "core/intake/wavfile.h"

namespace ondulo {

struct PairRequest {
    FrameIndex from = 0;                  // first common frame to compare
    bool align = false;                   // when the headers differ, line the files up first
    std::optional<FrameOffset> maxoffset; // look for a read offset of up to this many frames first
    bool all = false;                     // the full report, not only the first difference
    // A range the caller lined up already (a Pair's plan): compared as it is from `from` on,
    // with no offset search and no alignment.
    std::optional<CompareRange> range;
};

struct PairComparison {
    bool headersequal = false;
    std::optional<ReadOffset> offsetsearch;  // when a read offset was looked for
    std::optional<bool> aligned;             // when the alignment ran
    CompareRange range{0, 0, 0, 0};
    ScanResult first;                        // the first difference, or the end
    std::optional<DifferenceReport> report;  // with `all`
    Coverage coverage;
};

// Why a pair cannot be compared: which file (1 or 2) and the text to report.
struct PairFailure {
    int file = 1;
    std::string text;
    // For a refused file: why, and what it holds (refusaldetail); empty otherwise.
    std::vector<std::string> reasons;
    std::string detail;
    std::string kind;  // what the file is ("WAV", "FLAC", "MP3", ...); empty when not known
};

// What a comparison tells as it runs. Both are optional.
struct PairWatch {
    // The observer of the scan over the range it is about to compare (progress, a stop).
    std::function<ScanObserver*(const CompareRange&)> progress;
    // Rides on the full report's read: handed the first file's frames of every common frame
    // it compares, at their frame numbers in the first file (it should not end the scan).
    FrameProcessor* file1frames = nullptr;
    // With the full report: handed every frame of the first file's sample data, frame 0 on,
    // each once and in file order, on the comparison's own reads (the frames before the
    // compared part are read ahead of it, those after it where their silence is counted).
    // A frame the file no longer held when it was read is not handed on. It should not end
    // the scan.
    FrameProcessor* file1inorder = nullptr;
};

// Compares the pair; throws PairFailure when the first file is not one the header test
// accepts, when the headers differ and the second is not, or when a file cannot be opened or
// read (the file layer's text).
PairComparison comparefiles(const fileio::ByteSource& file1, const fileio::ByteSource& file2,
                            const PairRequest& request, const PairWatch& watch = {});

}  // namespace ondulo
