/*
 * Puts audio files on disk for the benchmarks, times work on them by hand and keeps the fastest
 * time of each in one process-wide map. The first call of cdfiles() writes its three files where
 * they are not already there with the right size, and cdfile() hands out references into that
 * list. The callback set up by registerbench() fills the map as the benchmarks run; fastest() and
 * ratio() read it. A report printed before the run therefore sees only zeros.
 */
#include "bench/support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/wavgen.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

namespace {
// Keyed by "method/file". The function-local static is built on first use, so the order in which
// translation units initialise does not matter.
std::map<std::string, double>& best() {
    static std::map<std::string, double> runs;
    return runs;
}
std::string benchdir() {
    const char* dir = std::getenv("ONDULO_BENCH_DIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp/ondulo-bench";
}
}  // namespace

std::string benchfile(const std::string& name, std::uintmax_t bytes, void (*write)(const std::string&)) {
    const std::string dir = benchdir();
    fs::create_directories(dir);
    const std::string path = dir + "/" + name;
    std::error_code ec;
    // With an error code file_size does not throw on a missing file, which then falls through to
    // the writing. Only the size is compared: after a change to what `write` produces at the same
    // length, the old file has to be deleted by hand.
    if (fs::file_size(path, ec) == bytes && !ec) return path;
    std::fprintf(stderr, "writing %s ...\n", path.c_str());
    // Written under another name in the same folder and then renamed, so a run broken off halfway
    // leaves a ".partial" and never a short file under the final name.
    const std::string partial = path + ".partial";
    write(partial);
    fs::rename(partial, path);
    return path;
}

std::string madefile(const std::string& name, void (*write)(const std::string&)) {
    const std::string dir = benchdir();
    fs::create_directories(dir);
    const std::string path = dir + "/" + name;
    // No size is known beforehand here, so being there is enough; the rename below keeps
    // unfinished files from passing this test.
    if (fs::exists(path)) return path;
    std::fprintf(stderr, "writing %s ...\n", path.c_str());
    const std::string partial = path + ".partial";
    write(partial);
    fs::rename(partial, path);
    return path;
}

bool selected(const std::string& key) {
    const std::string filter = benchmark::GetBenchmarkFilter();
    // A leading '-' negates the filter in Google Benchmark. Answering true without working it out
    // costs at most a file nobody needed.
    if (filter.empty() || filter == "all" || filter[0] == '-') return true;
    try {
        return std::regex_search(key, std::regex(filter));
    } catch (const std::regex_error&) {
        return true;
    }
}

const std::vector<BenchFile>& cdfiles() {
    static const std::vector<BenchFile> files = [] {
        // The offset of the frame after the last one is the length of the whole file: the header
        // and 74 * 60 * 44100 = 195,804,000 frames.
        const auto bytes = static_cast<std::uintmax_t>(ondulo::byteoffsetofframe(kCdFrames));
        BenchFile music{"music", benchfile("cd-music-clipped.wav", bytes, [](const std::string& p) {
                            wavgen::MusicOptions options;
                            options.frames = kCdFrames;
                            options.seed = 74;
                            options.loudness = 1.3;
                            options.clipat = 32000;
                            wavgen::writelargemusic(p, kCdFrames, options);
                        })};
        BenchFile constant{"constant", benchfile("cd-constant.wav", bytes, [](const std::string& p) {
                               wavgen::writeconstant(p, kCdFrames, {1234, -4321});
                           })};
        BenchFile silence{"silence", benchfile("cd-silence.wav", bytes, [](const std::string& p) {
                              wavgen::writeconstant(p, kCdFrames, {0, 0});
                          })};
        return std::vector<BenchFile>{music, constant, silence};
    }();
    return files;
}

const BenchFile& cdfile(const std::string& name) {
    for (const auto& f : cdfiles())
        if (f.name == name) return f;
    throw std::runtime_error("no bench file " + name);
}

std::int64_t filebytes(const std::string& path) { return static_cast<std::int64_t>(fs::file_size(path)); }

int openfile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

void plainread(const std::string& path) {
    const int fd = openfile(path);
    std::unique_ptr<char[]> buffer(new char[kBlockBytes]);
    while (::read(fd, buffer.get(), kBlockBytes) > 0) benchmark::DoNotOptimize(buffer.get());
    ::close(fd);
}

int runquiet(const std::vector<std::string>& args) {
    // The pointers borrow the strings of `args`, which must hold at least the program's name and
    // outlive the spawn. The list has to end in a null pointer.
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
    // posix_spawnp returns the error number itself.
    if (err != 0) throw std::runtime_error("cannot run " + args[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveprogram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    const std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // Without a further ':' find gives npos, cut down to the length, so the last folder is
        // tried too; `start` then passes the end and stops the loop.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (::access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

void registerbench(const std::string& method, const std::string& file, const std::string& path,
                   void (*work)(const std::string&), int iterations) {
    const std::string key = method + "/" + file;
    // The callback runs long after this function has returned, so it holds its own copies of the
    // key and the path.
    benchmark::RegisterBenchmark(key.c_str(),
                                 [key, path, work](benchmark::State& state) {
                                     double fastestrun = 1e100;
                                     for (auto _ : state) {
                                         const auto start = std::chrono::steady_clock::now();
                                         work(path);
                                         const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                                         state.SetIterationTime(took.count());
                                         fastestrun = std::min(fastestrun, took.count());
                                     }
                                     state.SetBytesProcessed(state.iterations() * filebytes(path));
                                     state.counters["best_s"] = fastestrun;
                                     state.counters["best_MBps"] = static_cast<double>(filebytes(path)) / 1e6 / fastestrun;
                                     auto& slot = best()[key];
                                     // A new map entry is 0, meaning no time yet. The library may
                                     // call the callback more than once for a key, and the minimum
                                     // over all calls stays.
                                     slot = slot == 0 ? fastestrun : std::min(slot, fastestrun);
                                 })
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
}

double fastest(const std::string& key) {
    const auto it = best().find(key);
    return it == best().end() ? 0.0 : it->second;
}

double ratio(const std::string& a, const std::string& b) {
    const double x = fastest(a), y = fastest(b);
    // 0 stands for "no ratio" when either side did not run, which also avoids dividing by zero.
    return x > 0 && y > 0 ? x / y : 0.0;
}

}  // namespace bench
