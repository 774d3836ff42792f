// What `verify` and `check --accuraterip/--log` share: reading the response and the log a user
// names, and writing one track's verification (JSON object, CSV cells, table text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/common.h"
#include "core/verify/arresponse.h"
#include "core/verify/discid.h"
#include "core/verify/riplog.h"
#include "core/verify/verification.h"

namespace cli {

std::string hex8(std::uint32_t x);  // eight upper-case hex digits, as ripping logs print them
std::optional<std::string> readwhole(const std::string& path);
bool iscuesheet(const std::string& path);
// The one ".log" file in the folder `path` names (or the folder `path` is in); empty when
// there is none or more than one (then which one belongs to the rip is for the user to say).
std::string logbeside(const std::string& path);

// The response at `path`, checked against `disc`; nothing after reporting why (exit 2): it
// cannot be read, is no response, or is for another disc (both IDs named).
std::optional<ondulo::verify::AccurateRipResponse> loadresponse(bool json, const std::string& path,
                                                                const ondulo::verify::AccurateRipDiscId& disc);
// The log at `path`; nothing after reporting why it cannot be checked against (exit 2).
std::optional<ondulo::verify::RipLog> loadlog(bool json, const std::string& path);

// The log's record ({"log_info": ...}) and its line in the text output.
Json loginfojson(const std::string& path, const ondulo::verify::RipLog& log);
std::string loginfoline(const std::string& path, const ondulo::verify::RipLog& log);

// verify's record of a track.
Json verifyrecordjson(const ondulo::verify::TrackRecord& r);
// verify's CSV columns and a track's cells in them.
const std::vector<std::string>& verifycsvcolumns();
std::vector<std::string> verifycsvcells(const ondulo::verify::TrackRecord& r);
// "accurate (v2, confidence 12)", "accurate at pressing offset +102 (v1, confidence 3)", "not in
// the database"; "-" without a response.
std::string accuraterptext(const std::optional<ondulo::verify::AccurateRipVerdict>& a);
// What the checks asked for say of a read track: "accurate (v2, confidence 12); matches the
// log", "not in the database; differs from the log: crc32; mismatch".
std::string verifysays(const ondulo::verify::TrackRecord& r, bool loggiven);

}  // namespace cli
