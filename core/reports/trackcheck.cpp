#include "core/reports/trackcheck.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "core/intake/framereader.h"
#include "core/scans/levelcounting.h"
#include "core/scans/orderedriders.h"
#include "core/verify/trackchecksums.h"

namespace ondulo {

const char* verdictname(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::Clipped: return "clipped";
    case Verdict::Differs: return "differs";
    case Verdict::Refused: return "refused";
    case Verdict::Error: return "error";
    case Verdict::Short: return "short";
    case Verdict::Unpaired: return "unpaired";
    case Verdict::Offset: return "offset";
    }
    return "error";
}

bool sameaudioatoffset(const PairComparison& c) {
    if (!c.offsetsearch || !c.offsetsearch->found || c.offsetsearch->offset == 0) return false;
    if (c.coverage.differs || (c.report && c.report->differingframes > 0) || c.coverage.fileendedearly()) return false;
    const FrameIndex d = c.offsetsearch->offset < 0 ? -FrameIndex{c.offsetsearch->offset} : c.offsetsearch->offset;
    return c.coverage.file1.onlyin() <= d && c.coverage.file2.onlyin() <= d && !c.coverage.sameaudio();
}

namespace {

TrackCheck failed(const std::string& file, const std::string& text) {
    TrackCheck t;
    t.file = file;
    t.verdict = Verdict::Error;
    t.error = text;
    return t;
}

fileio::ByteSource sourceof(const std::string& path, const TrackCheckOptions& options) {
    return options.source ? options.source(path) : fileio::ByteSource(path);
}

// The scans of an accepted track, in one place. Every processor of the track rides on one
// read of it: with a pair, on the comparison's reads of the first file (the frames before the
// compared part are read ahead of it, so each processor still gets frames 0 on in order),
// then what no read got to; without a pair, on one read of its own. The clipping scan reads
// the track again, only when a clip level was found: it needs the levels the counting gives
// at its end. Each scan runs on one thread: the tracks of an album run side by side. Throws
// PairFailure and the file layer's errors.
void scan(Track& track, Pair* pair, const TrackCheckOptions& options, TrackCheck& t) {
    const FrameCount samplecount = track.declaredframes();
    LevelCounting counting(track.mutableleft(), track.mutableright());
    measures::DynamicRange dr;
    SinkProcessor drframes(dr);
    verify::TrackChecksums sums(0, *t.frames, options.place);
    SinkProcessor sumframes(sums);
    std::shared_ptr<measures::Loudness> loudness;
    std::unique_ptr<SinkProcessor> loudnessframes;
    if (options.loudness) {
        loudness = std::make_shared<measures::Loudness>(*options.loudness);
        loudnessframes = std::make_unique<SinkProcessor>(*loudness);
    }
    std::vector<FrameProcessor*> riders{&counting, &drframes, &sumframes, loudnessframes.get()};
    riders.insert(riders.end(), options.riders.begin(), options.riders.end());
    OrderedRiders read(track.source(), *t.frames, riders);
    if (pair != nullptr) {
        pair->plan.maxoffset = options.maxoffset;
        PairWatch watch;
        watch.file1inorder = &read;
        t.comparison = pair->compare(0, true, watch);
    }
    const ScanResult whole = read.complete();
    t.dr = dr.result();
    if (loudness) {
        loudness->endread();  // an album of many tracks keeps only each one's gated blocks
        TrackLoudness l;
        l.figures = loudness->result();
        l.overs = l.figures.overs.size();
        l.loudness = options.loudness->loudness;
        if (l.overs > options.overskept) l.figures.overs.resize(options.overskept);
        l.measure = std::move(loudness);
        t.loudness = std::move(l);
    }
    // Sums of a track that ended before its frames were all read would name another track.
    if (const verify::TrackChecksumResult c = sums.result(); c.complete) t.checksums = c;
    track.setanalysis(counting.finish(track.source(), samplecount));
    t.clip = track.analysis()->clip;
    track.minimumlength = options.minimumlength;
    t.levels = levelstatistics(track.left(), track.right(), track.cliplevels);
    if (t.clip.minclipfound || t.clip.maxclipfound) {
        const auto reader = track.reader();
        t.runs = cliprunstatistics(*reader, samplecount, track.cliplevels, track.followers(), nullptr);
    }
    t.fileendedearly = track.analysis()->pass.fileendedearly || t.runs.fileendedearly || whole.fileendedearly ||
                       (t.comparison && t.comparison->coverage.file1.unread > 0);
}

Verdict verdictof(const TrackCheck& t) {
    if (t.isshort()) return Verdict::Short;
    if (!t.lacking.empty()) return Verdict::Unpaired;
    if (t.comparison && !t.comparison->coverage.sameaudio())
        return sameaudioatoffset(*t.comparison) ? Verdict::Offset : Verdict::Differs;
    return t.runs.runs > 0 ? Verdict::Clipped : Verdict::Ok;
}

}  // namespace

TrackCheck checktrack(Track& track, Pair* pair, const TrackCheckOptions& options) {
    TrackCheck t;
    t.file = track.path();
    t.accepted = track.accepted();
    t.reasons = track.intake().reasons;
    if (!t.accepted) {
        t.verdict = Verdict::Refused;
        return t;
    }
    t.framesdeclared = track.declaredframes();
    try {
        t.frames = std::min<FrameIndex>(track.presentframes(), *t.framesdeclared);
        scan(track, pair, options, t);
        // What the file still holds once it ended while it was read.
        if (t.fileendedearly) t.frames = std::min<FrameIndex>(*t.frames, track.presentframes());
        if (t.loudness) t.loudness->whole = !t.isshort() && t.loudness->figures.framesseen == *t.frames;
    } catch (const PairFailure& f) {
        return failed(t.file, (f.file == 2 ? pair->second().path() : t.file) + ": " + f.text);
    } catch (const std::exception& e) {
        return failed(t.file, e.what());
    }
    if (options.verification && options.disctrack)
        t.verified = options.verification->verify(*options.disctrack, t.checksums, "");
    if (pair != nullptr) t.against = pair->second().path();
    else if (options.secondrip) t.lacking = "no track of the second rip has its name or its track number";
    t.verdict = verdictof(t);
    return t;
}

TrackCheck checktrack(const std::string& path, const std::optional<std::string>& against,
                      const TrackCheckOptions& options) {
    std::shared_ptr<Track> track;
    const fileio::ByteSource source = sourceof(path, options);
    try {
        track = std::make_shared<Track>(source);
    } catch (const fileio::EReadError& e) {
        // Too short to hold a header: refused for that, as `info` refuses it.
        try {
            const Intake refused = readintakerefusingshort(source);
            TrackCheck t;
            t.file = path;
            t.verdict = Verdict::Refused;
            t.reasons = refused.reasons;
            return t;
        } catch (const std::exception&) {
        }
        return failed(path, e.what());
    } catch (const std::exception& e) {
        return failed(path, e.what());
    }
    if (!against || !track->accepted()) return checktrack(*track, nullptr, options);
    // A partner that cannot be taken in is an error of the pair, named by its path.
    std::shared_ptr<Track> second;
    try {
        second = std::make_shared<Track>(sourceof(*against, options));
    } catch (const std::exception& e) {
        return failed(path, *against + ": " + e.what());
    }
    Pair pair(track, second);
    return checktrack(*track, &pair, options);
}

TrackCheck checkunpaired(const std::string& path, const TrackCheckOptions& options) {
    TrackCheckOptions alone = options;
    alone.secondrip = false;
    TrackCheck t = checktrack(path, std::nullopt, alone);
    t.secondrip = true;
    if (t.verdict == Verdict::Error || t.verdict == Verdict::Refused) return t;
    t.lacking = "no track checked has its name or its track number";
    t.verdict = verdictof(t);
    return t;
}

}  // namespace ondulo
