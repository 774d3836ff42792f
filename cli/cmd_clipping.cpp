// ondulo-cli clipping FILE: the clipping search of the waveform viewer.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/framereader.h"
#include "core/wavfile.h"
#include "cli/common.h"
#include "core/levelhistogram.h"
#include "core/filestream.h"
#include "core/clippingsearch.h"

namespace cli {

namespace {
struct ClippingOptions {
    std::string file;
    ondulo::FrameIndex from = 0;
    std::int64_t minlength = 3;  // the viewer's value after Open
    std::optional<std::int32_t> minclip, maxclip;
    bool all = false;
    bool json = false;
    unsigned threads = 0;
};

// The clip levels to search for: as given, or from the level histograms of the file.
ondulo::ClipLevelsInUse cliplevels(const ClippingOptions& o, ondulo::FrameCount samplecount) {
    ondulo::ClipLevelsInUse levels{ondulo::kNoMinClip, ondulo::kNoMaxClip};
    if (!o.minclip || !o.maxclip) {
        auto left = std::make_unique<ondulo::LevelCounts>();
        auto right = std::make_unique<ondulo::LevelCounts>();
        std::unique_ptr<PassBar> bar;
        if (stderristerminal()) bar = std::make_unique<PassBar>(o.file);
        ondulo::accumulatelevels(o.file, samplecount, *left, *right, bar.get(), o.threads);
        const ondulo::ClipLevels found = ondulo::getcliplevel(*left, *right);
        levels = {found.minclip, found.maxclip};
    }
    if (o.minclip) levels.minclip = *o.minclip;
    if (o.maxclip) levels.maxclip = *o.maxclip;
    return levels;
}

void runclipping(const ClippingOptions& o) {
    const auto header = acceptedheader(o.json, o.file);
    if (!header) return;
    const ondulo::FrameCount samplecount = ondulo::framecount(*header);
    const std::int32_t m = ondulo::minimumfollowers(o.minlength);

    ondulo::ClipLevelsInUse levels{};
    std::vector<ondulo::FrameIndex> runs;
    try {
        levels = cliplevels(o, samplecount);
        ondulo::FrameReader reader(o.file);
        std::unique_ptr<ScanBar> bar;
        if (stderristerminal()) bar = std::make_unique<ScanBar>(o.file, o.from, std::min<ondulo::FrameIndex>(samplecount, reader.fileframes()));
        ondulo::FrameIndex from = o.from;
        for (;;) {
            const ondulo::ScanResult r = ondulo::searchclipping(reader, from, samplecount, levels, m, bar.get());
            if (r.end != ondulo::ScanEnd::Found) break;
            runs.push_back(r.frame);
            if (!o.all) break;
            from = ondulo::firstunclipped(reader, r.frame + 1, samplecount, levels);
        }
    } catch (const platform::EStreamError& e) {
        fileerror(o.json, o.file, e.what());
        return;
    }

    const bool found = !runs.empty();
    raise(found ? kSomethingToReport : kNothingToReport);
    if (o.json) {
        Json j{{"file", o.file},           {"minclip", levels.minclip}, {"maxclip", levels.maxclip},
               {"min_length", m + 1},      {"from", o.from},            {"found", found}};
        j["frame"] = found ? Json(runs.front()) : Json(nullptr);
        j["seconds"] = found ? Json(ondulo::secondstext(runs.front())) : Json(nullptr);
        if (o.all) j["runs"] = runs;
        printjson(j);
        return;
    }
    auto level = [](std::int32_t v, std::int32_t none) { return v == none ? std::string("no") : std::to_string(v); };
    std::cout << printable(o.file) << '\n'
              << "  clip levels:    minimum " << level(levels.minclip, ondulo::kNoMinClip) << ", maximum "
              << level(levels.maxclip, ondulo::kNoMaxClip) << '\n'
              << "  minimum length: " << m + 1 << " samples, from frame " << o.from << '\n';
    if (!found) {
        std::cout << "  no clipping found\n";
        return;
    }
    std::cout << "  clipping at:    " << ondulo::secondstext(runs.front()) << " s (frame " << runs.front() << ")\n";
    if (o.all) {
        std::cout << "  clipped runs:   " << runs.size() << '\n';
        for (const auto k : runs) std::cout << "    " << ondulo::secondstext(k) << " s (frame " << k << ")\n";
    }
}
}  // namespace

void addclipping(CLI::App& app) {
    auto options = std::make_shared<ClippingOptions>();
    auto* sub = app.add_subcommand("clipping", "Find the first clipped run of FILE, as the waveform viewer's search does");
    sub->add_option("FILE", options->file, "WAV or FLAC file")->required();
    sub->add_option("--from", options->from, "frame to start at (default 0)")->check(CLI::NonNegativeNumber);
    sub->add_option("--min-length", options->minlength, "minimum length of a clipping zone in samples, held to 1..41 (default 3)");
    sub->add_option("--minclip", options->minclip, "lower clip level (-32769: none); with --maxclip, no histogram pass");
    sub->add_option("--maxclip", options->maxclip, "upper clip level (32768: none); with --minclip, no histogram pass");
    sub->add_flag("--all", options->all, "list every clipped run, not only the first");
    sub->add_flag("--json", options->json, "one JSON object, on one line");
    sub->add_option("--threads", options->threads, "threads that count levels (default: one per core)")
        ->check(CLI::PositiveNumber);
    sub->callback([options] { runclipping(*options); });
}

}  // namespace cli
