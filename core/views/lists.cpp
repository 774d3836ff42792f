#include "core/views/lists.h"

#include <algorithm>

#include "core/reports/filecomparison.h"

namespace ondulo {

std::string tabseparated(const ListRow& header, const std::vector<ListRow>& rows) {
    std::string text;
    auto line = [&](const ListRow& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) text += '\t';
            text += cells[i];
        }
        text += '\n';
    };
    line(header);
    for (const ListRow& row : rows) line(row);
    return text;
}

namespace {

std::string plural(FrameIndex n, const char* one, const char* many) {
    return groupeddigits(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// --- the clip list ---------------------------------------------------------------------

ClipList makecliplist(const ClipLevelsInUse& levels, std::int32_t m, FrameIndex samplecount, FrameIndex fileframes) {
    ClipList list;
    list.levels = levels;
    list.m = m;
    list.samplecount = std::clamp<FrameIndex>(samplecount, 0, fileframes);
    list.overview = Overview(list.samplecount);
    return list;
}

void scancliplist(FrameReader& reader, ClipList& list, ScanObserver* observer) {
    list.found = findclippedruns(reader, 0, list.samplecount, list.levels, list.m, observer, kRunsKept, &list.stretches,
                                 &list.runs, &list.overview);
    list.scanned = true;
}

ListRow cliplistheader() { return {"Time (s)", "Frame", "Length (frames)", "Channels", "Level"}; }

ListRow cliplistrow(const ClipRun& run) {
    const char* channels = run.left && run.right ? "both" : run.left ? "left" : "right";
    return {secondstext(run.frame), std::to_string(run.frame), std::to_string(run.length), channels,
            std::to_string(run.level)};
}

std::string cliplisttotals(const ClipList& list, const LevelStatistics& samples) {
    std::string text = "Clipped samples: left " + groupeddigits(samples.clippedleft) + ", right " +
                       groupeddigits(samples.clippedright) + "    Runs: " + groupeddigits(list.found.total);
    if (list.found.total > static_cast<std::int64_t>(list.runs.size()))
        text += " (the first " + groupeddigits(static_cast<FrameIndex>(list.runs.size())) + " listed)";
    text += "    Longest run: " + plural(list.stretches.longest, "frame", "frames");
    if (list.found.scan.end == ScanEnd::Stopped)
        text += "    Stopped at " + secondstext(list.found.scan.frame) + " s";
    return text;
}

std::vector<MarkedFrames> cliplistmarks(const ClipList& list) {
    std::vector<MarkedFrames> marks;
    marks.reserve(list.runs.size());
    for (const ClipRun& r : list.runs)
        marks.push_back({r.frame, r.frame + std::max<FrameIndex>(r.length, 1) - 1, r.left || !r.right, r.right || !r.left});
    return marks;
}

// --- the difference list -------------------------------------------------------------

DifferenceList makedifferencelist(FrameReader& reader1, FrameReader& reader2, FrameIndex samplecount,
                                  FrameOffset offset1, FrameOffset offset2) {
    DifferenceList list;
    list.range = {0, samplecount, offset1, offset2};
    list.planned = commonframes(reader1, reader2, list.range);
    list.overview = Overview(std::max<FrameIndex>(samplecount, 0));
    return list;
}

void scandifferencelist(FrameReader& reader1, FrameReader& reader2, DifferenceList& list, ScanObserver* observer) {
    SinkProcessor overview(list.overview);
    FirstFileFrames commonframes(overview, 0);
    list.coverage = reportall(reader1, reader2, list.range, list.planned, observer, list.report, &commonframes);
    list.scanned = true;
}

ListRow differencelistheader() {
    return {"First frame", "Last frame", "Time (s)", "Length (frames)", "Peak left", "Peak right"};
}

ListRow differencelistrow(const FrameRun& range, const ChannelPeaks& peaks) {
    return {std::to_string(range.first),   std::to_string(range.last),  secondstext(range.first),
            std::to_string(range.last - range.first + 1), std::to_string(peaks.left), std::to_string(peaks.right)};
}

std::string differencelisttotals(const DifferenceList& list) {
    const DifferenceReport& r = list.report;
    std::string text = "Differing frames: " + groupeddigits(r.differingframes) + " in " +
                       plural(r.rangestotal, "range", "ranges");
    if (r.rangestotal > static_cast<FrameIndex>(r.ranges.size()))
        text += " (the first " + groupeddigits(static_cast<FrameIndex>(r.ranges.size())) + " listed)";
    text += "    Peak difference: left " + std::to_string(r.peakleft) + ", right " + std::to_string(r.peakright);
    const FrameIndex offset = FrameIndex{list.range.offset2} - list.range.offset1;
    text += "    Read offset: " + plural(offset, "frame", "frames");
    if (list.scanned) {
        text += "    Only in the first file: " + plural(list.coverage.file1.onlyin(), "frame", "frames") +
                ", only in the second: " + plural(list.coverage.file2.onlyin(), "frame", "frames");
    }
    if (r.end.end == ScanEnd::Stopped) text += "    Stopped at " + secondstext(r.end.frame) + " s";
    return text;
}

std::vector<MarkedFrames> differencelistmarks(const DifferenceList& list) {
    std::vector<MarkedFrames> marks;
    marks.reserve(list.report.ranges.size());
    for (std::size_t i = 0; i < list.report.ranges.size(); ++i) {
        const FrameRun& r = list.report.ranges[i];
        // A range whose peaks are not known marks both channels.
        const bool known = i < list.report.rangepeaks.size();
        const bool left = !known || list.report.rangepeaks[i].left > 0, right = !known || list.report.rangepeaks[i].right > 0;
        marks.push_back({r.first, r.last, left || !right, right || !left});
    }
    return marks;
}

}  // namespace ondulo
