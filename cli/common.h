// Shared plumbing of the ondulo-cli subcommands: exit codes, JSON Lines output and
// error reporting.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "core/intake/filestream.h"
#include "core/intake/wavfile.h"
#include "core/measures/dynamicrange.h"
#include "core/scans/levelhistogram.h"
#include "core/scans/scan.h"

namespace cli {

using Json = nlohmann::ordered_json;

enum ExitCode { kNothingToReport = 0, kSomethingToReport = 1, kUsageOrFileError = 2 };

// The highest code of all files processed wins.
void raise(int code);
int exitcode();

// Names and texts from the command line or the file system are bytes, not always UTF-8,
// and may hold control characters. Every subcommand echoes them through these two, so a
// script can map each line back to its file and a terminal never acts on a name.
//
// A JSON string literal, quotes included: valid UTF-8 stays as it is (with JSON's escapes
// for '"', '\\' and control characters); each byte that is not part of valid UTF-8 is
// written as \udcXX, XX its value, which is what Python's os.fsdecode gives for it.
std::string jsonstring(std::string_view bytes);
// For text output and stderr: control characters (U+0000 to U+001F, U+007F to U+009F)
// and bytes that are not part of valid UTF-8 are written as \xHH, one per byte; all
// else, a backslash too, stays as it is.
std::string printable(std::string_view bytes);
// Names for the text table and CSV, so that two different names never print the same:
// control characters as \xHH, the backslash itself as \\, the bidirectional controls
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as \uXXXX; a byte that is not
// part of valid UTF-8 as \xHH, or with `replaceinvalid` as the replacement sign U+FFFD (what a
// spreadsheet shows anyway).
std::string escapedname(std::string_view bytes, bool replaceinvalid = false);
// One JSON object on one line of `out`, every string in it written by jsonstring.
void writejson(std::ostream& out, const Json& object);
// The same on stdout.
void printjson(const Json& object);

// The track's DR as the JSON records give it: "dr": {"left", "right", "track"} in dB with one
// decimal, or "dr": null with "dr_note" saying why there is no figure.
void adddrjson(Json& record, const ondulo::measures::DrResult& dr);
// A CSV field, quoted when it must be (RFC 4180).
std::string csvfield(const std::string& text);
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
class PassBar : public ondulo::ScanObserver {
public:
    explicit PassBar(const std::string& path) : bar_(path) {}
    bool progresspoint(ondulo::FrameIndex) override {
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

// What a file is (ondulo::readintake), or nothing after reporting a file that cannot be
// opened or read; a file too short for a header comes back refused, with that reason. A path
// converts to a source; a subcommand that reads the file further passes the source it reads
// through, so that everything it reports comes from one open file.
std::optional<ondulo::Intake> readintake(bool json, const fileio::ByteSource& file);
// A refused file as a file error: its reasons joined by "; " as the error text, then on
// stderr a line on what the file holds and how to make CD audio of it (with --json the
// error line adds "reasons" and that line as "detail").
void refusalerror(bool json, const std::string& path, const ondulo::Intake& intake, const std::string& prefix = "");
// The intake of a file when the header test accepts it; otherwise nothing, after reporting
// the file (refusalerror, or why it cannot be read) as a file error.
std::optional<ondulo::Intake> acceptedintake(bool json, const fileio::ByteSource& file);
// The header of a file when the header test accepts it (acceptedintake).
std::optional<ondulo::TWavHeader> acceptedheader(bool json, const fileio::ByteSource& file);
// The whole frames a file holds (ondulo::fileframes), or nothing after reporting a file that
// cannot be opened.
std::optional<ondulo::FrameIndex> readfileframes(bool json, const fileio::ByteSource& file);
// A line for text output when the file holds another number of whole frames than its
// header says (a file cut short, or more after the data); empty when the two agree.
std::string framesnote(ondulo::FrameCount headerframes, ondulo::FrameIndex fileframes);
// framesnote for an intake: none where the count is the file's own (a streaming writer's
// size, a FLAC file's frames counted), then the intake's notes, one line each.
std::string framesnote(const ondulo::Intake& intake, ondulo::FrameIndex fileframes);
// The line for text output when the file ended (shrank) while it was read.
extern const char* const kFileEndedEarlyNote;

// Integer options. A value is a whole decimal number: an optional sign (+ or -) and the
// digits 0-9, nothing else (no 0x, no exponent, no spaces); leading zeros are decimal too.
// One that is not, or that lies outside lo..hi, is a usage error with a plain message.
// kNumbersAccepted says so in a subcommand's help.
extern const char* const kNumbersAccepted;
CLI::Option* addinteger(CLI::App* sub, const std::string& name, std::int64_t& target, std::int64_t lo, std::int64_t hi,
                        const std::string& description);
CLI::Option* addinteger(CLI::App* sub, const std::string& name, std::optional<std::int32_t>& target, std::int32_t lo,
                        std::int32_t hi, const std::string& description);
// --threads N for the level pass: 1 or more, held to the number of cores.
CLI::Option* addthreads(CLI::App* sub, unsigned& target);

// Every subcommand registers itself here.
void addinfo(CLI::App& app);
void addeval(CLI::App& app);
void addhistogram(CLI::App& app);
void addclipping(CLI::App& app);
void addcompare(CLI::App& app);
void addverify(CLI::App& app);

}  // namespace cli
