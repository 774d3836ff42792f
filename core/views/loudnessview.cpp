#include "core/views/loudnessview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/reports/comparedframes.h"

namespace ondulo {

namespace {

// dB with `decimals` places and a sign on every value but the silent ones.
std::string dbtext(double level, int decimals, const char* unit, bool sign) {
    const double db = measures::lineartodb(level);
    if (!std::isfinite(db)) return std::string("-inf ") + unit;
    char text[32];
    std::snprintf(text, sizeof text, sign ? "%+.*f %s" : "%.*f %s", decimals, db, unit);
    return text;
}

std::string fixed(double v, int decimals, const char* format = "%.*f") {
    char text[32];
    std::snprintf(text, sizeof text, format, decimals, v);
    return text;
}

std::string perchannel(const std::array<double, 2>& levels, const char* unit, bool sign) {
    return "L " + dbtext(levels[0], 2, unit, sign) + "   R " + dbtext(levels[1], 2, unit, sign);
}

std::string plural(FrameIndex n, const char* one, const char* many) {
    return groupeddigits(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string thresholdtext(double dbtp) {
    std::string t = fixed(dbtp, 1);
    return t == "-0.0" ? "0.0" : t;
}

LoudnessTexts loudnesstexts(const std::optional<LoudnessMeasure>& measure) {
    LoudnessTexts t;
    const std::string none = "not measured";
    if (!measure || measure->stopped()) {
        t.integrated = t.range = t.samplepeak = t.truepeak = t.replaygain = t.replaygainpeak = t.overs = none;
        t.status = !measure ? "Not measured yet."
                            : "Stopped at " + secondstext(measure->scan.frame) + " s: not measured.";
        return t;
    }
    const measures::LoudnessResult& r = measure->result;
    t.figures = true;
    // Too short or too quiet: the gating keeps no block, and there is no loudness to give.
    t.integrated = r.integrated ? fixed(*r.integrated, 1) + " LUFS" : "none (no block passes the gate)";
    t.range = r.range ? fixed(*r.range, 1) + " LU" : "none";
    t.samplepeak = perchannel(r.samplepeak, "dBFS", false);
    t.truepeak = r.truepeak ? perchannel(*r.truepeak, "dBTP", true) : none;
    t.replaygain = r.replaygain ? fixed(*r.replaygain, 2, "%+.*f") + " dB" : "none";
    t.replaygainpeak = fixed(r.replaygainpeak, 6);
    t.overs = plural(static_cast<FrameIndex>(r.overs.size()), "over", "overs") + " above " +
              fixed(measure->overthreshold, 1, "%+.*f") + " dBTP";
    if (measure->scan.fileendedearly)
        t.status = "Partial: the file ended at " + secondstext(r.framesseen) + " s of " +
                   secondstext(measure->declaredframes) + " s; the figures are of the frames it held.";
    return t;
}

ListRow overslistheader() { return {"Time (s)", "Frame", "Length (frames)", "Channels", "True peak (dBTP)"}; }

ListRow overslistrow(const measures::OverRun& over) {
    const char* channels = over.left && over.right ? "both" : over.left ? "left" : "right";
    return {secondstext(over.frame), std::to_string(over.frame), std::to_string(over.length), channels,
            fixed(over.peakdbtp, 2, "%+.*f")};
}

std::vector<MarkedFrames> overslistmarks(const std::vector<measures::OverRun>& overs) {
    std::vector<MarkedFrames> marks;
    marks.reserve(overs.size());
    for (const measures::OverRun& o : overs)
        marks.push_back({o.frame, o.frame + std::max<FrameIndex>(o.length, 1) - 1, o.left || !o.right, o.right || !o.left});
    return marks;
}

std::string overslisttotals(const std::optional<LoudnessMeasure>& measure) {
    if (!measure) return "Not measured yet.";
    if (measure->stopped()) return "Stopped at " + secondstext(measure->scan.frame) + " s: no overs listed.";
    const measures::LoudnessResult& r = measure->result;
    std::string text = "Overs above " + fixed(measure->overthreshold, 1, "%+.*f") +
                       " dBTP: " + groupeddigits(static_cast<FrameIndex>(r.overs.size()));
    FrameIndex frames = 0;
    double highest = -HUGE_VAL;
    for (const measures::OverRun& o : r.overs) {
        frames += o.length;
        highest = std::max(highest, o.peakdbtp);
    }
    text += "    Frames over: " + plural(frames, "frame", "frames");
    if (!r.overs.empty()) text += "    Highest: " + fixed(highest, 2, "%+.*f") + " dBTP";
    if (measure->scan.fileendedearly) text += "    The file ended at " + secondstext(r.framesseen) + " s";
    return text;
}

}  // namespace ondulo
