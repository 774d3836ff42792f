#include "cli/verifyformat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace cli {

namespace fs = std::filesystem;
namespace v = ondulo::verify;

std::string hex8(std::uint32_t x) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", x);
    return buf;
}

namespace {

std::string lowerextension(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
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

}  // namespace

bool iscuesheet(const std::string& path) { return lowerextension(path) == ".cue"; }

std::optional<std::string> readwhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

std::string logbeside(const std::string& path) {
    std::error_code ec;
    fs::path folder = fs::path(path).parent_path();
    if (fs::is_directory(path, ec)) folder = path;
    if (folder.empty()) folder = ".";
    std::string found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (lowerextension(it->path()) != ".log" || !it->is_regular_file(ec)) continue;
        if (!found.empty()) return {};
        found = it->path().string();
    }
    return found;
}

std::optional<v::AccurateRipResponse> loadresponse(bool json, const std::string& path, const v::AccurateRipDiscId& disc) {
    v::AccurateRipResponse response = v::loadresponse(path, disc);
    if (response.ok()) return response;
    fileerror(json, path, response.error);
    return std::nullopt;
}

std::optional<v::RipLog> loadlog(bool json, const std::string& path) {
    v::RipLog parsed = v::loadriplog(path);
    if (parsed.ok()) return parsed;
    fileerror(json, path, "the log cannot be checked against: " + parsed.error);
    return std::nullopt;
}

Json loginfojson(const std::string& path, const v::RipLog& log) {
    return Json{{"file", path},
                {"layout", v::loglayoutname(log.layout)},
                {"drive", log.drive},
                {"read_offset", log.readoffset ? Json(*log.readoffset) : Json(nullptr)},
                {"claims_accurate", log.claimsaccurate},
                {"tracks", log.tracks.size()}};
}

std::string loginfoline(const std::string& path, const v::RipLog& log) {
    return "log: " + printable(path) + " (" + v::loglayoutname(log.layout) + " layout), drive " +
           printable(log.drive.empty() ? "-" : log.drive) + ", read offset " +
           (log.readoffset ? std::to_string(*log.readoffset) : "-") +
           ", claims accurate: " + (log.claimsaccurate ? "yes" : "no");
}

Json verifyrecordjson(const v::TrackRecord& r) {
    const v::TrackVerification& t = r.result;
    const bool read = t.error.empty();
    Json j{{"track", r.track.number}, {"file", r.file}, {"start_frame", r.track.first}, {"frames", r.track.count}};
    if (read) {
        j["crc32"] = hex8(t.sums.crc);
        j["crc32_nonull"] = hex8(t.sums.crcnonull);
        j["ar_v1"] = hex8(t.sums.accuraterip1);
        j["ar_v2"] = hex8(t.sums.accuraterip2);
        j["ar_frame450"] = t.sums.offsetchecksum ? Json(hex8(*t.sums.offsetchecksum)) : Json(nullptr);
    } else {
        j["error"] = t.error;
    }
    j["accuraterip"] = accuraterpjson(t.accuraterip);
    j["log"] = r.log ? Json{{"crc32", hex8(r.log->logcrc)}, {"matches", r.log->matches}, {"differs", r.log->differs}}
                     : Json(nullptr);
    j["verdict"] = v::trackverdictname(r.verdict);
    return j;
}

const std::vector<std::string>& verifycsvcolumns() {
    static const std::vector<std::string> columns = {
        "track", "file", "start_frame", "frames", "crc32", "crc32_nonull", "ar_v1", "ar_v2", "ar_frame450",
        "ar_found", "ar_version", "ar_confidence", "ar_pressing_offset", "log_crc32", "log_matches", "log_differs",
        "verdict", "error"};
    return columns;
}

std::vector<std::string> verifycsvcells(const v::TrackRecord& r) {
    const v::TrackVerification& t = r.result;
    const bool read = t.error.empty();
    std::vector<std::string> f{std::to_string(r.track.number), escapedname(r.file, true), std::to_string(r.track.first),
                               std::to_string(r.track.count)};
    for (const std::uint32_t x : {t.sums.crc, t.sums.crcnonull, t.sums.accuraterip1, t.sums.accuraterip2})
        f.push_back(read ? hex8(x) : std::string());
    f.push_back(read && t.sums.offsetchecksum ? hex8(*t.sums.offsetchecksum) : std::string());
    const bool found = t.accuraterip && t.accuraterip->found;
    f.push_back(t.accuraterip ? (found ? "true" : "false") : "");
    f.push_back(found ? std::to_string(t.accuraterip->version) : "");
    f.push_back(found ? std::to_string(t.accuraterip->confidence) : "");
    f.push_back(found ? std::to_string(t.accuraterip->pressingoffset) : "");
    f.push_back(r.log ? hex8(r.log->logcrc) : "");
    f.push_back(r.log ? (r.log->matches ? "true" : "false") : "");
    std::string differs;
    if (r.log)
        for (const auto& d : r.log->differs) differs += (differs.empty() ? "" : " ") + d;
    f.push_back(differs);
    f.push_back(v::trackverdictname(r.verdict));
    f.push_back(escapedname(t.error, true));
    return f;
}

std::string accuraterptext(const std::optional<v::AccurateRipVerdict>& a) {
    if (!a) return "-";
    if (!a->found) return "not in the database";
    std::string text = "accurate";
    if (a->pressingoffset != 0)
        text += " at pressing offset " + std::string(a->pressingoffset > 0 ? "+" : "") + std::to_string(a->pressingoffset);
    return text + " (v" + std::to_string(a->version) + ", confidence " + std::to_string(a->confidence) + ")";
}

std::string verifysays(const v::TrackRecord& r, bool loggiven) {
    std::string says;
    if (r.result.accuraterip) says = accuraterptext(r.result.accuraterip);
    if (r.log) says += (says.empty() ? "" : "; ") + logtext(r.log);
    if (loggiven && !r.log) says += (says.empty() ? "" : "; ") + std::string("not in the log");
    if (r.verdict != v::TrackVerdict::Accurate)
        says += (says.empty() ? "" : "; ") + std::string(v::trackverdictname(r.verdict));
    return says;
}

}  // namespace cli
