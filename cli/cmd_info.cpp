// ondulo-cli info FILE...: the header test of the Open command.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/wavfile.h"
#include "cli/common.h"

namespace cli {

namespace {
struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;
};

void runinfo(const InfoOptions& o) {
    for (const auto& path : o.files) {
        const auto header = readheader(o.json, path);
        if (!header) continue;
        const auto inthefile = readfileframes(o.json, path);
        if (!inthefile) continue;
        const auto reasons = ondulo::refusalreasons(*header);
        const bool accepted = reasons.empty();
        raise(accepted ? kNothingToReport : kSomethingToReport);
        const auto frames = ondulo::framecount(*header);
        if (o.json) {
            Json j{{"file", path}, {"accepted", accepted}, {"reasons", reasons}};
            j["frames"] = accepted ? Json(frames) : Json(nullptr);
            j["seconds"] = accepted ? Json(ondulo::secondstext(frames)) : Json(nullptr);
            j["file_frames"] = *inthefile;
            printjson(j);
        } else if (accepted) {
            std::cout << printable(path) << ": accepted, " << frames << " frames, " << ondulo::lengthtext(frames) << '\n'
                      << framesnote(frames, *inthefile);
        } else {
            std::cout << printable(path) << ": refused";
            const char* sep = ": ";
            for (const auto& r : reasons) {
                std::cout << sep << r;
                sep = "; ";
            }
            std::cout << '\n';
        }
    }
}
}  // namespace

void addinfo(CLI::App& app) {
    auto options = std::make_shared<InfoOptions>();
    auto* sub = app.add_subcommand("info", "Test the 44-byte header of each FILE as the Open command does");
    sub->add_option("FILE", options->files, "WAV files")->required();
    sub->add_flag("--json", options->json, "one JSON object per file, one per line");
    sub->callback([options] { runinfo(*options); });
}

}  // namespace cli
