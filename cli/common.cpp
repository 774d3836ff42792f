#include "cli/common.h"

#include <algorithm>
#include <iostream>
#include <unistd.h>

#include "platform/filestream.h"

namespace cli {

namespace {
int code = kNothingToReport;
}

void raise(int c) { code = std::max(code, c); }
int exitcode() { return code; }

void printjson(const Json& object) {
    std::cout << object.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

void fileerror(bool json, const std::string& path, const std::string& text) {
    std::cerr << path << ": " << text << '\n';
    if (json) printjson(Json{{"file", path}, {"error", text}});
    raise(kUsageOrFileError);
}

bool stderristerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::optional<ondulo::TWavHeader> readheader(bool json, const std::string& path) {
    try {
        return ondulo::readwavheader(path);
    } catch (const platform::EStreamError& e) {
        fileerror(json, path, e.what());
        return std::nullopt;
    }
}

}  // namespace cli
