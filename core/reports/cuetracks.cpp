#include "core/reports/cuetracks.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "core/intake/framerange.h"
#include "core/intake/framereader.h"
#include "core/reports/pairing.h"
#include "core/verify/cuesheet.h"

namespace ondulo {

std::string cuetrackname(const std::string& sheet, int number) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02d", number);
    return sheet + buf;
}

fileio::ByteSource cuetracksource(const CueTrackRef& track, const std::function<fileio::ByteSource(const std::string&)>& open) {
    return rangesource(open ? open(track.image) : fileio::ByteSource(track.image), track.first, track.count,
                       cuetrackname(track.sheet, track.number));
}

namespace {

namespace fs = std::filesystem;


std::string linetext(int line) { return "line " + std::to_string(line) + ": "; }

// What the check needs of a file the sheet names: the frames it declares, or why it cannot
// be a track's image.
struct Image {
    FrameCount frames = 0;
    std::string error;
};

Image openimage(const std::string& path, const verify::CueFile& file) {
    Image im;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        im.error = linetext(file.line) + "the file \"" + file.name + "\" is missing";
        return im;
    }
    if (!fs::is_regular_file(path, ec)) {
        im.error = linetext(file.line) + "\"" + file.name + "\" is not a regular file";
        return im;
    }
    try {
        const Intake intake = readintake(fileio::ByteSource(path));
        if (!intake.accepted()) {
            std::string reasons;
            for (const auto& r : intake.reasons) reasons += (reasons.empty() ? "" : "; ") + r;
            im.error = linetext(file.line) + "\"" + file.name + "\" is not CD audio: " + reasons;
            return im;
        }
        im.frames = intake.frames();
    } catch (const std::exception& e) {
        im.error = linetext(file.line) + "\"" + file.name + "\" cannot be read: " + e.what();
    }
    return im;
}

}  // namespace

Listing listcuesheet(const std::string& path, std::size_t sheetnumber) {
    Listing out;
    const std::string filename = fs::path(path).filename().string();
    const auto sheeterror = [&](const std::string& why) {
        out.entries.push_back({path, filename, why, std::nullopt});
        return out;
    };
    std::error_code ec;
    const auto bytes = fs::file_size(path, ec);
    if (!ec && bytes > kMostSheetBytes) return sheeterror("a CUE sheet of more than 1 MB");
    std::ifstream in(path, std::ios::binary);
    if (!in) return sheeterror("cannot read the CUE sheet");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const verify::CueParse parse = verify::parsecuesheet(text);
    if (!parse.ok()) return sheeterror(parse.error);
    const verify::CueSheet& sheet = parse.sheet;

    // The files of audio tracks, each taken in once; a data track's file is often absent.
    const fs::path folder = fs::path(path).parent_path();
    std::vector<Image> images(sheet.files.size());
    std::vector<bool> opened(sheet.files.size(), false);
    std::vector<std::size_t> audio;  // the audio tracks, in the sheet's order
    for (std::size_t k = 0; k < sheet.tracks.size(); ++k) {
        const verify::CueTrack& t = sheet.tracks[k];
        if (!t.audio()) {
            out.notes.push_back(path + ": track " + std::to_string(t.number) + " is a " + t.mode +
                                " data track, not checked");
            continue;
        }
        audio.push_back(k);
        const std::size_t f = t.index01().file;
        if (!opened[f]) images[f] = openimage((folder / sheet.files[f].name).string(), sheet.files[f]);
        opened[f] = true;
    }
    if (audio.empty()) return sheeterror("the sheet holds no audio track");

    for (std::size_t a = 0; a < audio.size(); ++a) {
        const std::size_t k = audio[a];
        const verify::CueTrack& t = sheet.tracks[k];
        const verify::CueIndex& one = t.index01();
        CueTrackRef ref;
        ref.sheet = path;
        ref.sheetnumber = sheetnumber;
        ref.image = (folder / sheet.files[one.file].name).string();
        ref.number = t.number;
        ref.title = t.title;
        ref.performer = t.performer;
        ref.line = t.line;
        ref.preemphasis = t.flags.preemphasis;
        ref.place.firstondisc = a == 0;
        ref.place.lastondisc = a + 1 == audio.size();
        if (k == 0) ref.hiddenframes = sheet.hiddentracksectors() * verify::kSectorFrames;
        const Image& image = images[one.file];
        ref.imageframes = image.frames;
        ref.first = one.at * verify::kSectorFrames;
        FrameIndex end = image.frames;
        if (k + 1 < sheet.tracks.size() && sheet.tracks[k + 1].index01().file == one.file)
            end = sheet.tracks[k + 1].index01().at * verify::kSectorFrames;
        ref.count = end - ref.first;
        const verify::TrackSilence silence = verify::tracksilence(sheet, k, {one.file, ref.first, ref.count});
        ref.place.silenceat = silence.at;
        ref.place.silenceframes = silence.frames;

        char number[8];
        std::snprintf(number, sizeof number, "%02d", t.number);
        ListedPath entry;
        entry.path = cuetrackname(path, t.number);
        entry.shown = std::string(number) + " - " + (t.title.empty() ? fs::path(ref.image).stem().string() : t.title);
        if (!image.error.empty()) {
            entry.error = image.error;
        } else if (ref.first >= image.frames) {
            entry.error = linetext(one.line) + "INDEX 01 of track " + std::to_string(t.number) +
                          " lies at or past the end of \"" + sheet.files[one.file].name + "\" (" +
                          std::to_string(image.frames) + " frames)";
        } else if (ref.count > kMostRangeFrames) {
            entry.error = linetext(t.line) + "track " + std::to_string(t.number) + " is longer than a WAV file can declare";
        }
        entry.cue = ref;
        out.entries.push_back(std::move(entry));
    }
    return out;
}

}  // namespace ondulo
