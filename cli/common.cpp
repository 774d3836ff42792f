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

TerminalBar::TerminalBar(const std::string& path) : path_(path) { show(0); }

TerminalBar::~TerminalBar() { std::cerr << "\r\033[K" << std::flush; }

void TerminalBar::show(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == percent_) return;
    percent_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::cerr << '\r' << path_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << percent << '%' << std::flush;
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
