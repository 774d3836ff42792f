// What the benchmarks share: the CD-length files they run on, a plain read to compare
// with, running programs, and the fastest run of each measurement for the ratios.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/intake/wavfile.h"

namespace bench {

constexpr ondulo::FrameIndex kCdFrames = 74LL * 60 * 44100;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

struct BenchFile {
    std::string name;
    std::string path;
};

// The files, written once into $ONDULO_BENCH_DIR (default /tmp/ondulo-bench) and reused
// while their size is right: "music" (music with clipped passages at +-32000),
// "constant" (one repeated frame) and "silence" (digital silence from start to end: the
// level pass skips all of it as lead-in).
const std::vector<BenchFile>& cdfiles();
const BenchFile& cdfile(const std::string& name);
// A file of the bench folder, written by `write` (given a path) unless it is there with
// `bytes` bytes.
std::string benchfile(const std::string& name, std::uintmax_t bytes, void (*write)(const std::string&));

// A file of the bench folder written by `write` (given a path) unless it is there already.
std::string madefile(const std::string& name, void (*write)(const std::string&));
// Whether --benchmark_filter may pick the benchmark `key`: files are written only then.
bool selected(const std::string& key);

// The album's first rip: its 12 track files in order, written on first use (check_bench.cpp).
const std::vector<std::string>& albumtracks();

std::int64_t filebytes(const std::string& path);
int openfile(const std::string& path);
// read(2) in 1 MiB blocks and nothing else.
void plainread(const std::string& path);
// Runs a program with its output thrown away; returns its exit code.
int runquiet(const std::vector<std::string>& args);
bool haveprogram(const std::string& name);

// Registers `work` on `path` as "method/file", timed by hand; the fastest run is kept.
void registerbench(const std::string& method, const std::string& file, const std::string& path,
                   void (*work)(const std::string&), int iterations);
// The fastest run of "method/file" in seconds, 0 when it did not run.
double fastest(const std::string& key);
double ratio(const std::string& a, const std::string& b);

}  // namespace bench
