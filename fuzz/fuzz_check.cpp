// The album check's own logic on albums made from the input, in memory: pairing the tracks of
// two rips, each track's check and verdict, and the records of all three formats. The oracle:
// - pairing: every track has at most one partner, no track of the second rip is taken twice,
//   the unpaired ones are exactly those no track took, in order, and two names (without the
//   extension) that are unique on both sides and equal are paired with each other;
// - the verdict rules, from what the target put in each file: a refused header is "refused",
//   a file cut short "short", a track with no partner beside a second rip "unpaired", a
//   partner with a sample changed "differs"; nothing is "ok" that was short, unpaired, not
//   compared beside a second rip, or holds clipped runs;
// - the writers: each CSV row has the header's columns and parses back (quotes, commas,
//   newlines) to the track's name and figures; each JSON record parses back to the same;
//   the text table has a row per track with its verdict, and the summaries count the verdicts.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/checkformat.h"
#include "cli/common.h"
#include "core/intake/filestream.h"
#include "core/reports/pairing.h"
#include "core/reports/trackcheck.h"
#include "fuzz/fuzzcheck.h"
#include "tools/wavgen.h"

namespace {

using namespace ondulo;

// The input read byte by byte; zeros once it runs out.
struct Input {
    const std::uint8_t* data;
    std::size_t size, at = 0;
    unsigned next() { return at < size ? data[at++] : 0u; }
};

// Pieces of names: separators, the characters CSV and JSON must escape, a two-byte
// character and a byte that is not UTF-8.
const char* const kPieces[] = {"a", "b", "7", " ", "-", "_", ".", ",", "\"", "\n", "\\", "\xC3\xA9", "\xFF"};

std::string makename(Input& in) {
    std::string name;
    const unsigned number = in.next() % 4;
    if (number == 1) name = "0" + std::to_string(1 + in.next() % 9) + " ";
    if (number == 2) name = std::to_string(1 + in.next() % 12) + "-";
    const unsigned length = 1 + in.next() % 5;
    for (unsigned i = 0; i < length; ++i) name += kPieces[in.next() % (sizeof kPieces / sizeof kPieces[0])];
    return name;
}

// What the target put in a file.
enum class Kind { Plain, Refused, Short };

struct File {
    Kind kind = Kind::Plain;
    std::vector<TStereoFrame> frames;
    std::vector<unsigned char> bytes;
    bool copy = false;     // a partner holding its track's audio
    bool changed = false;  // ... with one sample changed
};

std::vector<unsigned char> wavof(const File& f, Input& in) {
    if (f.kind == Kind::Short)
        return wavgen::cdwavbytes(f.frames, static_cast<FrameIndex>(f.frames.size()) + 1 + in.next() % 3000);
    std::vector<unsigned char> b = wavgen::cdwavbytes(f.frames);
    if (f.kind == Kind::Refused) b[22] = 1;  // one channel in the canonical header
    return b;
}

std::vector<TStereoFrame> makeframes(Input& in) {
    std::vector<TStereoFrame> frames(1 + in.next() * 8 + in.next() % 8);
    const auto level = static_cast<std::int16_t>((in.next() << 8) | in.next());
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = {static_cast<SampleValue>(level + static_cast<int>(i % 200) * 37),
                     static_cast<SampleValue>(-level + static_cast<int>(i % 113) * 11)};
    // A clipped stretch, now and then.
    if (in.next() % 3 == 0) {
        const std::size_t from = in.next() % frames.size(), length = in.next() % 16;
        for (std::size_t i = from; i < frames.size() && i < from + length; ++i) frames[i].left = 32767;
    }
    return frames;
}

// A plain CSV reader: fields split at commas outside quotes, "" inside quotes for a quote.
std::vector<std::vector<std::string>> parsecsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            FUZZ_CHECK(field.empty());
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field), field.clear();
        } else if (c == '\n') {
            rows.back().push_back(field), field.clear();
            rows.emplace_back();
        } else {
            field += c;
        }
    }
    FUZZ_CHECK(!quoted && field.empty());
    rows.pop_back();  // after the last newline
    return rows;
}

// A JSON line as nlohmann reads it: each \udcXX (a byte that is not UTF-8) becomes U+E0XX.
nlohmann::json parsejsonline(std::string line) {
    for (std::size_t at = 0; (at = line.find("\\udc", at)) != std::string::npos; at += 6) line[at + 3] = '0', line[at + 2] = 'e';
    return nlohmann::json::parse(line);
}
std::string asparsed(const std::string& name) {
    std::string out;
    for (const char c : name) out += c == '\xFF' ? std::string("\xEE\x83\xBF") : std::string(1, c);
    return out;
}

std::string stem(const std::string& shown) { return shown; }  // every name ends in ".wav"

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    const std::size_t ntracks = 1 + in.next() % 5, nsecond = in.next() % 6;
    const bool against = nsecond > 0;
    std::map<std::string, File> files;
    std::vector<ListedPath> tracks, second;
    for (std::size_t i = 0; i < ntracks; ++i) {
        const std::string name = makename(in) + ".wav";
        if (files.count("one/" + name)) continue;
        File f;
        const unsigned kind = in.next() % 8;
        f.kind = kind == 0 ? Kind::Refused : kind == 1 ? Kind::Short : Kind::Plain;
        f.frames = makeframes(in);
        f.bytes = wavof(f, in);
        files["one/" + name] = f;
        tracks.push_back({"one/" + name, name, ""});
    }
    for (std::size_t i = 0; i < nsecond; ++i) {
        // Half of them under the name of a track of the first rip, a copy of it or changed.
        const bool copy = in.next() % 2 == 0;
        const std::string name = copy ? tracks[in.next() % tracks.size()].shown : makename(in) + ".wav";
        if (files.count("two/" + name)) continue;
        File f;
        if (copy) {
            f = files["one/" + name];
            f.kind = Kind::Plain;
            f.copy = true;
            if (in.next() % 2 == 0) {
                TStereoFrame& x = f.frames[in.next() % f.frames.size()];
                x.right = static_cast<SampleValue>(x.right ^ 0x100);
                f.changed = true;
            }
        } else {
            f.frames = makeframes(in);
        }
        f.bytes = wavof(f, in);
        files["two/" + name] = f;
        second.push_back({"two/" + name, name, ""});
    }

    // Pairing.
    const Pairing pairing = pairtracks(tracks, second);
    FUZZ_CHECK(pairing.partners.size() == tracks.size());
    std::set<std::string> taken;
    for (const auto& p : pairing.partners)
        if (p) {
            FUZZ_CHECK(files.count(*p) && p->rfind("two/", 0) == 0);
            FUZZ_CHECK(taken.insert(*p).second);
        }
    std::vector<std::string> unpaired;
    for (const auto& s : second)
        if (!taken.count(s.path)) unpaired.push_back(s.path);
    FUZZ_CHECK(pairing.unpaired == unpaired);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        std::size_t same1 = 0, same2 = 0;
        for (const auto& t : tracks) same1 += stem(t.shown) == stem(tracks[i].shown);
        for (const auto& s : second) same2 += stem(s.shown) == stem(tracks[i].shown);
        if (same1 == 1 && same2 == 1) FUZZ_CHECK(pairing.partners[i] == "two/" + tracks[i].shown);
    }

    // Each track's check.
    TrackCheckOptions options;
    options.minimumlength = 1 + in.next() % 6;
    options.secondrip = against;
    options.source = [&files](const std::string& path) {
        const File& f = files.at(path);
        return fileio::ByteSource::inmemory(f.bytes.data(), f.bytes.size(), path);
    };
    std::vector<TrackCheck> checks;
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        checks.push_back(checktrack(tracks[i].path, pairing.partners[i], options));
        shown.push_back(tracks[i].shown);
    }
    for (const auto& s : second)
        if (!taken.count(s.path)) {
            checks.push_back(checkunpaired(s.path, options));
            shown.push_back(s.shown);
        }

    for (std::size_t i = 0; i < checks.size(); ++i) {
        const TrackCheck& t = checks[i];
        const File& f = files.at(t.file);
        const bool ofsecond = i >= tracks.size();
        const std::optional<std::string> partner = ofsecond ? std::nullopt : pairing.partners[i];
        FUZZ_CHECK(t.verdict != Verdict::Error);
        FUZZ_CHECK(t.secondrip == ofsecond);
        if (f.kind == Kind::Refused) {
            FUZZ_CHECK(t.verdict == Verdict::Refused && !t.accepted && !t.reasons.empty());
            continue;
        }
        FUZZ_CHECK(t.accepted && t.frames && t.framesdeclared);
        FUZZ_CHECK(*t.frames == static_cast<FrameIndex>(f.frames.size()));
        if (f.kind == Kind::Short) {
            FUZZ_CHECK(t.verdict == Verdict::Short);
            continue;
        }
        FUZZ_CHECK(*t.framesdeclared == *t.frames && !t.fileendedearly);
        if (ofsecond || (against && !partner)) {
            FUZZ_CHECK(t.verdict == Verdict::Unpaired && !t.lacking.empty());
            continue;
        }
        if (partner) {
            const File& p = files.at(*partner);
            FUZZ_CHECK(t.comparison && t.against == partner);
            const bool mine = p.copy && t.file == "one/" + partner->substr(4);  // a copy of this track's audio
            if (mine && p.changed) FUZZ_CHECK(t.verdict == Verdict::Differs || t.verdict == Verdict::Offset);
            if (mine && !p.changed) FUZZ_CHECK(t.verdict == Verdict::Ok || t.verdict == Verdict::Clipped);
        }
        if (t.verdict == Verdict::Ok) FUZZ_CHECK(t.runs.runs == 0 && (!against || (t.comparison && t.comparison->coverage.sameaudio())));
        if (t.verdict == Verdict::Clipped) FUZZ_CHECK(t.runs.runs > 0);
        if (t.runs.runs > 0) FUZZ_CHECK(t.verdict != Verdict::Ok);
    }

    // CSV: the header, then a row per track, each with the header's columns.
    std::ostringstream csv;
    cli::writecsvheader(csv, against);
    for (const auto& t : checks) cli::writecsvrow(csv, t, against);
    const auto rows = parsecsv(csv.str());
    FUZZ_CHECK(rows.size() == checks.size() + 1);
    const std::vector<std::string>& head = rows[0];
    auto column = [&](const std::string& name) {
        const auto k = static_cast<std::size_t>(std::find(head.begin(), head.end(), name) - head.begin());
        FUZZ_CHECK(k < head.size());
        return k;
    };
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const TrackCheck& t = checks[i];
        const auto& row = rows[i + 1];
        FUZZ_CHECK(row.size() == head.size());
        FUZZ_CHECK(row[column("file")] == cli::escapedname(t.file, true));
        FUZZ_CHECK(row[column("verdict")] == verdictname(t.verdict));
        FUZZ_CHECK(row[column("frames")] == (t.frames ? std::to_string(*t.frames) : std::string()));
        if (t.accepted) {
            FUZZ_CHECK(row[column("clipped_left")] == std::to_string(t.levels.clippedleft));
            FUZZ_CHECK(row[column("peak_right")] == std::to_string(t.levels.peakright));
            FUZZ_CHECK(row[column("clip_runs")] == std::to_string(t.runs.runs));
        }
        if (against) {
            FUZZ_CHECK(row[column("against")] == (t.against ? cli::escapedname(*t.against, true) : std::string()));
            if (t.comparison && t.comparison->report)
                FUZZ_CHECK(row[column("differing_frames")] == std::to_string(t.comparison->report->differingframes));
        }
    }

    // JSON Lines: a record per track, then the summary.
    std::ostringstream json;
    cli::CheckTally tally;
    for (const auto& t : checks) {
        cli::writejsonrecord(json, t);
        tally.add(t);
    }
    cli::writejsonsummary(json, tally, checks.size(), against, pairing.pairedby);
    std::istringstream lines(json.str());
    std::string line;
    std::map<std::string, std::size_t> counted;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        FUZZ_CHECK(std::getline(lines, line));
        const TrackCheck& t = checks[i];
        const nlohmann::json j = parsejsonline(line);
        FUZZ_CHECK(j.at("file") == asparsed(t.file));
        FUZZ_CHECK(j.at("verdict") == verdictname(t.verdict));
        ++counted[verdictname(t.verdict)];
        if (t.accepted) {
            FUZZ_CHECK(j.at("frames") == *t.frames);
            FUZZ_CHECK(j.at("clipped_samples") == nlohmann::json({t.levels.clippedleft, t.levels.clippedright}));
            FUZZ_CHECK(j.at("peak") == nlohmann::json({t.levels.peakleft, t.levels.peakright}));
            FUZZ_CHECK(j.at("clip_runs") == t.runs.runs);
        }
        if (t.against) FUZZ_CHECK(j.at("against") == asparsed(*t.against));
    }
    FUZZ_CHECK(std::getline(lines, line));
    const nlohmann::json summary = parsejsonline(line);
    FUZZ_CHECK(summary.at("tracks") == checks.size());
    for (const char* v : {"ok", "clipped", "differs", "refused", "error", "short", "unpaired", "offset"})
        FUZZ_CHECK(summary.at(v) == counted[v]);
    FUZZ_CHECK(!std::getline(lines, line));

    // The text table: a row per track ending in its verdict (in capitals but "ok"), then the
    // summary with the counts.
    std::ostringstream table;
    const cli::TableLayout layout = cli::tablelayout(against, shown);
    cli::writetableheader(table, layout);
    std::size_t lineswritten = 0;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        std::ostringstream row;
        cli::writetablerow(row, checks[i], shown[i], layout);
        const std::string text = row.str();
        FUZZ_CHECK(!text.empty() && text.back() == '\n');
        std::string verdict = verdictname(checks[i].verdict);
        if (checks[i].verdict != Verdict::Ok)
            for (char& c : verdict) c = static_cast<char>(c - 'a' + 'A');
        const std::string first = text.substr(0, text.find('\n'));
        if (checks[i].verdict == Verdict::Refused) FUZZ_CHECK(first.find(" " + verdict + " ") != std::string::npos);
        else FUZZ_CHECK(first.size() > verdict.size() && first.compare(first.size() - verdict.size() - 1, std::string::npos, " " + verdict) == 0);
        lineswritten += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        table << text;
    }
    FUZZ_CHECK(lineswritten >= checks.size());
    std::ostringstream total;
    cli::writetablesummary(total, tally, checks.size(), against, pairing.pairedby);
    const std::string expect = std::to_string(checks.size()) + (checks.size() == 1 ? " track, " : " tracks, ");
    FUZZ_CHECK(total.str().rfind(expect, 0) == 0);
    FUZZ_CHECK(total.str().find(": " + std::to_string(counted["ok"]) + " ok, " + std::to_string(counted["clipped"]) +
                                " clipped, " + std::to_string(counted["differs"]) + " differ, " +
                                std::to_string(counted["refused"]) + " refused, ") != std::string::npos);
    return 0;
}
