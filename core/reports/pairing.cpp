#include "core/reports/pairing.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace ondulo {

namespace {

namespace fs = std::filesystem;

bool istrackname(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".wav" || ext == ".flac";
}

struct Walk {
    fs::path root;
    bool recursive = false;
    std::set<fs::path> visited;  // canonical folders walked
    std::vector<ListedPath> found;
    std::vector<std::string> notes;

    std::string shown(const fs::path& p) const { return p.lexically_relative(root).string(); }

    void folder(const fs::path& dir) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) entry(it->path());
        if (ec) found.push_back({dir.string(), shown(dir), "cannot list the folder: " + ec.message()});
    }

    void entry(const fs::path& p) {
        std::error_code lec, sec;
        const bool link = fs::is_symlink(fs::symlink_status(p, lec));
        const fs::file_status st = fs::status(p, sec);
        if (fs::is_directory(st)) {
            if (!recursive) return;
            std::error_code cec;
            const fs::path canonical = fs::canonical(p, cec);
            if (!cec && !visited.insert(canonical).second) {
                notes.push_back(p.string() + ": a link to " + canonical.string() + ", which is walked already; not followed again");
                return;
            }
            folder(p);
            return;
        }
        if (!istrackname(p)) return;
        if (p.filename().string().rfind("._", 0) == 0) {
            notes.push_back(p.string() + ": skipped, a resource-fork file of another system");
            return;
        }
        if (sec || !fs::exists(st)) {
            found.push_back({p.string(), shown(p), link ? "a link to nothing (dangling link)" : "cannot be read: " + sec.message()});
            return;
        }
        if (!fs::is_regular_file(st)) {
            found.push_back({p.string(), shown(p), "not a regular file"});
            return;
        }
        found.push_back({p.string(), shown(p), ""});
    }
};

}  // namespace

std::vector<std::string> Listing::tracks() const {
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (e.error.empty()) out.push_back(e.path);
    return out;
}

namespace {

bool iscuesheet(const fs::path& p, const fs::file_status& st) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".cue" && fs::is_regular_file(st);
}

}  // namespace

Listing listtracks(const std::vector<std::string>& paths, bool recursive) {
    Listing out;
    std::size_t sheets = 0;
    for (const auto& path : paths) {
        std::error_code ec;
        const fs::path p(path);
        const fs::file_status st = fs::status(p, ec);
        if (iscuesheet(p, st)) {
            const Listing sheet = listcuesheet(path, sheets++);
            out.entries.insert(out.entries.end(), sheet.entries.begin(), sheet.entries.end());
            out.notes.insert(out.notes.end(), sheet.notes.begin(), sheet.notes.end());
            continue;
        }
        if (!fs::is_directory(st)) {
            // A file, or what the check will report as unreadable; a FIFO or a device is not
            // opened at all (opening a FIFO waits for a writer).
            const bool special = fs::exists(st) && !fs::is_regular_file(st);
            out.entries.push_back({path, p.filename().string(), special ? "not a regular file" : ""});
            continue;
        }
        Walk walk;
        walk.root = p;
        walk.recursive = recursive;
        std::error_code cec;
        walk.visited.insert(fs::canonical(p, cec));
        walk.folder(p);
        std::sort(walk.found.begin(), walk.found.end(),
                  [](const ListedPath& a, const ListedPath& b) { return a.path < b.path; });
        out.entries.insert(out.entries.end(), walk.found.begin(), walk.found.end());
        out.notes.insert(out.notes.end(), walk.notes.begin(), walk.notes.end());
    }
    return out;
}

const char* pairrulename(PairRule rule) {
    switch (rule) {
    case PairRule::Name: return "name";
    case PairRule::TrackNumber: return "track number";
    case PairRule::Order: return "order";
    }
    return "";
}

std::optional<long> leadingtracknumber(const std::string& filename) {
    std::size_t n = 0;
    while (n < filename.size() && n < 4 && std::isdigit(static_cast<unsigned char>(filename[n]))) ++n;
    if (n == 0 || (n < filename.size() && std::isdigit(static_cast<unsigned char>(filename[n])))) return std::nullopt;
    return std::stol(filename.substr(0, n));
}

namespace {

// The name of a listed track without its extension (a CUE sheet's track has none).
std::string stemof(const ListedPath& t) {
    if (t.cue) return t.shown;
    const fs::path shown(t.shown);
    return (shown.parent_path() / shown.stem()).string();
}

// Pairs the tracks not paired yet whose key is unique on both sides; true when any paired.
template <class Key>
bool pairby(const std::vector<ListedPath>& tracks, const std::vector<ListedPath>& against, Key key,
            std::vector<std::optional<std::size_t>>& partner, std::vector<bool>& taken) {
    using K = typename decltype(key(tracks[0]))::value_type;
    std::map<K, std::vector<std::size_t>> a, b;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (!partner[i])
            if (const auto k = key(tracks[i])) a[*k].push_back(i);
    for (std::size_t j = 0; j < against.size(); ++j)
        if (!taken[j])
            if (const auto k = key(against[j])) b[*k].push_back(j);
    bool any = false;
    for (const auto& [k, is] : a) {
        const auto it = b.find(k);
        if (is.size() != 1 || it == b.end() || it->second.size() != 1) continue;
        partner[is[0]] = it->second[0];
        taken[it->second[0]] = true;
        any = true;
    }
    return any;
}

}  // namespace

Pairing pairtracks(const std::vector<ListedPath>& tracks, const std::vector<ListedPath>& against) {
    Pairing out;
    out.partners.resize(tracks.size());
    if (against.empty() || tracks.empty()) {
        for (const auto& b : against) out.unpaired.push_back(b.path);
        return out;
    }
    std::vector<std::optional<std::size_t>> partner(tracks.size());
    std::vector<bool> taken(against.size(), false);
    const auto cuekey = [](const ListedPath& t) {
        using Key = std::pair<std::size_t, int>;
        return t.cue ? std::optional<Key>(Key(t.cue->sheetnumber, t.cue->number)) : std::nullopt;
    };
    if (pairby(tracks, against, cuekey, partner, taken)) out.pairedby.push_back(PairRule::TrackNumber);
    if (pairby(tracks, against, [](const ListedPath& t) { return std::optional<std::string>(stemof(t)); }, partner, taken))
        out.pairedby.push_back(PairRule::Name);
    if (pairby(tracks, against, [](const ListedPath& t) { return leadingtracknumber(fs::path(t.shown).filename().string()); },
               partner, taken) &&
        std::find(out.pairedby.begin(), out.pairedby.end(), PairRule::TrackNumber) == out.pairedby.end())
        out.pairedby.push_back(PairRule::TrackNumber);
    if (out.pairedby.empty() && tracks.size() == against.size()) {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            partner[i] = i;
            taken[i] = true;
        }
        out.pairedby.push_back(PairRule::Order);
    }
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (partner[i]) out.partners[i] = against[*partner[i]].path;
    for (std::size_t j = 0; j < against.size(); ++j)
        if (!taken[j]) out.unpaired.push_back(against[j].path);
    return out;
}

}  // namespace ondulo
