#include "core/verify/cuesheet.h"

#include <algorithm>
#include <cctype>

#include "core/verify/trackchecksums.h"

namespace ondulo::verify {

const CueIndex& CueTrack::index01() const {
    for (const CueIndex& i : indexes)
        if (i.number == 1) return i;
    static const CueIndex none{};  // only for a track made by hand without one
    return none;
}

SectorCount CueSheet::hiddentracksectors() const {
    if (tracks.empty() || tracks.front().indexes.empty()) return 0;
    const CueIndex& one = tracks.front().index01();
    return one.file == 0 ? one.at : 0;
}

namespace {

bool isspace_(char c) { return c == ' ' || c == '\t'; }

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isspace_(s.front())) s.remove_prefix(1);
    while (!s.empty() && isspace_(s.back())) s.remove_suffix(1);
    return s;
}

// One word of a line: the text up to the next blank, or a quoted string.
struct Words {
    std::vector<std::string> words;
    std::string fault;  // an unterminated quote
};

Words splitwords(std::string_view s) {
    Words w;
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && isspace_(s[i])) ++i;
        if (i == s.size()) break;
        if (s[i] == '"') {
            const std::size_t close = s.find('"', i + 1);
            if (close == std::string_view::npos) {
                w.fault = "a quote is not closed";
                break;
            }
            w.words.emplace_back(s.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            std::size_t j = i;
            while (j < s.size() && !isspace_(s[j])) ++j;
            w.words.emplace_back(s.substr(i, j - i));
            i = j;
        }
    }
    return w;
}

// A field that is quoted (the text between the quotes, nothing after them) or else the rest of
// the line.
bool textfield(std::string_view rest, std::string& out) {
    rest = trim(rest);
    if (!rest.empty() && rest.front() == '"') {
        const std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos || !trim(rest.substr(close + 1)).empty()) return false;
        out = std::string(rest.substr(1, close - 1));
        return true;
    }
    out = std::string(rest);
    return true;
}

bool alldigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int smallnumber(std::string_view s) {  // s: 1 to 4 digits
    int n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n;
}

// mm:ss:ff as sectors: minutes of up to 4 digits, seconds below 60, sectors below 75.
std::optional<SectorCount> msf(std::string_view s) {
    const std::size_t a = s.find(':');
    if (a == std::string_view::npos) return std::nullopt;
    const std::size_t b = s.find(':', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    const std::string_view m = s.substr(0, a), sec = s.substr(a + 1, b - a - 1), f = s.substr(b + 1);
    if (!alldigits(m) || m.size() > 4 || !alldigits(sec) || sec.size() > 2 || !alldigits(f) || f.size() > 2)
        return std::nullopt;
    const int seconds = smallnumber(sec), frames = smallnumber(f);
    if (seconds >= 60 || frames >= 75) return std::nullopt;
    return (SectorCount{smallnumber(m)} * 60 + seconds) * 75 + frames;
}

class Parser {
public:
    CueParse run(std::string_view text);

private:
    bool fail(int line, std::string message) {
        result_.error = "line " + std::to_string(line) + ": " + std::move(message);
        result_.errorline = line;
        return false;
    }
    bool line(int number, std::string_view text);
    bool closetrack();  // checks the track being read
    bool file(int number, std::string_view rest);
    bool track(int number, const std::vector<std::string>& w);
    bool index(int number, const std::vector<std::string>& w);
    bool gap(int number, const std::vector<std::string>& w, bool pre);
    bool flags(int number, const std::vector<std::string>& w);

    CueParse result_;
    CueSheet& sheet_ = result_.sheet;
    CueTrack* current_ = nullptr;   // the track being read
    bool postgapseen_ = false;      // POSTGAP read for the current track
    std::vector<int> fileindexes_;  // indexes read in each file
    std::vector<CueIndex> filelast_;  // the last index read in each file
};

CueParse Parser::run(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    int number = 1;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = at;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        if (!line(number, text.substr(at, end - at))) return result_;
        if (end == text.size()) break;
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        ++number;
    }
    if (!closetrack()) return result_;
    if (sheet_.tracks.empty()) {
        fail(number, "the sheet holds no TRACK");
        return result_;
    }
    for (std::size_t f = 0; f < sheet_.files.size(); ++f)
        if (fileindexes_[f] == 0) {
            fail(sheet_.files[f].line, "FILE \"" + sheet_.files[f].name + "\" holds no INDEX");
            return result_;
        }
    return result_;
}

bool Parser::line(int number, std::string_view text) {
    text = trim(text);
    if (text.empty()) return true;
    std::size_t k = 0;
    while (k < text.size() && !isspace_(text[k])) ++k;
    const std::string keyword = upper(text.substr(0, k));
    const std::string_view rest = text.substr(k);
    if (keyword == "REM" || keyword == "SONGWRITER" || keyword == "CDTEXTFILE" || keyword == "COMPOSER" ||
        keyword == "ARRANGER" || keyword == "MESSAGE" || keyword == "GENRE" || keyword == "DISC_ID" ||
        keyword == "UPC_EAN" || keyword == "TOC_INFO1" || keyword == "TOC_INFO2")
        return true;
    if (keyword == "FILE") return file(number, rest);
    const Words words = splitwords(rest);
    if (!words.fault.empty()) return fail(number, words.fault);
    const auto& w = words.words;
    if (keyword == "TRACK") return track(number, w);
    if (keyword == "INDEX") return index(number, w);
    if (keyword == "PREGAP") return gap(number, w, true);
    if (keyword == "POSTGAP") return gap(number, w, false);
    if (keyword == "FLAGS") return flags(number, w);
    if (keyword == "TITLE" || keyword == "PERFORMER") {
        std::string value;
        if (!textfield(rest, value)) return fail(number, keyword + " has text after its closing quote");
        std::string& field = current_ ? (keyword == "TITLE" ? current_->title : current_->performer)
                                      : (keyword == "TITLE" ? sheet_.title : sheet_.performer);
        field = value;
        return true;
    }
    if (keyword == "CATALOG") {
        if (current_) return fail(number, "CATALOG belongs before the first TRACK");
        if (w.size() != 1 || w[0].size() != 13 || !alldigits(w[0]))
            return fail(number, "CATALOG takes a number of 13 digits");
        sheet_.catalog = w[0];
        return true;
    }
    if (keyword == "ISRC") {
        if (!current_) return fail(number, "ISRC belongs to a TRACK");
        if (w.size() != 1 || w[0].size() != 12 ||
            !std::all_of(w[0].begin(), w[0].end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            return fail(number, "ISRC takes a code of 12 letters and digits");
        current_->isrc = w[0];
        return true;
    }
    return fail(number, "unknown command \"" + std::string(text.substr(0, std::min<std::size_t>(k, 40))) + "\"");
}

bool Parser::file(int number, std::string_view rest) {
    rest = trim(rest);
    CueFile f;
    f.line = number;
    std::string_view type;
    if (!rest.empty() && rest.front() == '"') {
        const std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) return fail(number, "a quote is not closed");
        f.name = std::string(rest.substr(1, close - 1));
        type = trim(rest.substr(close + 1));
        if (type.empty() || type.find_first_of(" \t") != std::string_view::npos)
            return fail(number, "FILE takes a name and a type");
    } else {
        // An unquoted name may hold blanks: the type is the last word.
        const std::size_t blank = rest.find_last_of(" \t");
        if (blank == std::string_view::npos) return fail(number, "FILE takes a name and a type");
        f.name = std::string(trim(rest.substr(0, blank)));
        type = rest.substr(blank + 1);
    }
    if (f.name.empty()) return fail(number, "FILE has an empty name");
    const std::string t = upper(type);
    if (t == "WAVE") f.type = CueFileType::Wave;
    else if (t == "BINARY") f.type = CueFileType::Binary;
    else if (t == "MOTOROLA") f.type = CueFileType::Motorola;
    else if (t == "AIFF") f.type = CueFileType::Aiff;
    else if (t == "MP3") f.type = CueFileType::Mp3;
    else return fail(number, "unknown file type \"" + std::string(type.substr(0, 40)) + "\"");
    sheet_.files.push_back(std::move(f));
    fileindexes_.push_back(0);
    filelast_.emplace_back();
    return true;
}

bool Parser::track(int number, const std::vector<std::string>& w) {
    if (sheet_.files.empty()) return fail(number, "TRACK before the first FILE");
    if (w.size() != 2 || !alldigits(w[0]) || w[0].size() > 2) return fail(number, "TRACK takes a number (1 to 99) and a mode");
    const int n = smallnumber(w[0]);
    if (n < 1) return fail(number, "track numbers start at 1");
    if (!closetrack()) return false;
    if (!sheet_.tracks.empty() && n != sheet_.tracks.back().number + 1)
        return fail(number, "TRACK " + w[0] + " does not follow track " + std::to_string(sheet_.tracks.back().number));
    const std::string mode = upper(w[1]);
    static const char* const kModes[] = {"AUDIO", "CDG", "MODE1/2048", "MODE1/2352", "MODE2/2048", "MODE2/2324",
                                         "MODE2/2336", "MODE2/2352", "CDI/2336", "CDI/2352"};
    if (std::none_of(std::begin(kModes), std::end(kModes), [&](const char* m) { return mode == m; }))
        return fail(number, "unknown track mode \"" + w[1].substr(0, 40) + "\"");
    CueTrack t;
    t.number = n;
    t.mode = mode;
    t.line = number;
    sheet_.tracks.push_back(std::move(t));
    current_ = &sheet_.tracks.back();
    postgapseen_ = false;
    return true;
}

bool Parser::closetrack() {
    if (!current_) return true;
    bool one = false;
    for (const CueIndex& i : current_->indexes) one = one || i.number == 1;
    if (!one) return fail(current_->line, "TRACK " + std::to_string(current_->number) + " has no INDEX 01");
    return true;
}

bool Parser::index(int number, const std::vector<std::string>& w) {
    if (!current_) return fail(number, "INDEX before the first TRACK");
    if (postgapseen_) return fail(number, "INDEX after the track's POSTGAP");
    if (w.size() != 2 || !alldigits(w[0]) || w[0].size() > 2) return fail(number, "INDEX takes a number (0 to 99) and a time mm:ss:ff");
    const int n = smallnumber(w[0]);
    const auto at = msf(w[1]);
    if (!at) return fail(number, "\"" + w[1].substr(0, 40) + "\" is not a time mm:ss:ff (seconds below 60, frames below 75)");
    auto& indexes = current_->indexes;
    const int expected = indexes.empty() ? (n == 0 ? 0 : 1) : indexes.back().number + 1;
    if (n != expected)
        return fail(number, indexes.empty() ? "a track's first INDEX is 00 or 01"
                                            : "INDEX " + w[0] + " does not follow INDEX " + std::to_string(indexes.back().number));
    const std::size_t f = sheet_.files.size() - 1;
    // Times rise within a file, across tracks too.
    if (fileindexes_[f] > 0 && *at <= filelast_[f].at)
        return fail(number, "INDEX " + w[0] + " at " + w[1] + " is not after the index on line " + std::to_string(filelast_[f].line));
    indexes.push_back({n, f, *at, number});
    filelast_[f] = indexes.back();
    ++fileindexes_[f];
    return true;
}

bool Parser::gap(int number, const std::vector<std::string>& w, bool pre) {
    const char* name = pre ? "PREGAP" : "POSTGAP";
    if (!current_) return fail(number, std::string(name) + " belongs to a TRACK");
    if (w.size() != 1) return fail(number, std::string(name) + " takes a time mm:ss:ff");
    const auto length = msf(w[0]);
    if (!length) return fail(number, "\"" + w[0].substr(0, 40) + "\" is not a time mm:ss:ff (seconds below 60, frames below 75)");
    if (pre) {
        if (!current_->indexes.empty()) return fail(number, "PREGAP after an INDEX of its track");
        if (current_->pregap) return fail(number, "a second PREGAP");
        current_->pregap = *length;
    } else {
        if (current_->indexes.empty()) return fail(number, "POSTGAP before the track's INDEX");
        if (postgapseen_) return fail(number, "a second POSTGAP");
        current_->postgap = *length;
        postgapseen_ = true;
    }
    return true;
}

bool Parser::flags(int number, const std::vector<std::string>& w) {
    if (!current_) return fail(number, "FLAGS belongs to a TRACK");
    if (w.empty()) return fail(number, "FLAGS without a flag");
    for (const std::string& word : w) {
        const std::string f = upper(word);
        if (f == "PRE") current_->flags.preemphasis = true;
        else if (f == "DCP") current_->flags.copypermitted = true;
        else if (f == "4CH") current_->flags.fourchannel = true;
        else if (f == "SCMS") current_->flags.scms = true;
        else return fail(number, "unknown flag \"" + word.substr(0, 40) + "\"");
    }
    return true;
}

}  // namespace

CueParse parsecuesheet(std::string_view text) { return Parser().run(text); }

CueSpans trackspans(const CueSheet& sheet, const std::vector<FrameIndex>& fileframes) {
    CueSpans out;
    if (fileframes.size() != sheet.files.size()) {
        out.error = "the sheet names " + std::to_string(sheet.files.size()) + " files, " +
                    std::to_string(fileframes.size()) + " were given";
        return out;
    }
    // Every index lies inside its file.
    for (const CueTrack& t : sheet.tracks)
        for (const CueIndex& i : t.indexes)
            if (i.at * kSectorFrames >= fileframes[i.file]) {
                out.error = "line " + std::to_string(i.line) + ": INDEX " + std::to_string(i.number) +
                            " lies at or past the end of \"" + sheet.files[i.file].name + "\" (" +
                            std::to_string(fileframes[i.file]) + " frames)";
                out.errorline = i.line;
                out.spans.clear();
                return out;
            }
    for (std::size_t k = 0; k < sheet.tracks.size(); ++k) {
        const CueIndex& one = sheet.tracks[k].index01();
        FrameIndex end = fileframes[one.file];
        if (k + 1 < sheet.tracks.size()) {
            const CueIndex& next = sheet.tracks[k + 1].index01();
            if (next.file == one.file) end = next.at * kSectorFrames;
        }
        out.spans.push_back({one.file, one.at * kSectorFrames, end - one.at * kSectorFrames});
    }
    return out;
}

TrackSilence tracksilence(const CueSheet& sheet, std::size_t k, const TrackSpan& span) {
    TrackSilence s;
    s.at = span.count;
    if (k >= sheet.tracks.size()) return s;
    SectorCount sectors = sheet.tracks[k].postgap;
    if (k + 1 < sheet.tracks.size() && sheet.tracks[k + 1].audio()) {
        const CueTrack& next = sheet.tracks[k + 1];
        sectors += next.pregap;
        if (!next.indexes.empty() && next.indexes.front().number == 0 && next.indexes.front().file == span.file) {
            const FrameIndex zero = next.indexes.front().at * kSectorFrames - span.first;
            if (zero >= 0 && zero < span.count) s.at = zero;
        }
    }
    s.frames = sectors * kSectorFrames;
    return s;
}

std::optional<TableOfContents> cuetoc(const CueSheet& sheet, const std::vector<FrameIndex>& fileframes) {
    const CueSpans spans = trackspans(sheet, fileframes);
    if (!spans.ok()) return std::nullopt;
    TableOfContents toc;
    // The disc sector where each file starts, the gaps before it included.
    SectorAddress at = kPregapSectors;
    std::size_t file = 0;
    SectorAddress filestart = at;
    bool dataseen = false;
    for (std::size_t k = 0; k < sheet.tracks.size(); ++k) {
        const CueTrack& t = sheet.tracks[k];
        if (!t.audio()) {
            // A data track in a file that also holds audio would make the audio's end unknown.
            for (const CueTrack& other : sheet.tracks)
                if (other.audio() && other.index01().file == t.index01().file) return std::nullopt;
            dataseen = true;
            continue;
        }
        if (dataseen) return std::nullopt;  // audio after data: not a disc this models
        const CueIndex& one = t.index01();
        while (file < one.file) {
            if (fileframes[file] % kSectorFrames != 0) return std::nullopt;
            filestart += fileframes[file] / kSectorFrames;
            ++file;
        }
        filestart += t.pregap;
        toc.audiostarts.push_back(filestart + one.at);
        filestart += t.postgap;
        at = filestart + (fileframes[file] / kSectorFrames);
        if (fileframes[file] % kSectorFrames != 0) return std::nullopt;
    }
    if (toc.audiostarts.empty()) return std::nullopt;
    toc.audioend = at;
    return toc;
}

}  // namespace ondulo::verify
