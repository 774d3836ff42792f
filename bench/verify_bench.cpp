// The rip verification's per-track checksums (both CRC-32s, AccurateRip v1 and v2, the
// offset-finding checksum) over a whole CD taken as one track, fed from read(2) in 1 MiB
// blocks as a scan would hand them on, next to the plain read and the level pass on one
// thread; and on the scan driver's read, the checksums riding on the level counting against
// the level counting alone, and the pressing-offset search against the plain read. On the music CD few 1 MiB blocks lack a zero sample; on silence every sample is one.
// And the whole album's 12 tracks verified as a disc (one per core, and one after another),
// with and without the pressing-offset search, against a plain read of the 12 files, in wall
// time, taken in turn over three rounds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/support.h"
#include "core/intake/framereader.h"
#include "core/scans/levelcounting.h"
#include "core/scans/levelhistogram.h"
#include "core/scans/scandriver.h"
#include "core/verify/arresponse.h"
#include "core/verify/discverify.h"
#include "core/verify/offsetchecksums.h"
#include "core/verify/trackchecksums.h"

namespace bench {

namespace {

void checksums(const std::string& path) {
    const int fd = openfile(path);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlockBytes]);
    if (::read(fd, buffer.get(), ondulo::kHeaderBytes) != ondulo::kHeaderBytes) throw std::runtime_error("short");
    ondulo::verify::TrackChecksums sums(0, kCdFrames, {true, true});
    ondulo::FrameIndex at = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer.get(), kBlockBytes)) > 0) {
        const std::size_t frames = static_cast<std::size_t>(n) / ondulo::kFrameBytes;
        sums.frames(at, buffer.get(), frames);
        at += static_cast<ondulo::FrameIndex>(frames);
    }
    ::close(fd);
    const auto r = sums.result();
    if (!r.complete) throw std::runtime_error("the checksums missed frames");
    benchmark::DoNotOptimize(r);
}

// The process's CPU time: the machine the benchmarks run on is shared, so the ratios of the
// scan-driver runs below are taken from CPU time, the fastest run of each kept.
double cpuseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
std::map<std::string, double>& cputimes() {
    static std::map<std::string, double> m;
    return m;
}
void keepcpu(const std::string& key, double seconds) {
    auto& m = cputimes();
    const auto it = m.find(key);
    if (it == m.end() || seconds < it->second) m[key] = seconds;
}
double cpuratio(const std::string& a, const std::string& b) {
    const auto& m = cputimes();
    return m.count(a) && m.count(b) && m.at(b) > 0 ? m.at(a) / m.at(b) : 0;
}

// The level counting on one read of the file through the scan driver, alone or with every
// checksum of the track riding on the same read.
void levelscan(const std::string& path, bool withchecksums, const char* key = nullptr) {
    const double start = cpuseconds();
    ondulo::FrameReader reader(path);
    auto left = std::make_unique<ondulo::LevelCounts>();
    auto right = std::make_unique<ondulo::LevelCounts>();
    ondulo::LevelCounting counting(*left, *right);
    const ondulo::FrameIndex n = reader.fileframes();
    ondulo::verify::TrackChecksums sums(0, n, {true, true});
    ondulo::SinkProcessor rider(sums);
    ondulo::ScanPlan plan;
    plan.end = n;
    ondulo::runscan(reader, plan, {&counting, withchecksums ? &rider : nullptr});
    benchmark::DoNotOptimize(sums.result());
    keepcpu((key ? std::string(key) : withchecksums ? "levels_checksums/" : "levels/") + path, cpuseconds() - start);
}
void levelsonly(const std::string& path) { levelscan(path, false); }
void levelsandchecksums(const std::string& path) { levelscan(path, true); }
// The same with other checksum loops than the default ones (where the processor has them).
void levelsandchecksumswith(const std::string& path, ondulo::verify::ChecksumKernel kernel, const char* key) {
    const auto before = ondulo::verify::checksumkernel();
    if (!ondulo::verify::setchecksumkernel(kernel)) return;
    levelscan(path, true, key);
    ondulo::verify::setchecksumkernel(before);
}
void levelsandchecksumsavx512(const std::string& path) {
    levelsandchecksumswith(path, ondulo::verify::ChecksumKernel::Avx512, "levels_checksums_avx512/");
}
void levelsandchecksumsportable(const std::string& path) {
    levelsandchecksumswith(path, ondulo::verify::ChecksumKernel::Portable, "levels_checksums_portable/");
}

// The album as one track checked against a response that knows nothing at offset 0: the read
// with the sector-450 checksums at every shift within +-2940 frames riding on it.
void offsetsearch(const std::string& path) {
    const double start = cpuseconds();
    const ondulo::verify::DiscLayout disc = ondulo::verify::layoutfromfiles({path});
    if (!disc.ok()) throw std::runtime_error(disc.error);
    ondulo::verify::AccurateRipResponse response;
    response.blocks.push_back({*ondulo::verify::accuraterip_discid(disc.toc), {{1, 0x12345678u, 0x9abcdef0u}}});
    ondulo::verify::VerifyOptions o;
    o.response = &response;
    o.maxoffset = ondulo::verify::kSectorFrames * 5;
    benchmark::DoNotOptimize(ondulo::verify::verifytracks(disc, o));
    keepcpu("offsetsearch/" + path, cpuseconds() - start);
}
// The same read with the checksums at offset 0 alone (no response): what the search adds is
// the difference.
void verifyatzero(const std::string& path) {
    const double start = cpuseconds();
    const ondulo::verify::DiscLayout disc = ondulo::verify::layoutfromfiles({path});
    if (!disc.ok()) throw std::runtime_error(disc.error);
    benchmark::DoNotOptimize(ondulo::verify::verifytracks(disc, ondulo::verify::VerifyOptions{}));
    keepcpu("verifyatzero/" + path, cpuseconds() - start);
}
void plainreadcpu(const std::string& path) {
    const double start = cpuseconds();
    plainread(path);
    keepcpu("read/" + path, cpuseconds() - start);
}

// The album's first rip taken as a disc, laid out once: what is timed is its verification.
const ondulo::verify::DiscLayout& albumdisc() {
    static const ondulo::verify::DiscLayout disc = [] {
        ondulo::verify::DiscLayout d = ondulo::verify::layoutfromfiles(albumtracks());
        if (!d.ok()) throw std::runtime_error(d.error);
        return d;
    }();
    return disc;
}
// A response for the album that knows none of its tracks, at offset 0 or at any shift.
const ondulo::verify::AccurateRipResponse& albumnomatch() {
    static const ondulo::verify::AccurateRipResponse response = [] {
        const ondulo::verify::DiscLayout& disc = albumdisc();
        ondulo::verify::AccurateRipResponse r;
        r.blocks.push_back({*ondulo::verify::accuraterip_discid(disc.toc),
                            std::vector<ondulo::verify::ResponseTrack>(disc.tracks.size(), {1, 0x12345678u, 0x9abcdef0u})});
        return r;
    }();
    return response;
}
void verifyalbumwith(bool search, unsigned jobs) {
    ondulo::verify::VerifyOptions o;
    o.jobs = jobs;
    if (search) {
        o.response = &albumnomatch();
        o.maxoffset = ondulo::verify::kOffsetSearchFrames;
    }
    const auto results = ondulo::verify::verifytracks(albumdisc(), o);
    for (const auto& r : results)
        if (!r.error.empty()) throw std::runtime_error(r.error);
    benchmark::DoNotOptimize(results);
}
void verifyalbum(const std::string&) { verifyalbumwith(false, 0); }
void verifyalbumsearch(const std::string&) { verifyalbumwith(true, 0); }
void verifyalbumonejob(const std::string&) { verifyalbumwith(false, 1); }
void verifyalbumsearchonejob(const std::string&) { verifyalbumwith(true, 1); }
void readalbum(const std::string&) {
    for (const auto& p : albumtracks()) plainread(p);
}

const char* const kAlbumMethods[] = {"read_album", "verify_album", "verify_album_search", "verify_album_j1",
                                     "verify_album_search_j1"};

// The fastest of the rounds of "method#round/album".
double fastestalbum(const std::string& method) {
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const double t = fastest(method + "#" + std::to_string(round) + "/album");
        if (t > 0 && (best == 0 || t < best)) best = t;
    }
    return best;
}

}  // namespace

void registerverify() {
    for (const auto& f : cdfiles()) {
        registerbench("checksums", f.name, f.path, checksums, 3);
        registerbench("levels", f.name, f.path, levelsonly, 3);
        registerbench("levels_checksums", f.name, f.path, levelsandchecksums, 3);
        registerbench("levels_checksums_avx512", f.name, f.path, levelsandchecksumsavx512, 3);
        registerbench("levels_checksums_portable", f.name, f.path, levelsandchecksumsportable, 3);
        registerbench("offsetsearch", f.name, f.path, offsetsearch, 3);
        registerbench("verifyatzero", f.name, f.path, verifyatzero, 3);
        registerbench("read_cpu", f.name, f.path, plainreadcpu, 3);
    }
    // Each way in turn, three rounds: a load on the shared machine falls on all of them alike.
    // The album is written (by the check benchmarks' helper) when one of these first runs.
    void (*const work[])(const std::string&) = {readalbum, verifyalbum, verifyalbumsearch, verifyalbumonejob,
                                                verifyalbumsearchonejob};
    const std::string first = (std::filesystem::path(cdfile("music").path).parent_path() / "album" / "rip1" / "01.wav").string();
    for (int round = 0; round < 3; ++round)
        for (std::size_t m = 0; m < std::size(kAlbumMethods); ++m)
            registerbench(std::string(kAlbumMethods[m]) + "#" + std::to_string(round), "album", first, work[m], 3);
}

void reportverify() {
    std::printf("\nPer-track checksums over a whole CD, fastest run, seconds (MB/s), and ratios:\n");
    for (const auto& f : cdfiles()) {
        const double t = fastest("checksums/" + f.name);
        if (t <= 0) continue;
        std::printf("  %-9s checksums %.3f (%.0f)  checksums/read %.2f  checksums/pass_inprocess_1thread %.2f\n",
                    f.name.c_str(), t, static_cast<double>(filebytes(f.path)) / 1e6 / t,
                    ratio("checksums/" + f.name, "read/" + f.name),
                    ratio("checksums/" + f.name, "pass_inprocess_1thread/" + f.name));
    }
    std::printf("\nOn the scan driver's read, CPU-time ratios (goals: <= 1.15 and <= 1.5):\n");
    for (const auto& f : cdfiles()) {
        if (fastest("levels/" + f.name) <= 0) continue;
        if (cpuratio("levels_checksums_avx512/" + f.path, "levels/" + f.path) > 0)
            std::printf("  %-9s levels+checksums/levels with the AVX-512 loops %.2f\n", f.name.c_str(),
                        cpuratio("levels_checksums_avx512/" + f.path, "levels/" + f.path));
        if (cpuratio("levels_checksums_portable/" + f.path, "levels/" + f.path) > 0)
            std::printf("  %-9s levels+checksums/levels with the portable (SSE2) loops %.2f\n", f.name.c_str(),
                        cpuratio("levels_checksums_portable/" + f.path, "levels/" + f.path));
        std::printf("  %-9s levels+checksums/levels %.2f  offsetsearch(+-2940)/read %.2f (wall %.2f)  "
                    "offsetsearch/checksums at offset 0 on the same read %.2f\n",
                    f.name.c_str(), cpuratio("levels_checksums/" + f.path, "levels/" + f.path),
                    cpuratio("offsetsearch/" + f.path, "read/" + f.path),
                    ratio("offsetsearch/" + f.name, "read/" + f.name),
                    cpuratio("offsetsearch/" + f.path, "verifyatzero/" + f.path));
    }
    const double read = fastestalbum("read_album");
    if (read <= 0) return;
    double t[std::size(kAlbumMethods)];
    for (std::size_t m = 0; m < std::size(kAlbumMethods); ++m) t[m] = fastestalbum(kAlbumMethods[m]);
    std::printf("\nThe album (12 tracks, 59 min) verified as a disc, wall time, fastest of 3 rounds taken in turn, "
                "seconds:\n  read %.3f  verify %.3f (one track at a time: %.3f)  verify with the offset search "
                "%.3f (one at a time: %.3f)\n",
                read, t[1], t[3], t[2], t[4]);
    std::printf("Ratios to the read: verify %.2f (one at a time %.2f)  verify with the search %.2f (goal <= 1.5; "
                "one at a time %.2f)\n",
                t[1] / read, t[3] / read, t[2] / read, t[4] / read);
}

}  // namespace bench
