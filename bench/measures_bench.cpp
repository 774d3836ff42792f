// The loudness and dynamics measures over a whole CD (74 minutes), on a warm cache: the level
// counting alone and with the DR measure fed the same blocks (the goal: DR adds at most 10 %),
// and on the music file the EBU R128 measure without and with the true peak and its overs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "bench/support.h"
#include "core/scans/levelhistogram.h"
#include "core/measures/dynamicrange.h"
#include "core/measures/loudness.h"
#include "core/measures/truepeak.h"

namespace bench {

namespace {

// read(2) in 1 MiB blocks, counting levels as the level pass does, and handing each block to
// `sink` when there is one.
void levelsand(const std::string& path, ondulo::BlockSink* sink) {
    std::vector<std::int32_t> left(ondulo::kLevelCount), right(ondulo::kLevelCount);
    const int fd = openfile(path);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlockBytes]);
    if (::read(fd, buffer.get(), ondulo::kHeaderBytes) != ondulo::kHeaderBytes) throw std::runtime_error("short");
    ssize_t n;
    ondulo::FrameIndex first = 0;
    while ((n = ::read(fd, buffer.get(), kBlockBytes)) > 0) {
        const std::size_t frames = static_cast<std::size_t>(n) / 4;
        for (std::size_t i = 0; i < frames; ++i) {
            std::int16_t s[2];
            std::memcpy(s, buffer.get() + 4 * i, 4);
            ++left[static_cast<std::size_t>(s[0] + 32768)];
            ++right[static_cast<std::size_t>(s[1] + 32768)];
        }
        if (sink) sink->frames(first, buffer.get(), frames);
        first += static_cast<ondulo::FrameIndex>(frames);
    }
    ::close(fd);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
}

void levels(const std::string& path) { levelsand(path, nullptr); }

void levelsdr(const std::string& path) {
    ondulo::measures::DynamicRange dr;
    levelsand(path, &dr);
    benchmark::DoNotOptimize(dr.result());
}

void loudness(const std::string& path) {
    ondulo::measures::Loudness l;
    levelsand(path, &l);
    benchmark::DoNotOptimize(l.result());
}

void truepeak(const std::string& path) {
    ondulo::measures::Loudness l({true, 0.0});
    levelsand(path, &l);
    benchmark::DoNotOptimize(l.result());
}

// The true-peak filter alone on one path, over 10 s of one channel of full-scale noise in
// memory (every value computed, none skipped).
void truepeakfilter(benchmark::State& state, ondulo::measures::truepeak::Path path) {
    namespace tp = ondulo::measures::truepeak;
    const std::size_t n = 44100 * 10;
    std::vector<double> x(tp::kMemory + n);
    std::mt19937 random(1);
    for (double& v : x) v = static_cast<double>(static_cast<int>(random() % 65536) - 32768) / 32768.0;
    for (auto _ : state) benchmark::DoNotOptimize(tp::oversample(path, x.data() + tp::kMemory, n, nullptr));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

}  // namespace

void registermeasures() {
    for (const auto& f : cdfiles()) {
        registerbench("measures_levels", f.name, f.path, levels, 3);
        registerbench("measures_levels_dr", f.name, f.path, levelsdr, 3);
    }
    const BenchFile& music = cdfile("music");
    registerbench("measures_loudness", music.name, music.path, loudness, 1);
    registerbench("measures_truepeak", music.name, music.path, truepeak, 1);
    const char* names[] = {"portable", "avx2", "avx512"};
    for (ondulo::measures::truepeak::Path path : ondulo::measures::truepeak::paths())
        benchmark::RegisterBenchmark((std::string("truepeak_filter/") + names[static_cast<int>(path)]).c_str(), truepeakfilter, path)
            ->Unit(benchmark::kMillisecond);
}

void reportmeasures() {
    std::printf("\nMeasures, fastest run of each, seconds:\n");
    for (const auto& f : cdfiles()) {
        std::printf("  %-9s", f.name.c_str());
        for (const char* m : {"read", "measures_levels", "measures_levels_dr", "measures_loudness", "measures_truepeak"}) {
            const double t = fastest(std::string(m) + "/" + f.name);
            if (t > 0) std::printf("  %s %.3f", m, t);
        }
        std::printf("\n");
    }
    std::printf("Ratios (goal: measures_levels_dr/measures_levels <= 1.10):\n");
    for (const auto& f : cdfiles())
        std::printf("  %-9s measures_levels_dr/measures_levels %.2f\n", f.name.c_str(),
                    ratio("measures_levels_dr/" + f.name, "measures_levels/" + f.name));
}

}  // namespace bench
