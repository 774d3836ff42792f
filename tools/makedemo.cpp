// Writes a few demo CD-audio files to try every command on.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/wavgen.h"

int main(int argc, char** argv) {
    const std::string arg = argc > 1 ? argv[1] : "demo";
    if (argc > 2 || arg.empty() || arg[0] == '-') {
        // An option is never taken for a folder name: "--help" once made a folder of that name.
        std::fprintf(arg == "-h" || arg == "--help" ? stdout : stderr, "usage: ondulo-makedemo [FOLDER]  (default: demo)\n"
                     "Writes the demo files music.wav, clipped.wav and shifted.wav into FOLDER.\n");
        return arg == "-h" || arg == "--help" ? 0 : 2;
    }
    const std::filesystem::path dir = arg;
    std::filesystem::create_directories(dir);

    wavgen::MusicOptions plain;
    plain.frames = 44100 * 20;
    plain.leadinsilence = 44100 / 2;
    const auto music = wavgen::music(plain);
    wavgen::writecdwav((dir / "music.wav").string(), music);

    wavgen::MusicOptions loud = plain;
    loud.loudness = 1.4;  // driven into the limits
    loud.clipat = 30000;
    wavgen::writecdwav((dir / "clipped.wav").string(), wavgen::music(loud));

    // The same music, 1234 frames later, with 100 frames near the end at half the level on
    // the left.
    std::vector<wavgen::TStereoFrame> shifted(1234, wavgen::TStereoFrame{0, 0});
    shifted.insert(shifted.end(), music.begin(), music.end());
    for (std::size_t i = shifted.size() - 44100; i < shifted.size() - 44000; ++i) shifted[i].left = static_cast<ondulo::SampleValue>(shifted[i].left / 2);
    wavgen::writecdwav((dir / "shifted.wav").string(), shifted);

    std::printf("demo files written to %s\n", dir.string().c_str());
    return 0;
}
