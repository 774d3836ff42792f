/*
 * Generates the two folders of WAV files, giving each track its own property: identical clipped
 * music, a pair one sample apart, a 48 kHz file only in the first folder and an extra one only in
 * the second. The returned paths and frame number let a test state its expectations.
 */
#include "tests/support/album.h"

#include <filesystem>

#include "tools/wavgen.h"

TestAlbum writetestalbum(const std::string& folder) {
    namespace fs = std::filesystem;
    // The differing frame is 44100, one second into a track of two.
    TestAlbum album{(fs::path(folder) / "first").string(), (fs::path(folder) / "second").string(), 44100};
    fs::create_directories(album.first);
    fs::create_directories(album.second);
    auto in = [](const std::string& dir, const char* name) { return (fs::path(dir) / name).string(); };

    wavgen::MusicOptions clipped;
    clipped.frames = 2 * 44100;
    clipped.loudness = 0.5;
    clipped.clipat = 8000;
    const auto clippedframes = wavgen::music(clipped);
    wavgen::writecdwav(in(album.first, "01 Clipped.wav"), clippedframes);
    wavgen::writecdwav(in(album.second, "01 Clipped.wav"), clippedframes);

    wavgen::MusicOptions pair;
    pair.frames = 2 * 44100;
    pair.seed = 2;
    auto pairframes = wavgen::music(pair);
    wavgen::writecdwav(in(album.first, "02 Pair.wav"), pairframes);
    // Flipping this one bit moves the sample by exactly 16 and cannot overflow.
    pairframes[static_cast<std::size_t>(album.differingframe)].left ^= 0x10;
    wavgen::writecdwav(in(album.second, "02 Pair.wav"), pairframes);

    // 48 kHz: the header test refuses it.
    wavgen::MusicOptions other;
    other.frames = 44100;
    other.seed = 3;
    const auto otherframes = wavgen::music(other);
    ondulo::TWavHeader header = ondulo::TWavHeader::cdaudio(static_cast<std::uint32_t>(otherframes.size() * 4));
    header.samplerate = 48000;
    // Kept in step with the rate at 4 bytes per frame, so the header stays consistent.
    header.bytespersec = 48000 * 4;
    wavgen::writewav(in(album.first, "03 Refused.wav"), header, otherframes);

    other.seed = 4;
    wavgen::writecdwav(in(album.second, "04 Extra.wav"), wavgen::music(other));
    return album;
}
