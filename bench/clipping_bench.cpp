// The clipping search over a whole CD in which no clip level was found, so that the scan
// runs to the end, next to a plain read of the same file; and the paint of one page of the
// waveform viewer (W = 2048, both images).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

#include <QImage>

#include "bench/support.h"
#include "platform/ui.h"
#include "core/clippingsearch.h"
#include "viewers/pagedraw.h"

namespace bench {

namespace {

constexpr ondulo::ClipLevelsInUse kNoLevels{-32769, 32768};

void searchinprocess(const std::string& path) {
    ondulo::FrameReader reader(path);
    const auto r = ondulo::searchclipping(reader, 0, kCdFrames, kNoLevels, 2, nullptr);
    if (r.end != ondulo::ScanEnd::End) throw std::runtime_error("the search found something");
    benchmark::DoNotOptimize(r);
}

// Levels at the ends of the sample range, which this music (clipped at +-32000) never
// reaches: every sample is compared.
void searchwithlevels(const std::string& path) {
    ondulo::FrameReader reader(path);
    const auto r = ondulo::searchclipping(reader, 0, kCdFrames, {-32768, 32767}, 2, nullptr);
    if (r.end != ondulo::ScanEnd::End) throw std::runtime_error("the search found something");
    benchmark::DoNotOptimize(r);
}

void searchcli(const std::string& path) {
    if (runquiet({ONDULO_CLI, "clipping", "--json", "--minclip", "-32769", "--maxclip", "32768", path}) != 0)
        throw std::runtime_error("ondulo-cli clipping failed");
}

// One page as the viewer paints it, on the loudest music: read, peak, scale, draw.
void pagepaint(benchmark::State& state) {
    ondulo::FrameReader reader(cdfile("music").path);
    QImage upperimage(2048, 280, QImage::Format_RGB32), lowerimage(2048, 280, QImage::Format_RGB32);
    const ondulo::ClipLevelsInUse levels{-32000, 32000};
    ondulo::FrameIndex pagestart = 44100 * 60;
    for (auto _ : state) {
        const auto trace = ondulo::readtrace(reader, pagestart, 2048);
        const ondulo::PageScale scale(upperimage.height(), ondulo::amplification(ondulo::tracepeak(trace)));
        platform::Canvas upper(upperimage), lower(lowerimage);
        viewers::clearpage(upper, lower, scale, 2048);
        viewers::drawtrace(upper, lower, trace, scale, Qt::black, &levels);
        benchmark::DoNotOptimize(upperimage.constBits());
        pagestart += 2048 * 7;  // a different page every time
    }
}

}  // namespace

void registerclipping() {
    const BenchFile& music = cdfile("music");
    registerbench("clipsearch_inprocess", music.name, music.path, searchinprocess, 3);
    registerbench("clipsearch_levels", music.name, music.path, searchwithlevels, 3);
    registerbench("clipsearch_cli", music.name, music.path, searchcli, 3);
    benchmark::RegisterBenchmark("pagepaint/music", pagepaint)->Unit(benchmark::kMicrosecond);
}

void reportclipping() {
    const std::string f = "music";
    if (fastest("clipsearch_inprocess/" + f) == 0) return;
    std::printf("\nClipping search to the end of a CD, fastest run, seconds: read %.3f  in-process %.3f  "
                "with levels %.3f  cli %.3f\n",
                fastest("read/" + f), fastest("clipsearch_inprocess/" + f), fastest("clipsearch_levels/" + f),
                fastest("clipsearch_cli/" + f));
    std::printf("Ratios (goal <= 1.5): clipsearch_inprocess/read %.2f  clipsearch_levels/read %.2f  clipsearch_cli/read %.2f\n",
                ratio("clipsearch_inprocess/" + f, "read/" + f), ratio("clipsearch_levels/" + f, "read/" + f),
                ratio("clipsearch_cli/" + f, "read/" + f));
}

}  // namespace bench
