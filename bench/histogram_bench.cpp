// The level-histogram pass over a whole CD (74 minutes, 783 MB), measured on a warm cache
// next to a bare read-and-count loop, a plain read of the file and `sox FILE -n stats`.
//
// The two files are generated once into $ONDULO_BENCH_DIR (default /tmp/ondulo-bench)
// and reused while their size is right: music with clipped passages, and one repeated
// frame (every increment hits the same two counters).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "histogram/levelhistogram.h"
#include "tools/wavgen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr ondulo::FrameIndex kCdFrames = 74LL * 60 * 44100;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

struct BenchFile {
    std::string name;
    std::string path;
};

std::string benchdir() {
    const char* dir = std::getenv("ONDULO_BENCH_DIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp/ondulo-bench";
}

template <typename Write>
void ensurefile(const std::string& path, Write write) {
    const auto wanted = static_cast<std::uintmax_t>(ondulo::byteoffsetofframe(kCdFrames));
    std::error_code ec;
    if (fs::file_size(path, ec) == wanted && !ec) return;
    std::fprintf(stderr, "writing %s ...\n", path.c_str());
    const std::string partial = path + ".partial";
    write(partial);
    fs::rename(partial, path);
}

std::vector<BenchFile> preparefiles() {
    const std::string dir = benchdir();
    fs::create_directories(dir);
    BenchFile music{"music", dir + "/cd-music-clipped.wav"};
    BenchFile constant{"constant", dir + "/cd-constant.wav"};
    ensurefile(music.path, [](const std::string& p) {
        wavgen::MusicOptions options;
        options.frames = kCdFrames;
        options.seed = 74;
        options.loudness = 1.3;
        options.clipat = 32000;
        wavgen::writelargemusic(p, kCdFrames, options);
    });
    ensurefile(constant.path, [](const std::string& p) { wavgen::writeconstant(p, kCdFrames, {1234, -4321}); });
    return {music, constant};
}

std::int64_t filebytes(const std::string& path) { return static_cast<std::int64_t>(fs::file_size(path)); }

// --- what is measured -------------------------------------------------------------

int openfile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

// read(2) in 1 MiB blocks and nothing else.
void plainread(const std::string& path) {
    const int fd = openfile(path);
    std::unique_ptr<char[]> buffer(new char[kBlockBytes]);
    while (::read(fd, buffer.get(), kBlockBytes) > 0) benchmark::DoNotOptimize(buffer.get());
    ::close(fd);
}

// The reference: read(2) in 1 MiB blocks, one counter array per channel.
void referenceloop(const std::string& path) {
    std::vector<std::int32_t> left(ondulo::kLevelCount), right(ondulo::kLevelCount);
    const int fd = openfile(path);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlockBytes]);
    if (::read(fd, buffer.get(), ondulo::kHeaderBytes) != ondulo::kHeaderBytes) throw std::runtime_error("short");
    ssize_t n;
    while ((n = ::read(fd, buffer.get(), kBlockBytes)) > 0) {
        const std::size_t frames = static_cast<std::size_t>(n) / 4;
        for (std::size_t i = 0; i < frames; ++i) {
            std::int16_t s[2];
            std::memcpy(s, buffer.get() + 4 * i, 4);
            ++left[static_cast<std::size_t>(s[0] + 32768)];
            ++right[static_cast<std::size_t>(s[1] + 32768)];
        }
    }
    ::close(fd);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
}

// The pass and both detections, in this process.
void inprocesspass(const std::string& path) {
    auto left = std::make_unique<ondulo::LevelCounts>();
    auto right = std::make_unique<ondulo::LevelCounts>();
    const auto result = ondulo::accumulatelevels(path, static_cast<ondulo::FrameCount>(kCdFrames), *left, *right,
                                                 nullptr);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(ondulo::getcliplevel(*left, *right));
    benchmark::DoNotOptimize(ondulo::getminmaxlevel(*left, *right));
}

// Runs a program with its output thrown away; returns its exit code.
int runquiet(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error("cannot run " + args[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void clipass(const std::string& path) {
    if (runquiet({ONDULO_CLI, "histogram", "--json", path}) > 1) throw std::runtime_error("ondulo-cli failed");
}

void soxstats(const std::string& path) {
    if (runquiet({"sox", path, "-n", "stats"}) != 0) throw std::runtime_error("sox failed");
}

bool haveprogram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// --- bookkeeping ------------------------------------------------------------------

// Fastest run of each (method, file), in seconds.
std::map<std::string, double> fastest;

void measure(benchmark::State& state, const std::string& key, const std::string& path, void (*work)(const std::string&)) {
    double best = 1e100;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work(path);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        best = std::min(best, took.count());
    }
    state.SetBytesProcessed(state.iterations() * filebytes(path));
    state.counters["best_s"] = best;
    state.counters["best_MBps"] = static_cast<double>(filebytes(path)) / 1e6 / best;
    auto& slot = fastest[key];
    slot = slot == 0 ? best : std::min(slot, best);
}

void registerbench(const std::string& method, const BenchFile& file, void (*work)(const std::string&), int iterations) {
    const std::string key = method + "/" + file.name;
    benchmark::RegisterBenchmark(key.c_str(),
                                 [key, path = file.path, work](benchmark::State& s) { measure(s, key, path, work); })
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
}

void printratios(const std::vector<BenchFile>& files, bool sox) {
    std::printf("\nFastest run of each, seconds (MB/s):\n");
    for (const auto& f : files) {
        const double mb = static_cast<double>(filebytes(f.path)) / 1e6;
        std::printf("  %-9s", f.name.c_str());
        for (const char* m : {"read", "reference", "pass_inprocess", "pass_cli", "sox_stats"}) {
            const auto it = fastest.find(std::string(m) + "/" + f.name);
            if (it != fastest.end()) std::printf("  %s %.3f (%.0f)", m, it->second, mb / it->second);
        }
        std::printf("\n");
    }
    auto ratio = [](const std::string& a, const std::string& b) {
        const auto x = fastest.find(a), y = fastest.find(b);
        return x != fastest.end() && y != fastest.end() ? x->second / y->second : 0.0;
    };
    std::printf("\nRatios (goal: pass_cli/reference <= 1.3, sox_stats/pass_cli >= 6):\n");
    for (const auto& f : files) {
        std::printf("  %-9s pass_cli/reference %.2f  pass_inprocess/reference %.2f", f.name.c_str(),
                    ratio("pass_cli/" + f.name, "reference/" + f.name),
                    ratio("pass_inprocess/" + f.name, "reference/" + f.name));
        if (sox) std::printf("  sox_stats/pass_cli %.1f", ratio("sox_stats/" + f.name, "pass_cli/" + f.name));
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto files = preparefiles();
    for (const auto& f : files) plainread(f.path);  // warm the cache

    const bool sox = haveprogram("sox");
    for (const auto& f : files) {
        registerbench("read", f, plainread, 3);
        registerbench("reference", f, referenceloop, 3);
        registerbench("pass_inprocess", f, inprocesspass, 3);
        registerbench("pass_cli", f, clipass, 3);
        if (sox) registerbench("sox_stats", f, soxstats, 1);
    }
    if (!sox) std::printf("sox not found: sox_stats skipped\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printratios(files, sox);
    return 0;
}
