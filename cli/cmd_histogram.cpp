// ondulo-cli histogram FILE... [--levels]: the accumulation pass and both detections.
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/intake/framereader.h"
#include "core/intake/wavfile.h"
#include "cli/common.h"
#include "core/reports/levelstatistics.h"
#include "core/scans/scandriver.h"
#include "core/scans/levelhistogram.h"
#include "core/intake/filestream.h"
#include "core/measures/dynamicrange.h"

namespace cli {

namespace {
struct HistogramOptions {
    std::vector<std::string> files;
    bool levels = false;
    bool json = false;
    unsigned threads = 0;
};

std::string leveltext(bool found, std::int32_t level) { return found ? std::to_string(level) : "no"; }

void runfile(const HistogramOptions& o, const std::string& path, ondulo::LevelCounts& left,
             ondulo::LevelCounts& right) {
    // Every read of this file goes to the one open file.
    const fileio::ByteSource file(path);
    const auto intake = acceptedintake(o.json, file);
    if (!intake) return;

    const auto inthefile = readfileframes(o.json, file);
    if (!inthefile) return;

    ondulo::LevelAnalysis found;
    ondulo::measures::DrBlocks drblocks;
    try {
        std::unique_ptr<PassBar> bar;
        if (stderristerminal()) bar = std::make_unique<PassBar>(path);
        // The JSON gives the DR too, computed on the pass's read and threads; the text gives
        // no DR and does not pay for it.
        found = ondulo::analyselevels(file, intake->frames(), left, right, bar.get(), o.threads,
                                      o.json ? &drblocks : nullptr);
    } catch (const fileio::EStreamError& e) {
        fileerror(o.json, path, e.what());
        return;
    }
    const ondulo::PassResult& pass = found.pass;
    const ondulo::ClipLevels& clip = found.clip;
    const ondulo::ExtremeLevels& extremes = found.extremes;
    raise(clip.minclipfound || clip.maxclipfound ? kSomethingToReport : kNothingToReport);

    if (o.json) {
        Json j{{"file", path},
               {"frames_counted", pass.framescounted},
               {"minclip", clip.minclip},
               {"maxclip", clip.maxclip},
               {"minclipfound", clip.minclipfound},
               {"maxclipfound", clip.maxclipfound}};
        j["minlevel"] = extremes.any ? Json(extremes.minlevel) : Json(nullptr);
        j["maxlevel"] = extremes.any ? Json(extremes.maxlevel) : Json(nullptr);
        if (o.levels) {
            Json rows = Json::array();
            for (int i = 0; i < ondulo::kLevelCount; ++i) {
                const auto l = left[static_cast<std::size_t>(i)], r = right[static_cast<std::size_t>(i)];
                if (l != 0 || r != 0) rows.push_back(Json::array({ondulo::levelofindex(i), l, r}));
            }
            j["levels"] = std::move(rows);
        }
        if (pass.fileendedearly) j["file_ended_early"] = true;
        // The track's sample peak, from the counts, and its DR, as check gives them.
        const ondulo::LevelStatistics stats =
            ondulo::levelstatistics(left, right, ondulo::ClipLevelsInUse{ondulo::kNoMinClip, ondulo::kNoMaxClip});
        j["sample_peak"] = {stats.peakleft, stats.peakright};
        adddrjson(j, drblocks.result(pass.firstcounted + pass.framescounted));
        printjson(j);
        return;
    }

    std::cout << printable(path) << '\n'
              << "  clip levels:    minimum " << leveltext(clip.minclipfound, clip.minclip) << ", maximum "
              << leveltext(clip.maxclipfound, clip.maxclip) << '\n'
              << "  levels:         minimum " << leveltext(extremes.any, extremes.minlevel) << ", maximum "
              << leveltext(extremes.any, extremes.maxlevel) << '\n'
              << "  frames counted: " << pass.framescounted << '\n'
              << framesnote(*intake, *inthefile)
              << (pass.fileendedearly ? kFileEndedEarlyNote : "");
    if (o.levels) {
        std::cout << "  level left right\n";
        for (int i = 0; i < ondulo::kLevelCount; ++i) {
            const auto l = left[static_cast<std::size_t>(i)], r = right[static_cast<std::size_t>(i)];
            if (l != 0 || r != 0) std::cout << "  " << ondulo::levelofindex(i) << ' ' << l << ' ' << r << '\n';
        }
    }
}

void runhistogram(const HistogramOptions& o) {
    auto left = std::make_unique<ondulo::LevelCounts>();
    auto right = std::make_unique<ondulo::LevelCounts>();
    for (const auto& path : o.files) runfile(o, path, *left, *right);
}
}  // namespace

void addhistogram(CLI::App& app) {
    auto options = std::make_shared<HistogramOptions>();
    auto* sub = app.add_subcommand(
        "histogram", "Count every sample level of each FILE per channel and find the clip levels and the extreme levels");
    sub->add_option("FILE", options->files, "WAV or FLAC files")->required();
    sub->add_flag("--levels", options->levels, "also list every level that occurs, with its left and right count");
    sub->add_flag("--json", options->json, "one JSON object per file, one per line");
    addthreads(sub, options->threads);
    sub->footer(kNumbersAccepted);
    sub->callback([options] { runhistogram(*options); });
}

}  // namespace cli
