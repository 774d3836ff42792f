// ondulo-cli compare FILE1 FILE2: the Compare command and the comparison viewer's search.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/framereader.h"
#include "core/wavfile.h"
#include "cli/common.h"
#include "core/filestream.h"
#include "core/comparison.h"

namespace cli {

namespace {

const char* const kNotRightWavFile = "Not right wav file";

struct CompareOptions {
    std::string file1, file2;
    bool align = false;
    ondulo::FrameIndex from = 0;
    bool all = false;
    bool json = false;
};

void runcompare(const CompareOptions& o) {
    // The windows compare only a file that Open accepted.
    const auto intake1 = acceptedintake(o.json, o.file1);
    if (!intake1) return;
    const auto intake2 = readintake(o.json, o.file2);
    if (!intake2) return;
    const bool headersequal = ondulo::sameheaders(*intake1, *intake2);
    if (!headersequal && !intake2->accepted()) {
        fileerror(o.json, o.file2, kNotRightWavFile);
        return;
    }

    ondulo::CompareRange range{o.from, ondulo::framecount(intake1->header), 0, 0};
    std::optional<bool> aligned;
    ondulo::ScanResult first;
    ondulo::DifferenceReport report;
    std::string failedpath = o.file1;
    try {
        if (!headersequal && o.align) {
            // Not aligned: compared from the first frames, over the shorter file's frames.
            const ondulo::Alignment a = ondulo::correctdifferentlength(o.file1, o.file2);
            aligned = a.aligned;
            range.samplecount = a.samplecount;
            if (a.aligned) {
                range.offset1 = a.offset1;
                range.offset2 = a.offset2;
            }
        }
        ondulo::FrameReader reader1(o.file1);
        failedpath = o.file2;
        ondulo::FrameReader reader2(o.file2);
        failedpath = o.file1;
        std::unique_ptr<ScanBar> bar;
        if (stderristerminal()) bar = std::make_unique<ScanBar>(o.file1, range.from, range.samplecount);
        if (o.all) {
            report = ondulo::reportdifferences(reader1, reader2, range, bar.get());
            const ondulo::FrameIndex k = report.firstdifference();
            first = k >= 0 ? ondulo::ScanResult{ondulo::ScanEnd::Found, k} : report.end;
        } else {
            first = ondulo::searchdifference(reader1, reader2, range, bar.get());
        }
    } catch (const platform::EStreamError& e) {
        fileerror(o.json, failedpath, e.what());
        return;
    }

    const bool found = first.end == ondulo::ScanEnd::Found;
    raise(found ? kSomethingToReport : kNothingToReport);
    if (o.json) {
        Json j{{"file1", o.file1}, {"file2", o.file2}, {"headers_equal", headersequal}};
        j["aligned"] = aligned ? Json(*aligned) : Json(nullptr);
        j["samplecount"] = range.samplecount;
        j["offset1"] = range.offset1;
        j["offset2"] = range.offset2;
        j["difference"] = found;
        j["frame"] = found ? Json(first.frame) : Json(nullptr);
        j["seconds"] = found ? Json(ondulo::secondstext(first.frame)) : Json(nullptr);
        if (o.all) {
            Json ranges = Json::array();
            for (const auto& r : report.ranges) ranges.push_back({r.first, r.last});
            j["differing_frames"] = report.differingframes;
            j["ranges"] = ranges;
            j["ranges_total"] = report.rangestotal;
            j["peak_difference"] = {report.peakleft, report.peakright};
        }
        printjson(j);
        return;
    }

    std::cout << printable(o.file1) << "\ncompared with " << printable(o.file2) << '\n';
    std::cout << "  headers:          " << (headersequal ? "equal" : "differ") << '\n';
    std::cout << "  alignment:        ";
    if (!aligned)
        std::cout << (headersequal ? "not needed" : "not run (--align runs it)") << '\n';
    else if (*aligned)
        std::cout << "offset1 " << range.offset1 << ", offset2 " << range.offset2 << '\n';
    else
        std::cout << "no compatible part found, compared from the first frames\n";
    std::cout << "  frames compared:  common frames " << range.from << " to " << range.samplecount - 1 << '\n';
    if (!found) {
        std::cout << "  no difference found\n";
        return;
    }
    std::cout << "  first difference: " << ondulo::secondstext(first.frame) << " s (frame " << first.frame << ")\n";
    if (o.all) {
        std::cout << "  differing frames: " << report.differingframes << " in " << report.rangestotal
                  << (report.rangestotal == 1 ? " range\n" : " ranges\n")
                  << "  peak difference:  left " << report.peakleft << ", right " << report.peakright << '\n';
        constexpr std::size_t kShown = 20;
        for (std::size_t i = 0; i < report.ranges.size() && i < kShown; ++i) {
            const auto& r = report.ranges[i];
            std::cout << "    " << ondulo::secondstext(r.first) << " s  frames " << r.first;
            if (r.last != r.first) std::cout << " to " << r.last;
            std::cout << '\n';
        }
        if (report.rangestotal > static_cast<ondulo::FrameIndex>(kShown))
            std::cout << "    ... " << report.rangestotal - static_cast<ondulo::FrameIndex>(kShown)
                      << " more (--json lists the first 1000)\n";
    }
}

}  // namespace

void addcompare(CLI::App& app) {
    auto options = std::make_shared<CompareOptions>();
    auto* sub = app.add_subcommand(
        "compare", "Compare FILE1 frame by frame with FILE2 and find the first difference, as the comparison viewer does");
    sub->add_option("FILE1", options->file1, "the current file (must pass the header test)")->required();
    sub->add_option("FILE2", options->file2, "the file to compare it with")->required();
    sub->add_flag("--align", options->align, "when the headers differ, find where the two files line up first");
    sub->add_option("--from", options->from, "common frame to start at (default 0)")->check(CLI::NonNegativeNumber);
    sub->add_flag("--all", options->all, "go on to the end: count every differing frame, list the ranges and the peak difference");
    sub->add_flag("--json", options->json, "one JSON object, on one line");
    sub->callback([options] { runcompare(*options); });
}

}  // namespace cli
