// An album checked in one call: twelve tracks of 4 to 6 minutes (about an hour), some of them
// clipped, and a second rip of it with a few differences (a damaged stretch, a track read 6
// frames late, a track cut by a sector). `ondulo-cli check --against` next to a plain read of
// both rips and to `sox FILE -n stats` plus `cmp` over the same pairs, in the same run.
// And check's scan of one CD-length track, with and without DR riding on its read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support.h"
#include "core/measures/dynamicrange.h"
#include "core/scans/levelcounting.h"
#include "core/scans/orderedriders.h"
#include "core/track.h"
#include "tools/wavgen.h"

namespace bench {

namespace {

constexpr int kTracks = 12;
std::string firstrip, secondrip;
std::vector<std::string> firsttracks, secondtracks;

ondulo::FrameIndex trackframes(int i) { return (4 * 60 + (i * 23) % 120) * ondulo::FrameIndex{44100}; }

std::string trackname(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d.wav", i + 1);
    return name;
}

std::vector<ondulo::TStereoFrame> track(int i) {
    wavgen::MusicOptions o;
    o.frames = trackframes(i);
    o.seed = static_cast<std::uint32_t>(100 + i);
    o.loudness = i % 4 == 0 ? 1.3 : 0.4;  // every fourth track driven into clipping
    o.clipat = i % 4 == 0 ? 32000 : 0;
    o.leadinsilence = 4410;
    return wavgen::music(o);
}

bool albumready = false;

// Both rips, written once into the bench folder and reused while they are there.
void preparealbum() {
    if (albumready) return;
    albumready = true;
    const std::filesystem::path base = std::filesystem::path(firstrip).parent_path();
    const bool ready = std::filesystem::exists(base / "rip2" / trackname(kTracks - 1));
    if (!ready) {
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base / "rip1");
        std::filesystem::create_directories(base / "rip2");
    }
    for (int i = 0; i < kTracks; ++i) {
        if (ready) continue;
        std::vector<ondulo::TStereoFrame> frames = track(i);
        wavgen::writecdwav(firsttracks[static_cast<std::size_t>(i)], frames);
        if (i == 3)  // a damaged stretch
            for (std::size_t k = 2000000; k < 2000588; ++k) frames[k].left = static_cast<ondulo::SampleValue>(frames[k].left / 2);
        if (i == 5) {  // read 6 frames late
            frames.erase(frames.end() - 6, frames.end());
            frames.insert(frames.begin(), 6, ondulo::TStereoFrame{0, 0});
        }
        if (i == 7) frames.resize(frames.size() - 588);  // cut by a sector
        wavgen::writecdwav(secondtracks[static_cast<std::size_t>(i)], frames);
    }
    for (const auto& p : firsttracks) plainread(p);
    for (const auto& p : secondtracks) plainread(p);
}

void readboth(const std::string&) {
    for (const auto& p : firsttracks) plainread(p);
    for (const auto& p : secondtracks) plainread(p);
}

void checkcli(const std::string&) {
    if (runquiet({ONDULO_CLI, "check", "--json", firstrip, "--against", secondrip}) != 1)
        throw std::runtime_error("ondulo-cli check failed");
}

// The loudness figures of the first rip: check's own (-j as given, 0 for one per core), and
// ffmpeg's ebur128 filter over the same files one after another, as one runs it on an album.
void checkloudness(const std::string&) {
    preparealbum();
    if (runquiet({ONDULO_CLI, "check", "--json", "--loudness", firstrip}) > 1) throw std::runtime_error("check failed");
}
void checktruepeak(const std::string&) {
    preparealbum();
    if (runquiet({ONDULO_CLI, "check", "--json", "--true-peak", firstrip}) > 1) throw std::runtime_error("check failed");
}
void checkloudnessonejob(const std::string&) {
    preparealbum();
    if (runquiet({ONDULO_CLI, "check", "--json", "--loudness", "-j", "1", firstrip}) > 1)
        throw std::runtime_error("check failed");
}
void checktruepeakonejob(const std::string&) {
    preparealbum();
    if (runquiet({ONDULO_CLI, "check", "--json", "--true-peak", "-j", "1", firstrip}) > 1)
        throw std::runtime_error("check failed");
}
void ffmpegfilter(const char* filter) {
    preparealbum();
    for (const auto& p : firsttracks)
        if (runquiet({"ffmpeg", "-nostdin", "-nostats", "-hide_banner", "-i", p, "-af", filter, "-f", "null", "-"}) != 0)
            throw std::runtime_error("ffmpeg failed");
}
void ffmpegloudness(const std::string&) { ffmpegfilter("ebur128"); }
void ffmpegtruepeak(const std::string&) { ffmpegfilter("ebur128=peak=true"); }

void soxandcmp(const std::string&) {
    for (int i = 0; i < kTracks; ++i) {
        if (runquiet({"sox", firsttracks[static_cast<std::size_t>(i)], "-n", "stats"}) != 0)
            throw std::runtime_error("sox failed");
        runquiet({"cmp", "-s", firsttracks[static_cast<std::size_t>(i)], secondtracks[static_cast<std::size_t>(i)]});
    }
}

// The scan check runs on a track without a pair (trackcheck's scan()): the level counting
// alone, or with DR riding on the same read.
void checkscan(const std::string& path, bool withdr) {
    const fileio::ByteSource file(path);
    ondulo::Track track(file);
    const ondulo::FrameIndex frames = std::min<ondulo::FrameIndex>(track.presentframes(), track.declaredframes());
    ondulo::LevelCounting counting(track.mutableleft(), track.mutableright());
    ondulo::measures::DynamicRange dr;
    ondulo::SinkProcessor drframes(dr);
    std::vector<ondulo::FrameProcessor*> riders{&counting};
    if (withdr) riders.push_back(&drframes);
    ondulo::OrderedRiders read(file, frames, riders);
    read.complete();
    benchmark::DoNotOptimize(counting.finish(file, track.declaredframes()));
    if (withdr) benchmark::DoNotOptimize(dr.result());
}

double processcpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The fastest run of each way, wall and CPU seconds, by file name.
struct ScanTimes {
    double wall[2] = {0, 0};
    double cpu[2] = {0, 0};
};
std::map<std::string, ScanTimes> scantimes;

// The two ways in turn, `rounds` times, so that a load on the machine falls on both alike.
void registerscan(const BenchFile& f, int rounds) {
    const std::string key = "check_scan_dr/" + f.name;
    const std::string path = f.path, name = f.name;
    benchmark::RegisterBenchmark(key.c_str(),
                                 [path, name, rounds](benchmark::State& state) {
                                     for (auto _ : state) {
                                         ScanTimes& t = scantimes[name];
                                         double took = 0;
                                         for (int r = 0; r < rounds; ++r) {
                                             for (int withdr = 0; withdr < 2; ++withdr) {
                                                 const auto start = std::chrono::steady_clock::now();
                                                 const double cpu0 = processcpu();
                                                 checkscan(path, withdr == 1);
                                                 const double cpu = processcpu() - cpu0;
                                                 const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
                                                 took += wall.count();
                                                 auto keep = [](double& slot, double x) { slot = slot == 0 ? x : std::min(slot, x); };
                                                 keep(t.wall[withdr], wall.count());
                                                 keep(t.cpu[withdr], cpu);
                                             }
                                         }
                                         state.SetIterationTime(took);
                                     }
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

const std::vector<std::string>& albumtracks() {
    preparealbum();
    return firsttracks;
}

void registercheck() {
    for (const auto& f : cdfiles()) registerscan(f, 5);
    const std::filesystem::path base = std::filesystem::path(cdfile("music").path).parent_path() / "album";
    firstrip = (base / "rip1").string();
    secondrip = (base / "rip2").string();
    for (int i = 0; i < kTracks; ++i) {
        firsttracks.push_back((base / "rip1" / trackname(i)).string());
        secondtracks.push_back((base / "rip2" / trackname(i)).string());
    }
    // The album is written on the first run of a check benchmark, not when others run.
    benchmark::RegisterBenchmark("check_prepare/album", [](benchmark::State& state) {
        for (auto _ : state) preparealbum();
    })->Iterations(1);
    registerbench("check_readboth", "album", firsttracks[0], readboth, 3);
    registerbench("check_cli", "album", firsttracks[0], checkcli, 3);
    if (haveprogram("sox") && haveprogram("cmp")) registerbench("check_soxcmp", "album", firsttracks[0], soxandcmp, 1);
    // Each way in turn, three times: a load on the shared machine falls on all of them alike.
    const bool ffmpeg = haveprogram("ffmpeg");
    for (int round = 0; round < 3; ++round) {
        const std::string r = "#" + std::to_string(round);
        registerbench("check_loudness" + r, "album", firsttracks[0], checkloudness, 1);
        registerbench("check_loudness_j1" + r, "album", firsttracks[0], checkloudnessonejob, 1);
        if (ffmpeg) registerbench("ffmpeg_ebur128" + r, "album", firsttracks[0], ffmpegloudness, 1);
        registerbench("check_truepeak" + r, "album", firsttracks[0], checktruepeak, 1);
        registerbench("check_truepeak_j1" + r, "album", firsttracks[0], checktruepeakonejob, 1);
        if (ffmpeg) registerbench("ffmpeg_ebur128_peak" + r, "album", firsttracks[0], ffmpegtruepeak, 1);
    }
}

namespace {

// The fastest of the rounds of "method#round/album".
double fastestround(const std::string& method) {
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const double t = fastest(method + "#" + std::to_string(round) + "/album");
        if (t > 0 && (best == 0 || t < best)) best = t;
    }
    return best;
}

void reportloudness() {
    const double loud = fastestround("check_loudness"), loud1 = fastestround("check_loudness_j1"),
                 ff = fastestround("ffmpeg_ebur128"), tp = fastestround("check_truepeak"),
                 tp1 = fastestround("check_truepeak_j1"), fftp = fastestround("ffmpeg_ebur128_peak");
    if (loud == 0 || tp == 0) return;
    std::printf("\nLoudness of the first rip (12 tracks), fastest of 3 rounds taken in turn, seconds:\n");
    std::printf("  check --loudness %.3f (-j 1: %.3f)  ffmpeg ebur128 %.3f\n", loud, loud1, ff);
    std::printf("  check --true-peak %.3f (-j 1: %.3f)  ffmpeg ebur128=peak=true %.3f\n", tp, tp1, fftp);
    if (ff > 0 && fftp > 0)
        std::printf("Ratios: ffmpeg/check --loudness %.2f (-j 1: %.2f; goal >= 3)  ffmpeg/check --true-peak %.2f (-j 1: "
                    "%.2f; goal >= 2)\n",
                    ff / loud, ff / loud1, fftp / tp, fftp / tp1);
}

}  // namespace

void reportcheck() {
    reportloudness();
    if (!scantimes.empty()) {
        std::printf("\ncheck's scan of a CD-length track (level counting; with DR riding on the same read), fastest "
                    "of 5 runs each, taken in turn:\n");
        for (const auto& [name, t] : scantimes)
            std::printf("  %-9s CPU %.3f s / %.3f s = %.3f   wall %.3f s / %.3f s = %.3f  (goal on music: CPU <= 1.10)\n",
                        name.c_str(), t.cpu[1], t.cpu[0], t.cpu[0] > 0 ? t.cpu[1] / t.cpu[0] : 0.0, t.wall[1], t.wall[0],
                        t.wall[0] > 0 ? t.wall[1] / t.wall[0] : 0.0);
    }
    const std::string f = "/album";
    if (fastest("check_readboth" + f) == 0 || fastest("check_cli" + f) == 0) return;
    std::printf("\nAlbum check (12 tracks, about an hour, against a second rip), fastest run, seconds: read both rips %.3f  "
                "ondulo-cli check --against %.3f  sox stats + cmp %.3f\n",
                fastest("check_readboth" + f), fastest("check_cli" + f), fastest("check_soxcmp" + f));
    std::printf("Ratios: check/read both %.2f (goal <= 3)", ratio("check_cli" + f, "check_readboth" + f));
    if (fastest("check_soxcmp" + f) > 0)
        std::printf("  sox+cmp/check %.2f (goal >= 6)", ratio("check_soxcmp" + f, "check_cli" + f));
    std::printf("\n");
}

}  // namespace bench
