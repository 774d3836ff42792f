// What the loudness window and the overs list show of a track's loudness measure, as text:
// worked out here so that the windows only place it. A figure the measure does not hold (not
// measured yet, stopped, a track too quiet to gate) reads as a word, never as a number.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/track.h"
#include "core/views/lists.h"
#include "core/views/overview.h"

namespace ondulo {

struct LoudnessTexts {
    std::string integrated;      // "-23.0 LUFS"
    std::string range;           // "4.2 LU"
    std::string samplepeak;      // "L -0.50 dBFS   R -1.20 dBFS"
    std::string truepeak;        // "L +2.51 dBTP   R +2.51 dBTP"
    std::string replaygain;      // "+5.00 dB"
    std::string replaygainpeak;  // "0.944061"
    std::string overs;           // "3 overs above +0.0 dBTP"
    // How far the measure went: empty for a whole track, otherwise why the figures are missing
    // or of part of the track.
    std::string status;
    bool figures = false;  // the figures above are measured values
};

// The texts of a track's measure; `measure` absent: not measured yet.
LoudnessTexts loudnesstexts(const std::optional<LoudnessMeasure>& measure);

// The threshold as the window's field shows it: "0.0", "-1.5".
std::string thresholdtext(double dbtp);

// --- the overs list ----------------------------------------------------------------------

ListRow overslistheader();  // Time (s), Frame, Length (frames), Channels, True peak (dBTP)
ListRow overslistrow(const measures::OverRun& over);
// The overs as marks on the strip, in the channels they are over in.
std::vector<MarkedFrames> overslistmarks(const std::vector<measures::OverRun>& overs);
// The count, the threshold and the highest true peak; or why there is no list.
std::string overslisttotals(const std::optional<LoudnessMeasure>& measure);

}  // namespace ondulo
