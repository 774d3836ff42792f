#include "cli/common.h"

#include <algorithm>
#include <iostream>
#include <unistd.h>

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

}  // namespace cli
