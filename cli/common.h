// Shared plumbing of the ondulo-cli subcommands: exit codes, JSON Lines output and
// error reporting.
#pragma once

#include <algorithm>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "app/wavfile.h"
#include "histogram/levelhistogram.h"
#include "viewers/scan.h"

namespace cli {

using Json = nlohmann::ordered_json;

enum ExitCode { kNothingToReport = 0, kSomethingToReport = 1, kUsageOrFileError = 2 };

// The highest code of all files processed wins.
void raise(int code);
int exitcode();

// One JSON object on one line of stdout.
void printjson(const Json& object);
// A file that cannot be processed: a message on stderr and, with --json, an error line.
void fileerror(bool json, const std::string& path, const std::string& text);
bool stderristerminal();
// A progress bar for one file on stderr (only drawn when stderr is a terminal: callers
// check stderristerminal()); wiped when it goes.
class TerminalBar {
public:
    explicit TerminalBar(const std::string& path);
    ~TerminalBar();
    TerminalBar(const TerminalBar&) = delete;
    TerminalBar& operator=(const TerminalBar&) = delete;
    void show(int percent);

private:
    std::string path_;
    int percent_ = -1;
};

// A terminal bar that advances at each progress point of the level pass; it never stops it.
class PassBar : public ondulo::PassObserver {
public:
    explicit PassBar(const std::string& path) : bar_(path) {}
    bool progresspoint() override {
        bar_.show(++points_);
        return false;
    }

private:
    TerminalBar bar_;
    int points_ = 0;
};

// A terminal bar for a search from frame `from` to `end`; it never stops the search.
class ScanBar : public ondulo::ScanObserver {
public:
    ScanBar(const std::string& path, ondulo::FrameIndex from, ondulo::FrameIndex end)
        : bar_(path), from_(from), span_(std::max<ondulo::FrameIndex>(end - from, 1)) {}
    bool progresspoint(ondulo::FrameIndex frame) override {
        bar_.show(static_cast<int>((frame - from_) * 100 / span_));
        return false;
    }

private:
    TerminalBar bar_;
    ondulo::FrameIndex from_, span_;
};

// The header of `path`, or nothing after reporting a file that cannot be opened or read.
std::optional<ondulo::TWavHeader> readheader(bool json, const std::string& path);

// Every subcommand registers itself here.
void addinfo(CLI::App& app);
void addeval(CLI::App& app);
void addhistogram(CLI::App& app);
void addclipping(CLI::App& app);
void addcompare(CLI::App& app);

}  // namespace cli
