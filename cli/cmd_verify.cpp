// ondulo-cli verify PATH...: is the rip the CD? The disc's identifiers, then per track its
// checksums and, with a saved AccurateRip response, whether the database knows them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/common.h"
#include "core/reports/pairing.h"
#include "core/verify/arresponse.h"
#include "core/verify/discid.h"
#include "core/verify/discverify.h"
#include "core/verify/offsetchecksums.h"
#include "core/verify/riplog.h"
#include "core/verify/verification.h"
#include "cli/verifyformat.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
namespace v = ondulo::verify;

struct VerifyOptions {
    std::vector<std::string> paths;
    std::string accuraterip;
    std::string log;
    std::string offsets;  // --offsets' MAX as given; empty when absent
    std::int64_t datatrack = 0;
    std::int64_t jobs = 0;  // 0: one per core
    bool json = false;
    bool csv = false;
};

std::string lowerhex8(std::uint32_t x) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", x);
    return buf;
}

// The disc the paths stand for, or nothing after reporting why (exit 2).
std::optional<v::DiscLayout> layout(const VerifyOptions& o) {
    if (o.paths.size() == 1 && iscuesheet(o.paths[0])) {
        const auto text = readwhole(o.paths[0]);
        if (!text) {
            fileerror(o.json, o.paths[0], "cannot be read");
            return std::nullopt;
        }
        v::DiscLayout d = v::layoutfromcue(o.paths[0], *text);
        if (!d.ok()) {
            fileerror(o.json, o.paths[0], d.error);
            return std::nullopt;
        }
        return d;
    }
    for (const auto& p : o.paths)
        if (iscuesheet(p)) {
            fileerror(o.json, p, "a CUE sheet is the whole disc: give it alone");
            return std::nullopt;
        }
    const ondulo::Listing listing = ondulo::listtracks(o.paths, false);
    for (const auto& e : listing.entries)
        if (!e.error.empty()) {
            fileerror(o.json, e.path, e.error);
            return std::nullopt;
        }
    const std::vector<std::string> tracks = listing.tracks();
    if (tracks.empty()) {
        fileerror(o.json, o.paths[0], "no WAV or FLAC track found");
        return std::nullopt;
    }
    v::DiscLayout d = v::layoutfromfiles(tracks);
    if (!d.ok()) {
        fileerror(o.json, tracks[0], d.error);
        return std::nullopt;
    }
    return d;
}

std::string pad(const std::string& text, std::size_t width, bool right = false) {
    if (text.size() >= width) return text;
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

void runverify(const VerifyOptions& o) {
    std::optional<v::DiscLayout> disc = layout(o);
    if (!disc) return;
    // --data-track over the sheet's own data track.
    if (o.datatrack > 0) disc->toc = v::withdatatrack(disc->toc, o.datatrack);
    else if (disc->datatrack) disc->toc = v::withdatatrack(disc->toc, *disc->datatrack);

    const auto arid = v::accuraterip_discid(disc->toc);
    const auto freedb = v::freedb_discid(disc->toc);
    const auto mbid = v::musicbrainz_discid(disc->toc);
    if (!arid || !freedb) {
        fileerror(o.json, o.paths[0], "the tracks do not make a table of contents");
        return;
    }

    // The response, checked against the disc before any track is read.
    std::optional<v::AccurateRipResponse> response;
    if (!o.accuraterip.empty()) {
        response = loadresponse(o.json, o.accuraterip, *arid);
        if (!response) return;
    }
    // The log: one that cannot be read or checked against is an error for that check alone.
    std::string logpath = o.log.empty() ? logbeside(o.paths[0]) : o.log;
    std::optional<v::RipLog> riplog;
    if (!logpath.empty()) riplog = loadlog(o.json, logpath);
    v::VerifyOptions vo;
    vo.response = response ? &*response : nullptr;
    if (!o.offsets.empty()) vo.maxoffset = std::stoll(o.offsets);
    vo.jobs = static_cast<unsigned>(o.jobs);
    const std::vector<v::TrackVerification> results = v::verifytracks(*disc, vo);

    // The disc.
    Json toc = Json::array();
    for (const auto lba : disc->toc.audiostarts) toc.push_back(lba);
    if (o.json) {
        Json d{{"disc", true},
               {"tracks", disc->tracks.size()},
               {"accuraterip_id", v::discidtext(*arid)},
               {"freedb_id", lowerhex8(*freedb)},
               {"musicbrainz_id", mbid ? Json(*mbid) : Json(nullptr)},
               {"toc", toc},
               {"leadout", disc->toc.leadout()},
               {"hidden_track_frames", disc->hiddenframes},
               {"pre_emphasis", disc->preemphasis}};
        printjson(d);
        if (riplog) printjson(Json{{"log_info", loginfojson(logpath, *riplog)}});
    } else if (o.csv) {
        std::string line;
        for (const auto& c : verifycsvcolumns()) line += (line.empty() ? "" : ",") + c;
        std::cout << line << '\n';
    } else {
        std::cout << "disc: " << disc->tracks.size() << " tracks, AccurateRip response " << v::responsefilename(*arid)
                  << ", freedb " << lowerhex8(*freedb) << ", MusicBrainz " << (mbid ? *mbid : std::string("-")) << '\n';
        if (disc->hiddenframes > 0)
            std::cout << "hidden track before track 1: " << disc->hiddenframes << " frames\n";
        if (disc->preemphasis) std::cout << "pre-emphasis: flagged on some tracks\n";
        if (riplog) std::cout << loginfoline(logpath, *riplog) << '\n';
        std::cout << pad("track", 5) << ' ' << pad("frames", 9, true) << ' ' << pad("CRC32", 8) << ' '
                  << pad("nonull", 8) << ' ' << pad("ARv1", 8) << ' ' << pad("ARv2", 8) << ' ' << pad("AR450", 8)
                  << "  AccurateRip, log, verdict\n";
    }

    int counts[5] = {0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < results.size(); ++i) {
        const v::TrackRecord r = v::trackrecord(*disc, i, results[i], riplog ? &*riplog : nullptr, response.has_value());
        ++counts[static_cast<int>(r.verdict)];
        const bool read = r.result.error.empty();
        if (o.json) {
            printjson(verifyrecordjson(r));
        } else if (o.csv) {
            const std::vector<std::string> f = verifycsvcells(r);
            std::string line;
            for (std::size_t k = 0; k < f.size(); ++k) line += (k == 0 ? "" : ",") + csvfield(f[k]);
            std::cout << line << '\n';
        } else {
            const v::TrackChecksumResult& s = r.result.sums;
            std::string line =
                pad(std::to_string(r.track.number), 5, true) + ' ' + pad(std::to_string(r.track.count), 9, true) + ' ';
            if (read) {
                line += hex8(s.crc) + ' ' + hex8(s.crcnonull) + ' ' + hex8(s.accuraterip1) + ' ' + hex8(s.accuraterip2) +
                        ' ' + pad(s.offsetchecksum ? hex8(*s.offsetchecksum) : "-", 8) + ' ';
                line += ' ' + verifysays(r, riplog.has_value());
            } else {
                line += "ERROR " + escapedname(r.result.error);
            }
            std::cout << line << '\n';
        }
        if (r.verdict == v::TrackVerdict::Error) {
            std::cerr << "ondulo-cli: " << printable(r.file) << ": track " << r.track.number << ": "
                      << printable(r.result.error) << '\n';
            raise(kUsageOrFileError);
        } else if (r.fails) {
            raise(kSomethingToReport);
        }
    }

    if (o.json) {
        printjson(Json{{"summary", true},
                       {"tracks", results.size()},
                       {"accurate", counts[0]},
                       {"matches_log", counts[1]},
                       {"unverified", counts[2]},
                       {"mismatch", counts[3]},
                       {"error", counts[4]}});
    } else if (!o.csv) {
        std::cout << results.size() << " tracks: " << counts[0] << " accurate, " << counts[1] << " match the log, "
                  << counts[2] << " unverified, " << counts[3] << " mismatch, " << counts[4] << " error\n";
    }
}

// Past four times the usual search, a shift is no pressing offset any more.
constexpr std::int64_t kMostOffsetFrames = 4 * ondulo::verify::kOffsetSearchFrames;

bool decimaltext(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

void addverify(CLI::App& app) {
    auto options = std::make_shared<VerifyOptions>();
    auto* sub = app.add_subcommand("verify", "Is the rip the CD? Disc IDs and per-track checksums (CRC, AccurateRip) of "
                                             "a CUE sheet or of track files taken as the whole disc");
    sub->add_option("PATH", options->paths, "a CUE sheet, or WAV or FLAC files or a folder of them, in disc order")
        ->required();
    sub->add_option("--accuraterip", options->accuraterip, "a saved AccurateRip response (dBAR-...bin)")->type_name("FILE");
    sub->add_option("--log", options->log,
                    "a ripping log (the common Windows, macOS and Linux rippers' layouts); without it, the one "
                    ".log file beside the sheet or the tracks is taken")
        ->type_name("FILE");
    sub->add_flag("--offsets{" + std::to_string(v::kOffsetSearchFrames) + "}", options->offsets,
                  "--offsets[=MAX]: when offset 0 does not match, search pressing offsets within MAX frames "
                  "(default 2940)")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                if (decimaltext(text) && std::stoll(text) <= kMostOffsetFrames) return {};
                return "MAX must be a decimal number from 0 to " + std::to_string(kMostOffsetFrames);
            },
            ""));
    addinteger(sub, "--data-track", options->datatrack, 1, 450000,
               "sectors of a data track after the audio (an enhanced CD); it enters the disc IDs");
    addinteger(sub, "-j,--jobs", options->jobs, 1, kMostJobs,
               "tracks verified at the same time, 1 to 256 (default: one per core)");
    auto* json = sub->add_flag("--json", options->json, "the disc, one JSON object per track, then a summary");
    sub->add_flag("--csv", options->csv, "one CSV row per track, after a header row")->excludes(json);
    sub->footer(kNumbersAccepted);
    sub->callback([options] { runverify(*options); });
}

}  // namespace cli
