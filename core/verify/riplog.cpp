#include "core/verify/riplog.h"

#include <cctype>
#include <cstdlib>

namespace ondulo::verify {

const char* loglayoutname(LogLayout layout) {
    switch (layout) {
    case LogLayout::Windows: return "windows";
    case LogLayout::Mac: return "mac";
    case LogLayout::Linux: return "linux";
    }
    return "windows";
}

const LogTrack* RipLog::track(int number) const {
    for (const LogTrack& t : tracks)
        if (t.number == number) return &t;
    return nullptr;
}

namespace {

void pututf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The text as UTF-8: a UTF-16 log (little- or big-endian, by its byte-order mark) is converted;
// a lone surrogate becomes U+FFFD.
std::string utf8text(std::string_view b) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        const bool little = byte(0) == 0xFF;
        std::string out;
        const auto unit = [&](std::size_t i) -> std::uint32_t {
            return little ? byte(i) | (std::uint32_t{byte(i + 1)} << 8) : (std::uint32_t{byte(i)} << 8) | byte(i + 1);
        };
        for (std::size_t i = 2; i + 1 < b.size(); i += 2) {
            std::uint32_t c = unit(i);
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < b.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
                i += 2;
            } else if (c >= 0xD800 && c < 0xE000) {
                c = 0xFFFD;
            }
            pututf8(out, c);
        }
        return out;
    }
    if (b.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) b.remove_prefix(3);
    return std::string(b);
}

std::vector<std::string> splitlines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    lines.push_back(line);
    return lines;
}

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

bool startswith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::size_t indent(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    return i;
}

// The value after the first colon, trimmed.
std::string valueafter(const std::string& line) {
    const std::size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : trim(std::string_view(line).substr(colon + 1));
}

std::optional<int> integer(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digits = i;
    while (i < text.size() && i < 9 && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == digits) return std::nullopt;
    return std::atoi(text.substr(0, i).c_str());
}

// "Track  1", "Track 01": the number, or nothing.
std::optional<int> trackheading(const std::string& trimmed) {
    if (!startswith(trimmed, "Track ")) return std::nullopt;
    const std::string rest = trim(std::string_view(trimmed).substr(6));
    if (rest.empty() || rest.size() > 2) return std::nullopt;
    for (const char c : rest)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return std::atoi(rest.c_str());
}

class Reader {
public:
    explicit Reader(RipLog& log) : log_(log) {}

    // Eight hex digits at the start of `text` (after blanks), else the log is an error naming
    // the line.
    std::optional<std::uint32_t> hex(const std::string& text, std::size_t line, const char* what) {
        const std::string t = trim(text);
        std::string digits = t.substr(0, std::min<std::size_t>(t.size(), 8));
        bool good = digits.size() == 8 && (t.size() == 8 || !std::isxdigit(static_cast<unsigned char>(t[8])));
        for (const char c : digits) good = good && std::isxdigit(static_cast<unsigned char>(c));
        if (!good) {
            if (log_.error.empty())
                log_.error = "line " + std::to_string(line + 1) + ": " + what + " is not eight hex digits";
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    }
    LogTrack* newtrack(int number) {
        log_.tracks.push_back({});
        log_.tracks.back().number = number;
        return &log_.tracks.back();
    }

private:
    RipLog& log_;
};

void readwindows(const std::vector<std::string>& lines, RipLog& log) {
    Reader r(log);
    bool skipnulls = false;
    LogTrack* t = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string s = trim(lines[i]);
        if (startswith(s, "Used drive")) {
            std::string d = valueafter(s);
            const std::size_t adapter = d.find("Adapter:");
            log.drive = trim(d.substr(0, adapter));
        } else if (startswith(s, "Read offset correction")) {
            log.readoffset = integer(valueafter(s));
        } else if (startswith(s, "Null samples used in CRC calculations")) {
            skipnulls = valueafter(s) == "No";
        } else if (const auto n = trackheading(s)) {
            t = r.newtrack(*n);
            t->copycrcskipsnulls = skipnulls;
        } else if (t && startswith(s, "Copy CRC ")) {
            t->copycrc = r.hex(s.substr(9), i, "Copy CRC");
        } else if (t && startswith(s, "Test CRC ")) {
            t->testcrc = r.hex(s.substr(9), i, "Test CRC");
        } else if (t && startswith(s, "Accurately ripped")) {
            t->claimsaccurate = true;
            const std::size_t open = s.find('[');
            if (open != std::string::npos) {
                const auto sig = r.hex(s.substr(open + 1), i, "the AccurateRip signature");
                (s.find("(AR v2)") != std::string::npos ? t->arv2 : t->arv1) = sig;
            }
        }
    }
}

void readmac(const std::vector<std::string>& lines, RipLog& log) {
    Reader r(log);
    LogTrack* t = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string s = trim(lines[i]);
        const std::size_t colon = s.find(':');
        const std::string key = colon == std::string::npos ? s : trim(std::string_view(s).substr(0, colon));
        if (key == "Used drive") {
            log.drive = valueafter(s);
        } else if (key == "Read offset correction") {
            log.readoffset = integer(valueafter(s));
        } else if (const auto n = trackheading(s)) {
            t = r.newtrack(*n);
        } else if (!t) {
            continue;
        } else if (key == "CRC32 hash") {
            t->copycrc = r.hex(valueafter(s), i, "CRC32 hash");
        } else if (key == "CRC32 hash (test run)") {
            t->testcrc = r.hex(valueafter(s), i, "CRC32 hash (test run)");
        } else if (key == "CRC32 hash (skip zero)") {
            t->crcnonull = r.hex(valueafter(s), i, "CRC32 hash (skip zero)");
        } else if (key == "AccurateRip v1 signature") {
            t->arv1 = r.hex(valueafter(s), i, "AccurateRip v1 signature");
        } else if (key == "AccurateRip v2 signature") {
            t->arv2 = r.hex(valueafter(s), i, "AccurateRip v2 signature");
        } else if (startswith(s, "->Accurately ripped")) {
            t->claimsaccurate = true;
        }
    }
}

void readlinux(const std::vector<std::string>& lines, RipLog& log) {
    Reader r(log);
    LogTrack* t = nullptr;
    bool intracks = false;
    int arversion = 0;  // inside "AccurateRip v1:" or "v2:"
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string s = trim(line);
        if (s.empty()) continue;
        const std::size_t in = indent(line);
        const std::size_t colon = s.find(':');
        const std::string key = colon == std::string::npos ? s : trim(std::string_view(s).substr(0, colon));
        if (in == 0) {
            intracks = s == "Tracks:";
            t = nullptr;
            continue;
        }
        if (key == "Drive" && !intracks) {
            log.drive = valueafter(s);
        } else if (key == "Read offset correction" && !intracks) {
            log.readoffset = integer(valueafter(s));
        } else if (intracks && in == 2 && colon == s.size() - 1 && integer(key) && key.find_first_not_of("0123456789") == std::string::npos) {
            t = r.newtrack(*integer(key));
            arversion = 0;
        } else if (!t) {
            continue;
        } else if (in == 4) {
            arversion = key == "AccurateRip v1" ? 1 : key == "AccurateRip v2" ? 2 : 0;
            if (key == "Copy CRC") t->copycrc = r.hex(valueafter(s), i, "Copy CRC");
            if (key == "Test CRC") t->testcrc = r.hex(valueafter(s), i, "Test CRC");
        } else if (in >= 6 && arversion != 0) {
            if (key == "Local CRC") (arversion == 1 ? t->arv1 : t->arv2) = r.hex(valueafter(s), i, "Local CRC");
            if (key == "Result" && startswith(valueafter(s), "Found, exact match")) t->claimsaccurate = true;
        }
    }
}

bool holds(const std::vector<std::string>& lines, std::string_view what, bool whole = false) {
    for (const auto& l : lines)
        if (whole ? l == what : l.find(what) != std::string::npos) return true;
    return false;
}

}  // namespace

RipLog parseriplog(std::string_view bytes) {
    RipLog log;
    const std::vector<std::string> lines = splitlines(utf8text(bytes));
    if (holds(lines, "Tracks:", true) && holds(lines, "Ripping phase information:")) {
        log.layout = LogLayout::Linux;
        readlinux(lines, log);
    } else if (holds(lines, "CRC32 hash")) {
        log.layout = LogLayout::Mac;
        readmac(lines, log);
    } else if (holds(lines, "Copy CRC") || holds(lines, "Used drive")) {
        log.layout = LogLayout::Windows;
        readwindows(lines, log);
    } else {
        log.error = "not a ripping log of a layout this reads";
        return log;
    }
    if (!log.ok()) return log;
    if (log.tracks.empty()) {
        log.error = "the log holds no track";
        return log;
    }
    for (std::size_t i = 0; i < log.tracks.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (log.tracks[i].number == log.tracks[j].number) {
                log.error = "the log holds track " + std::to_string(log.tracks[i].number) + " twice";
                return log;
            }
    log.claimsaccurate = true;
    for (const LogTrack& t : log.tracks) log.claimsaccurate = log.claimsaccurate && t.claimsaccurate;
    return log;
}

LogComparison comparewithlog(const LogTrack& log, const TrackChecksumResult& sums) {
    LogComparison c;
    bool any = false;
    const auto check = [&](const std::optional<std::uint32_t>& want, std::uint32_t got, const char* name) {
        if (!want) return;
        any = true;
        if (*want != got) c.differs.push_back(name);
    };
    if (log.copycrc) {
        c.logcrc = *log.copycrc;
        check(log.copycrc, log.copycrcskipsnulls ? sums.crcnonull : sums.crc,
              log.copycrcskipsnulls ? "crc32_nonull" : "crc32");
    }
    check(log.crcnonull, sums.crcnonull, "crc32_nonull");
    check(log.arv1, sums.accuraterip1, "ar_v1");
    check(log.arv2, sums.accuraterip2, "ar_v2");
    c.matches = any && c.differs.empty();
    return c;
}

}  // namespace ondulo::verify
