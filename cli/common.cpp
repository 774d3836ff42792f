#include "cli/common.h"

#include <cmath>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <limits>
#include <unistd.h>

#include "core/intake/filestream.h"
#include "core/intake/framereader.h"
#include "core/text/utf8.h"

namespace cli {

namespace {
int code = kNothingToReport;
}

void raise(int c) { code = std::max(code, c); }
int exitcode() { return code; }

namespace {

void appendhex(std::string& out, const char* prefix, unsigned value, int digits) {
    static const char kHex[] = "0123456789abcdef";
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void appendjson(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        const char* sep = "";
        for (const auto& [key, item] : value.items()) {
            out += sep;
            out += jsonstring(key);
            out += ':';
            appendjson(out, item);
            sep = ",";
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        const char* sep = "";
        for (const auto& item : value) {
            out += sep;
            appendjson(out, item);
            sep = ",";
        }
        out += ']';
        break;
    }
    case Json::value_t::string:
        out += jsonstring(value.get_ref<const std::string&>());
        break;
    default:
        out += value.dump();
        break;
    }
}

}  // namespace

std::string jsonstring(std::string_view bytes) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t n = text::utf8sequence(bytes.substr(i));
        if (n == 0) {
            appendhex(out, "\\udc", static_cast<unsigned char>(bytes[i]), 2);
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (n > 1) {
            out.append(bytes.substr(i, n));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\b') {
            out += "\\b";
        } else if (c == '\f') {
            out += "\\f";
        } else if (c < 0x20) {
            appendhex(out, "\\u", c, 4);
        } else {
            out += static_cast<char>(c);
        }
        i += n;
    }
    out += '"';
    return out;
}

std::string printable(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t n = text::utf8sequence(bytes.substr(i));
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // U+0080 to U+009F are C2 80 to C2 9F.
        const bool control = n == 0 || (n == 1 && (c < 0x20 || c == 0x7F)) ||
                             (n == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0);
        const std::size_t len = n == 0 ? 1 : n;
        if (control)
            for (std::size_t k = 0; k < len; ++k) appendhex(out, "\\x", static_cast<unsigned char>(bytes[i + k]), 2);
        else
            out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

std::string escapedname(std::string_view bytes, bool replaceinvalid) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t n = text::utf8sequence(bytes.substr(i));
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (n == 0) {
            if (replaceinvalid)
                out += "\xEF\xBF\xBD";
            else
                appendhex(out, "\\x", c, 2);
            ++i;
            continue;
        }
        unsigned code = 0;  // the code point of a sequence of 2 or 3 bytes
        if (n == 2) code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(bytes[i + 1]) & 0x3Fu);
        if (n == 3)
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(bytes[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(bytes[i + 2]) & 0x3Fu);
        const bool control = (n == 1 && (c < 0x20 || c == 0x7F)) || (n == 2 && code >= 0x80 && code < 0xA0);
        const bool bidi = code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
                          (code >= 0x2066 && code <= 0x2069);
        if (control)
            for (std::size_t k = 0; k < n; ++k) appendhex(out, "\\x", static_cast<unsigned char>(bytes[i + k]), 2);
        else if (bidi)
            appendhex(out, "\\u", code, 4);
        else if (c == '\\')
            out += "\\\\";
        else
            out.append(bytes.substr(i, n));
        i += n;
    }
    return out;
}

void writejson(std::ostream& out, const Json& object) {
    std::string line;
    appendjson(line, object);
    line += '\n';
    out << line;
}

void printjson(const Json& object) { writejson(std::cout, object); }

void adddrjson(Json& record, const ondulo::measures::DrResult& dr) {
    const auto decimal = [](const std::optional<double>& x) -> Json {
        if (!x) return nullptr;
        return std::round(*x * 10) / 10 + 0.0;  // + 0.0: never "-0.0"
    };
    if (dr.dr) {
        record["dr"] = Json{{"left", decimal(dr.channels[0].dr)}, {"right", decimal(dr.channels[1].dr)},
                            {"track", decimal(dr.dr)}};
    } else {
        record["dr"] = nullptr;
        record["dr_note"] = ondulo::measures::drmissingtext(dr.missing);
    }
}

// A CSV field as RFC 4180 writes it: quoted, with its quotes doubled, when it holds a comma,
// a quote or a line break.
std::string csvfield(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void fileerror(bool json, const std::string& path, const std::string& text) {
    std::cerr << printable(path) << ": " << printable(text) << '\n';
    if (json) printjson(Json{{"file", path}, {"error", text}});
    raise(kUsageOrFileError);
}

TerminalBar::TerminalBar(const std::string& path) : path_(printable(path)) { show(0); }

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

std::optional<ondulo::Intake> readintake(bool json, const fileio::ByteSource& file) {
    try {
        return ondulo::readintakerefusingshort(file);
    } catch (const fileio::EStreamError& e) {
        fileerror(json, file.name(), e.what());
        return std::nullopt;
    }
}

std::optional<ondulo::FrameIndex> readfileframes(bool json, const fileio::ByteSource& file) {
    try {
        return ondulo::FrameReader(file, 1).fileframes();
    } catch (const fileio::EStreamError& e) {
        fileerror(json, file.name(), e.what());
        return std::nullopt;
    }
}

const char* const kFileEndedEarlyNote =
    "  note: the file ended while it was read (it shrank); the result holds the frames read up to there\n";

std::string framesnote(ondulo::FrameCount headerframes, ondulo::FrameIndex fileframes) {
    if (fileframes == headerframes) return "";
    const ondulo::FrameIndex difference = fileframes - headerframes;
    std::string note = "  note: the file holds " + std::to_string(fileframes) + " whole frames after its header, " +
                       std::to_string(difference < 0 ? -difference : difference) +
                       (difference < 0 ? " fewer" : " more") + " than the header's " +
                       std::to_string(headerframes);
    note += difference < 0 ? " (the file is cut short)\n" : "\n";
    return note;
}

std::string framesnote(const ondulo::Intake& intake, ondulo::FrameIndex fileframes) {
    std::string note = intake.lengthfrom == ondulo::LengthFrom::Header || intake.lengthfrom == ondulo::LengthFrom::Ds64
                           ? framesnote(intake.frames(), fileframes)
                           : "";
    if (intake.lengthfrom == ondulo::LengthFrom::FileSize)
        note += "  note: the header's data size (" + std::to_string(intake.declareddatasize) +
                ") is one a streaming writer leaves; the frames are counted to the end of the file\n";
    for (const auto& n : intake.notes) note += "  note: " + n + "\n";
    return note;
}

const char* const kNumbersAccepted =
    "Numbers are whole decimal numbers: digits 0-9 with an optional + or - in front (no 0x, no exponent).";

namespace {

// `text` as a whole decimal number in lo..hi; nothing when it is not one.
std::optional<std::int64_t> decimal(const std::string& text, std::int64_t lo, std::int64_t hi) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    if (first == last || (*first == '-' && first + 1 == last)) return std::nullopt;
    // from_chars takes a sign only as '-', then digits only; "+-5" and "-+5" fail here.
    if (*first != '-' && (*first < '0' || *first > '9')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    if (error != std::errc() || end != last || value < lo || value > hi) return std::nullopt;
    return value;
}

// A check that leaves a whole decimal number in lo..hi through and names the range otherwise.
CLI::Validator decimalin(std::int64_t lo, std::int64_t hi) {
    return CLI::Validator(
        [lo, hi](std::string& text) -> std::string {
            if (decimal(text, lo, hi)) return "";
            return printable(text) + " is not a whole decimal number from " + std::to_string(lo) + " to " +
                   std::to_string(hi);
        },
        "");
}

}  // namespace

CLI::Option* addinteger(CLI::App* sub, const std::string& name, std::int64_t& target, std::int64_t lo, std::int64_t hi,
                        const std::string& description) {
    auto* option = sub->add_option(
        name,
        [&target, lo, hi](const CLI::results_t& values) {
            const auto value = decimal(values.back(), lo, hi);
            if (value) target = *value;
            return value.has_value();
        },
        description);
    return option->check(decimalin(lo, hi))->type_name("INT");
}

CLI::Option* addinteger(CLI::App* sub, const std::string& name, std::optional<std::int32_t>& target, std::int32_t lo,
                        std::int32_t hi, const std::string& description) {
    auto* option = sub->add_option(
        name,
        [&target, lo, hi](const CLI::results_t& values) {
            const auto value = decimal(values.back(), lo, hi);
            if (value) target = static_cast<std::int32_t>(*value);
            return value.has_value();
        },
        description);
    return option->check(decimalin(lo, hi))->type_name("INT");
}

CLI::Option* addthreads(CLI::App* sub, unsigned& target) {
    // Every thread of the pass brings counters and a read buffer of its own (about 1.5 MB):
    // more threads than cores would cost memory and gain nothing.
    const unsigned cores = ondulo::passthreads(0);
    auto* option = sub->add_option(
        "--threads",
        [&target, cores](const CLI::results_t& values) {
            const auto value = decimal(values.back(), 1, std::numeric_limits<std::int64_t>::max());
            if (value) target = static_cast<unsigned>(std::min<std::int64_t>(*value, cores));
            return value.has_value();
        },
        "threads that count levels, held to the number of cores (" + std::to_string(cores) +
            " here; the default)");
    return option->check(decimalin(1, std::numeric_limits<std::int64_t>::max()))->type_name("INT");
}

void refusalerror(bool json, const std::string& path, const ondulo::Intake& intake, const std::string& prefix) {
    std::string text = prefix;
    const char* sep = prefix.empty() ? "" : ": ";
    for (const auto& r : intake.reasons) {
        text += sep + r;
        sep = "; ";
    }
    const std::string detail = ondulo::refusaldetail(intake);
    std::cerr << printable(path) << ": " << printable(text) << "\n  " << detail << '\n';
    if (json) printjson(Json{{"file", path}, {"error", text}, {"reasons", intake.reasons}, {"detail", detail}});
    raise(kUsageOrFileError);
}

std::optional<ondulo::Intake> acceptedintake(bool json, const fileio::ByteSource& file) {
    auto intake = readintake(json, file);
    if (!intake) return std::nullopt;
    if (intake->accepted()) return intake;
    refusalerror(json, file.name(), *intake);
    return std::nullopt;
}

std::optional<ondulo::TWavHeader> acceptedheader(bool json, const fileio::ByteSource& file) {
    const auto intake = acceptedintake(json, file);
    if (!intake) return std::nullopt;
    return intake->header;
}

}  // namespace cli
