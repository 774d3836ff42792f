#include "core/verify/discverify.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/intake/filestream.h"
#include "core/intake/framereader.h"
#include "core/scans/scandriver.h"
#include "core/verify/offsetchecksums.h"

namespace ondulo::verify {

namespace {

// The whole frames of a file of CD audio, or the reason it cannot be a track.
struct Opened {
    FrameIndex frames = 0;
    std::string error;
};

Opened openaudio(const std::string& path) {
    Opened o;
    try {
        FrameReader reader(path);
        const Intake& intake = reader.intake();
        if (!intake.accepted()) {
            std::string reasons;
            for (const auto& r : intake.reasons) reasons += (reasons.empty() ? "" : "; ") + r;
            o.error = "\"" + path + "\" is not CD audio: " + reasons;
            return o;
        }
        o.frames = reader.fileframes();
    } catch (const std::exception& e) {
        o.error = "\"" + path + "\" cannot be read: " + e.what();
    }
    return o;
}

SectorCount sectorsrounded(FrameIndex frames) { return (frames + kSectorFrames - 1) / kSectorFrames; }

void setplaces(std::vector<DiscTrack>& tracks) {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        tracks[i].place.firstondisc = i == 0;
        tracks[i].place.lastondisc = i + 1 == tracks.size();
    }
}

DiscLayout failed(std::string error) {
    DiscLayout d;
    d.error = std::move(error);
    return d;
}

}  // namespace

DiscLayout layoutfromfiles(const std::vector<std::string>& paths) {
    DiscLayout d;
    if (paths.empty()) return failed("no track files");
    std::vector<SectorCount> sectors;
    for (const std::string& p : paths) {
        const Opened o = openaudio(p);
        if (!o.error.empty()) return failed(o.error);
        DiscTrack t;
        t.number = static_cast<int>(d.tracks.size()) + 1;
        t.file = d.files.size();
        t.count = o.frames;
        d.files.push_back(p);
        d.fileframes.push_back(o.frames);
        d.tracks.push_back(t);
        sectors.push_back(sectorsrounded(o.frames));
    }
    setplaces(d.tracks);
    d.toc = contiguoustoc(sectors);
    return d;
}

DiscLayout layoutfromcue(const std::string& cuepath, const std::string& text) {
    const CueParse parse = parsecuesheet(text);
    const std::string where = cuepath + ": ";
    if (!parse.ok()) return failed(where + parse.error);
    const CueSheet& sheet = parse.sheet;
    if (sheet.tracks.empty()) return failed(where + "the sheet holds no track");

    // Times run forward within each file: a track's indexes, and one track's INDEX 01 after the
    // one before it in the same file.
    {
        std::optional<CueIndex> last;
        for (const CueTrack& t : sheet.tracks)
            for (const CueIndex& i : t.indexes) {
                if (last && last->file == i.file && i.at < last->at)
                    return failed(where + "line " + std::to_string(i.line) + ": INDEX " + std::to_string(i.number) +
                                  " of track " + std::to_string(t.number) + " lies before the index on line " +
                                  std::to_string(last->line));
                last = i;
            }
    }

    DiscLayout d;
    const std::filesystem::path folder = std::filesystem::path(cuepath).parent_path();
    // Only the files that hold audio tracks are opened: a data track's file is often absent.
    std::vector<bool> audiofile(sheet.files.size(), false);
    for (const CueTrack& t : sheet.tracks)
        if (t.audio()) audiofile[t.index01().file] = true;
    for (std::size_t f = 0; f < sheet.files.size(); ++f) {
        const std::string path = (folder / sheet.files[f].name).string();
        d.files.push_back(path);
        if (!audiofile[f]) {
            d.fileframes.push_back(0);
            continue;
        }
        std::error_code ec;
        if (!std::filesystem::exists(path, ec))
            return failed(where + "line " + std::to_string(sheet.files[f].line) + ": the file \"" +
                          sheet.files[f].name + "\" is missing");
        const Opened o = openaudio(path);
        if (!o.error.empty()) return failed(where + "line " + std::to_string(sheet.files[f].line) + ": " + o.error);
        d.fileframes.push_back(o.frames);
    }
    // A data track's file counts as long enough for its indexes: only its length in sectors
    // matters, and that comes from --data-track.
    std::vector<FrameIndex> frames = d.fileframes;
    for (std::size_t f = 0; f < frames.size(); ++f)
        if (!audiofile[f]) frames[f] = std::numeric_limits<FrameIndex>::max() / 2;
    const CueSpans spans = trackspans(sheet, frames);
    if (!spans.ok()) return failed(where + spans.error);
    for (std::size_t k = 0; k < sheet.tracks.size(); ++k) {
        const CueTrack& t = sheet.tracks[k];
        if (!t.audio()) continue;
        DiscTrack dt;
        dt.number = t.number;
        dt.file = spans.spans[k].file;
        dt.first = spans.spans[k].first;
        dt.count = spans.spans[k].count;
        const TrackSilence silence = tracksilence(sheet, k, spans.spans[k]);
        dt.place.silenceat = silence.at;
        dt.place.silenceframes = silence.frames;
        dt.preemphasis = t.flags.preemphasis;
        d.preemphasis = d.preemphasis || dt.preemphasis;
        d.tracks.push_back(dt);
    }
    if (d.tracks.empty()) return failed(where + "the sheet holds no audio track");
    // An enhanced CD's data track after the audio, in a file of its own that is there: its
    // sectors are the file's raw 2352-byte sectors.
    if (!sheet.tracks.back().audio() && !audiofile[sheet.tracks.back().index01().file]) {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(d.files[sheet.tracks.back().index01().file], ec);
        if (!ec && bytes >= 2352) d.datatrack = static_cast<SectorCount>(bytes / 2352);
    }
    setplaces(d.tracks);
    d.hiddenframes = sheet.hiddentracksectors() * kSectorFrames;
    const std::optional<TableOfContents> toc = cuetoc(sheet, frames);
    if (toc) {
        d.toc = *toc;
    } else {
        // Files that do not hold whole sectors: the tracks end to end, as for track files.
        std::vector<SectorCount> sectors;
        for (const DiscTrack& t : d.tracks) sectors.push_back(sectorsrounded(t.count));
        d.toc = contiguoustoc(sectors);
    }
    return d;
}

namespace {

// Hands `to` the frames from..from + count - 1, with silence for those the file did not hand
// on (before its start, past its end): what a track shifted off the file's edges holds.
class PaddedFrames : public BlockSink {
public:
    PaddedFrames(BlockSink& to, FrameIndex from, FrameIndex count) : to_(to), next_(from), end_(from + count) {}
    void frames(FrameIndex first, const unsigned char* bytes, std::size_t n) override {
        silence(std::min(first, end_));
        to_.frames(first, bytes, n);
        next_ = std::max(next_, first + static_cast<FrameIndex>(n));
    }
    // The silence after the last frame handed on.
    void finish() { silence(end_); }

private:
    void silence(FrameIndex upto) {
        static const std::vector<unsigned char> zeros(kScanBlockFrames * kFrameBytes, 0);
        while (next_ < upto) {
            const auto n = static_cast<std::size_t>(std::min<FrameIndex>(upto - next_, kScanBlockFrames));
            to_.frames(next_, zeros.data(), n);
            next_ += static_cast<FrameIndex>(n);
        }
    }
    BlockSink& to_;
    FrameIndex next_, end_;
};

// Runs `sinks` over frames from..end - 1 of `reader`; false when the file ended sooner.
bool readrange(FrameReader& reader, FrameIndex from, FrameIndex end, const std::vector<BlockSink*>& sinks) {
    std::vector<std::unique_ptr<SinkProcessor>> riders;
    for (BlockSink* s : sinks) riders.push_back(std::make_unique<SinkProcessor>(*s));
    ScanPlan plan;
    plan.from = std::max<FrameIndex>(from, 0);
    plan.end = end;
    // The scan driver takes its processors as a list: riders beyond three are not needed here.
    FrameProcessor* p[3] = {nullptr, nullptr, nullptr};
    for (std::size_t i = 0; i < riders.size() && i < 3; ++i) p[i] = riders[i].get();
    const ScanResult r = runscan(reader, plan, {p[0], p[1], p[2]});
    return !r.fileendedearly;
}

}  // namespace

struct PressingSearch::Shared {
    std::mutex lock;
    std::vector<std::optional<std::vector<std::uint32_t>>> shifted;  // per track, when given
    std::optional<std::set<FrameIndex>> candidates;                   // once worked out
};

PressingSearch::PressingSearch(const DiscLayout& disc, const AccurateRipResponse& response, FrameIndex range)
    : disc_(disc), response_(response), range_(std::max<FrameIndex>(range, 0)), shared_(std::make_unique<Shared>()) {
    shared_->shifted.resize(disc.tracks.size());
}

PressingSearch::~PressingSearch() = default;

void PressingSearch::setshifted(std::size_t track, std::vector<std::uint32_t> checksums) {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->shifted[track] = std::move(checksums);
}

// Under the lock: the first caller that needs them reads the windows not given.
const std::set<FrameIndex>& PressingSearch::candidates() {
    std::lock_guard<std::mutex> guard(shared_->lock);
    if (shared_->candidates) return *shared_->candidates;
    std::set<FrameIndex> found;
    for (std::size_t i = 0; i < disc_.tracks.size(); ++i) {
        auto& shifted = shared_->shifted[i];
        if (!shifted) {
            const DiscTrack& t = disc_.tracks[i];
            OffsetChecksums window(t.first, range_);
            const FrameIndex filelength = disc_.fileframes[t.file];
            const FrameIndex at = t.first + kOffsetSector * kSectorFrames;
            const FrameIndex from = std::clamp<FrameIndex>(at - range_, 0, filelength);
            const FrameIndex end = std::clamp<FrameIndex>(at + kSectorFrames + range_, from, filelength);
            try {
                if (from < end) {
                    FrameReader reader(disc_.files[t.file]);
                    readrange(reader, from, end, {&window});
                }
                shifted = window.checksums();
            } catch (const std::exception&) {
                continue;  // a track that cannot be read points at no offset
            }
        }
        for (const ResponseBlock& b : response_.blocks) {
            if (i >= b.tracks.size()) continue;
            const std::uint32_t want = b.tracks[i].offsetchecksum;
            if (want == 0) continue;
            for (std::size_t s = 0; s < shifted->size(); ++s)
                if ((*shifted)[s] == want && static_cast<FrameIndex>(s) != range_)
                    found.insert(static_cast<FrameIndex>(s) - range_);
        }
    }
    shared_->candidates = std::move(found);
    return *shared_->candidates;
}

AccurateRipVerdict PressingSearch::verdict(std::size_t track, const TrackChecksumResult& atzero) {
    const int number = static_cast<int>(track) + 1;
    const auto m = matchtrack(response_, number, atzero.accuraterip1, atzero.accuraterip2);
    if (!m.empty()) return AccurateRipVerdict{true, m.front().version, m.front().confidence, 0};
    if (range_ == 0) return AccurateRipVerdict{};
    const DiscTrack& t = disc_.tracks[track];
    std::unique_ptr<FrameReader> reader;
    // The full checksums at each shift found: a read of the track there.
    for (const FrameIndex shift : candidates()) {
        if (!reader) reader = std::make_unique<FrameReader>(disc_.files[t.file]);
        TrackChecksums at(t.first + shift, t.count, t.place);
        PaddedFrames padded(at, t.first + shift, t.count);
        readrange(*reader, t.first + shift, t.first + shift + t.count, {&padded});
        padded.finish();
        const TrackChecksumResult r = at.result();
        const auto found = matchtrack(response_, number, r.accuraterip1, r.accuraterip2);
        if (!found.empty()) return AccurateRipVerdict{true, found.front().version, found.front().confidence, shift};
    }
    return AccurateRipVerdict{};
}

namespace {

unsigned verifythreads(unsigned jobs, std::size_t tracks) {
    const unsigned wanted = jobs > 0 ? jobs : std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(wanted, tracks)));
}

// Runs `worker` on `threads` threads, the caller's among them, and joins them all before it
// returns. What a run throws is thrown on to the caller once every thread has ended (the
// caller's own first). A thread the system will not start leaves the others the work.
template <typename Worker>
void onthreads(unsigned threads, const Worker& worker) {
    std::mutex lock;
    std::exception_ptr thrown;
    const auto run = [&] {
        try {
            worker();
        } catch (...) {
            std::lock_guard<std::mutex> guard(lock);
            if (!thrown) thrown = std::current_exception();
        }
    };
    std::vector<std::thread> team;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            team.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    std::exception_ptr own;
    try {
        worker();
    } catch (...) {
        own = std::current_exception();
    }
    for (std::thread& t : team) t.join();
    if (own) std::rethrow_exception(own);
    if (thrown) std::rethrow_exception(thrown);
}

}  // namespace

std::vector<TrackVerification> verifytracks(const DiscLayout& disc, const VerifyOptions& options) {
    std::vector<TrackVerification> out(disc.tracks.size());
    const AccurateRipResponse* response = options.response;
    const FrameIndex range = response ? std::max<FrameIndex>(options.maxoffset, 0) : 0;
    const unsigned threads = verifythreads(options.jobs, disc.tracks.size());
    // Per track, the shifted sums of the offset search (when asked for), on the track's read.
    std::vector<std::unique_ptr<OffsetChecksums>> offsetsums(disc.tracks.size());

    // The longest tracks first, so that no thread is left with a long one at the end.
    std::vector<std::size_t> order(disc.tracks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return disc.tracks[a].count > disc.tracks[b].count; });

    // Each thread takes the next track and reads it through its own reader of the track's file:
    // every result and sum object belongs to one track, so the threads share nothing else.
    std::atomic<std::size_t> next{0};
    onthreads(threads, [&] {
        std::vector<std::unique_ptr<FrameReader>> readers(disc.files.size());
        for (std::size_t k; (k = next.fetch_add(1)) < order.size();) {
            const std::size_t i = order[k];
            const DiscTrack& t = disc.tracks[i];
            TrackVerification& v = out[i];
            try {
                auto& reader = readers[t.file];
                if (!reader) reader = std::make_unique<FrameReader>(disc.files[t.file]);
                TrackChecksums sums(t.first, t.count, t.place);
                std::vector<BlockSink*> sinks{&sums};
                if (range > 0) {
                    offsetsums[i] = std::make_unique<OffsetChecksums>(t.first, range);
                    sinks.push_back(offsetsums[i].get());
                }
                readrange(*reader, t.first - range, t.first + t.count + range, sinks);
                v.sums = sums.result();
                if (!v.sums.complete) v.error = "the file ended before the track's last frame";
            } catch (const std::exception& e) {
                v.error = e.what();
            }
        }
    });
    if (!response) return out;

    PressingSearch search(disc, *response, range);
    for (std::size_t i = 0; i < disc.tracks.size(); ++i)
        if (offsetsums[i]) search.setshifted(i, offsetsums[i]->checksums());
    // The verdicts: without the search a look-up each, with it a read per pressing offset for
    // the tracks not found at offset 0, taken side by side as the reads above.
    next = 0;
    onthreads(range > 0 ? threads : 1, [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < order.size();) {
            const std::size_t i = order[k];
            TrackVerification& v = out[i];
            v.accuraterip = AccurateRipVerdict{};
            if (!v.error.empty()) continue;
            try {
                v.accuraterip = search.verdict(i, v.sums);
            } catch (const std::exception& e) {
                v.error = e.what();
            }
        }
    });
    return out;
}

}  // namespace ondulo::verify
