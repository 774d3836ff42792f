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

#include "cli/common.h"
#include "core/reports/pairing.h"
#include "core/verify/arresponse.h"
#include "core/verify/discid.h"
#include "core/verify/discverify.h"
#include "core/verify/offsetchecksums.h"
#include "core/verify/riplog.h"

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
    bool json = false;
    bool csv = false;
};

std::string hex8(std::uint32_t x) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", x);
    return buf;
}

std::string lowerhex8(std::uint32_t x) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", x);
    return buf;
}

bool iscuesheet(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".cue";
}

std::optional<std::string> readwhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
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

enum class TrackVerdict { Accurate, MatchesLog, Unverified, Mismatch, Error };

const char* verdictname(TrackVerdict t) {
    switch (t) {
    case TrackVerdict::Accurate: return "accurate";
    case TrackVerdict::MatchesLog: return "matches_log";
    case TrackVerdict::Unverified: return "unverified";
    case TrackVerdict::Mismatch: return "mismatch";
    case TrackVerdict::Error: return "error";
    }
    return "error";
}

TrackVerdict verdictof(const v::TrackVerification& t, const std::optional<v::LogComparison>& log) {
    if (!t.error.empty()) return TrackVerdict::Error;
    if (log && !log->matches) return TrackVerdict::Mismatch;
    if (t.accuraterip && t.accuraterip->found) return TrackVerdict::Accurate;
    if (log) return TrackVerdict::MatchesLog;
    return TrackVerdict::Unverified;
}

// The one ".log" file in the folder of the sheet or of the first track; empty when there is
// none or more than one (then which one belongs to the rip is for the user to say).
std::string logbeside(const std::string& path) {
    std::error_code ec;
    fs::path folder = fs::path(path).parent_path();
    if (fs::is_directory(path, ec)) folder = path;
    if (folder.empty()) folder = ".";
    std::string found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext != ".log" || !it->is_regular_file(ec)) continue;
        if (!found.empty()) return {};
        found = it->path().string();
    }
    return found;
}

std::string logtext(const std::optional<v::LogComparison>& c) {
    if (!c) return {};
    if (c->matches) return "matches the log";
    std::string text = "differs from the log:";
    for (const auto& d : c->differs) text += " " + d;
    return text;
}

Json accuraterpjson(const std::optional<v::AccurateRipVerdict>& a) {
    if (!a) return Json(nullptr);
    Json j{{"found", a->found}};
    if (a->found) {
        j["version"] = a->version;
        j["confidence"] = a->confidence;
        j["pressing_offset"] = a->pressingoffset;
    }
    return j;
}

// "accurate (v2, confidence 12)", "accurate at pressing offset +102 (v1, confidence 3)", "not in
// the database".
std::string accuraterptext(const std::optional<v::AccurateRipVerdict>& a) {
    if (!a) return "-";
    if (!a->found) return "not in the database";
    std::string text = "accurate";
    if (a->pressingoffset != 0)
        text += " at pressing offset " + std::string(a->pressingoffset > 0 ? "+" : "") + std::to_string(a->pressingoffset);
    return text + " (v" + std::to_string(a->version) + ", confidence " + std::to_string(a->confidence) + ")";
}

const std::vector<std::string> kCsvColumns = {
    "track", "file", "start_frame", "frames", "crc32", "crc32_nonull", "ar_v1", "ar_v2", "ar_frame450",
    "ar_found", "ar_version", "ar_confidence", "ar_pressing_offset", "log_crc32", "log_matches", "log_differs",
    "verdict", "error"};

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
        const auto bytes = readwhole(o.accuraterip);
        if (!bytes) {
            fileerror(o.json, o.accuraterip, "cannot be read");
            return;
        }
        response = v::parseaccurateripresponse(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
        if (!response->ok()) {
            fileerror(o.json, o.accuraterip, "not an AccurateRip response: " + response->error);
            return;
        }
        const auto foreign = v::foreignblocks(*response, *arid);
        if (!foreign.empty()) {
            fileerror(o.json, o.accuraterip,
                      "the response is for disc " + v::discidtext(response->blocks[foreign.front()].disc) +
                          ", the tracks make disc " + v::discidtext(*arid));
            return;
        }
    }
    // The log: one that cannot be read or checked against is an error for that check alone.
    std::string logpath = o.log.empty() ? logbeside(o.paths[0]) : o.log;
    std::optional<v::RipLog> riplog;
    if (!logpath.empty()) {
        const auto bytes = readwhole(logpath);
        v::RipLog parsed;
        if (!bytes) parsed.error = "cannot be read";
        else parsed = v::parseriplog(*bytes);
        if (parsed.ok()) {
            riplog = std::move(parsed);
        } else {
            fileerror(o.json, logpath, "the log cannot be checked against: " + parsed.error);
            raise(kUsageOrFileError);
        }
    }
    v::VerifyOptions vo;
    vo.response = response ? &*response : nullptr;
    if (!o.offsets.empty()) vo.maxoffset = std::stoll(o.offsets);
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
        if (riplog)
            printjson(Json{{"log_info",
                            {{"file", logpath},
                             {"layout", v::loglayoutname(riplog->layout)},
                             {"drive", riplog->drive},
                             {"read_offset", riplog->readoffset ? Json(*riplog->readoffset) : Json(nullptr)},
                             {"claims_accurate", riplog->claimsaccurate},
                             {"tracks", riplog->tracks.size()}}}});
    } else if (o.csv) {
        std::string line;
        for (const auto& c : kCsvColumns) line += (line.empty() ? "" : ",") + c;
        std::cout << line << '\n';
    } else {
        std::cout << "disc: " << disc->tracks.size() << " tracks, AccurateRip response " << v::responsefilename(*arid)
                  << ", freedb " << lowerhex8(*freedb) << ", MusicBrainz " << (mbid ? *mbid : std::string("-")) << '\n';
        if (disc->hiddenframes > 0)
            std::cout << "hidden track before track 1: " << disc->hiddenframes << " frames\n";
        if (disc->preemphasis) std::cout << "pre-emphasis: flagged on some tracks\n";
        if (riplog)
            std::cout << "log: " << printable(logpath) << " (" << v::loglayoutname(riplog->layout) << " layout), drive "
                      << printable(riplog->drive.empty() ? "-" : riplog->drive) << ", read offset "
                      << (riplog->readoffset ? std::to_string(*riplog->readoffset) : "-") << ", claims accurate: "
                      << (riplog->claimsaccurate ? "yes" : "no") << '\n';
        std::cout << pad("track", 5) << ' ' << pad("frames", 9, true) << ' ' << pad("CRC32", 8) << ' '
                  << pad("nonull", 8) << ' ' << pad("ARv1", 8) << ' ' << pad("ARv2", 8) << ' ' << pad("AR450", 8)
                  << "  AccurateRip, log, verdict\n";
    }

    int counts[5] = {0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < results.size(); ++i) {
        const v::DiscTrack& t = disc->tracks[i];
        const v::TrackVerification& r = results[i];
        std::optional<v::LogComparison> logcmp;
        if (riplog && r.error.empty())
            if (const v::LogTrack* lt = riplog->track(t.number)) logcmp = v::comparewithlog(*lt, r.sums);
        const TrackVerdict verdict = verdictof(r, logcmp);
        ++counts[static_cast<int>(verdict)];
        const bool read = r.error.empty();
        const std::string& file = disc->files[t.file];
        const std::string frame450 = read && r.sums.offsetchecksum ? hex8(*r.sums.offsetchecksum) : std::string();
        if (o.json) {
            Json j{{"track", t.number}, {"file", file}, {"start_frame", t.first}, {"frames", t.count}};
            if (read) {
                j["crc32"] = hex8(r.sums.crc);
                j["crc32_nonull"] = hex8(r.sums.crcnonull);
                j["ar_v1"] = hex8(r.sums.accuraterip1);
                j["ar_v2"] = hex8(r.sums.accuraterip2);
                j["ar_frame450"] = frame450.empty() ? Json(nullptr) : Json(frame450);
            } else {
                j["error"] = r.error;
            }
            j["accuraterip"] = accuraterpjson(r.accuraterip);
            j["log"] = logcmp ? Json{{"crc32", hex8(logcmp->logcrc)}, {"matches", logcmp->matches}, {"differs", logcmp->differs}}
                              : Json(nullptr);
            j["verdict"] = verdictname(verdict);
            printjson(j);
        } else if (o.csv) {
            std::vector<std::string> f{std::to_string(t.number), escapedname(file, true), std::to_string(t.first),
                                       std::to_string(t.count)};
            for (const std::uint32_t x : {r.sums.crc, r.sums.crcnonull, r.sums.accuraterip1, r.sums.accuraterip2})
                f.push_back(read ? hex8(x) : std::string());
            f.push_back(frame450);
            const bool found = r.accuraterip && r.accuraterip->found;
            f.push_back(r.accuraterip ? (found ? "true" : "false") : "");
            f.push_back(found ? std::to_string(r.accuraterip->version) : "");
            f.push_back(found ? std::to_string(r.accuraterip->confidence) : "");
            f.push_back(found ? std::to_string(r.accuraterip->pressingoffset) : "");
            f.push_back(logcmp ? hex8(logcmp->logcrc) : "");
            f.push_back(logcmp ? (logcmp->matches ? "true" : "false") : "");
            std::string differs;
            if (logcmp)
                for (const auto& d : logcmp->differs) differs += (differs.empty() ? "" : " ") + d;
            f.push_back(differs);
            f.push_back(verdictname(verdict));
            f.push_back(escapedname(r.error, true));
            std::string line;
            for (std::size_t k = 0; k < f.size(); ++k) line += (k == 0 ? "" : ",") + csvfield(f[k]);
            std::cout << line << '\n';
        } else {
            std::string line = pad(std::to_string(t.number), 5, true) + ' ' + pad(std::to_string(t.count), 9, true) + ' ';
            if (read) {
                line += hex8(r.sums.crc) + ' ' + hex8(r.sums.crcnonull) + ' ' + hex8(r.sums.accuraterip1) + ' ' +
                        hex8(r.sums.accuraterip2) + ' ' + pad(frame450.empty() ? "-" : frame450, 8) + ' ';
                std::string says;
                if (r.accuraterip) says = accuraterptext(r.accuraterip);
                if (logcmp) says += (says.empty() ? "" : "; ") + logtext(logcmp);
                if (riplog && !logcmp) says += (says.empty() ? "" : "; ") + std::string("not in the log");
                if (verdict != TrackVerdict::Accurate) says += (says.empty() ? "" : "; ") + std::string(verdictname(verdict));
                line += ' ' + says;
            } else {
                line += "ERROR " + escapedname(r.error);
            }
            std::cout << line << '\n';
        }
        if (verdict == TrackVerdict::Error) {
            std::cerr << "ondulo-cli: " << printable(file) << ": track " << t.number << ": " << printable(r.error) << '\n';
            raise(kUsageOrFileError);
        } else if ((response && !(r.accuraterip && r.accuraterip->found)) || (riplog && !(logcmp && logcmp->matches))) {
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
    auto* json = sub->add_flag("--json", options->json, "the disc, one JSON object per track, then a summary");
    sub->add_flag("--csv", options->csv, "one CSV row per track, after a header row")->excludes(json);
    sub->footer(kNumbersAccepted);
    sub->callback([options] { runverify(*options); });
}

}  // namespace cli
