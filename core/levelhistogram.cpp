#include "core/levelhistogram.h"

#include <algorithm>
#include <cstddef>

#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/framereader.h"
#include "core/rawframes.h"
#include "core/wideloops.h"

namespace ondulo {

namespace {

constexpr int kUpperScanStart = levelindex(8000);   // 40768
constexpr int kLowerScanStart = levelindex(-8000);  // 24768

std::int64_t combined(const LevelCounts& left, const LevelCounts& right, int i) {
    return static_cast<std::int64_t>(left[static_cast<std::size_t>(i)]) + right[static_cast<std::size_t>(i)];
}

bool standsout(std::int64_t count, std::int64_t inner) { return count - 10 > 5 * inner; }

// A silent lead-in is passed over this many frames per thread at a time.
constexpr FrameIndex kLeadInStretch = 4 * kBlockFrames;

// Counter index of the little-endian 16-bit sample at p: flipping the sign bit of the
// raw 16 bits gives level + 32768.
inline std::uint32_t indexat(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)) ^ 0x8000u;
}

inline bool silentframe(const unsigned char* p) { return (p[0] | p[1] | p[2] | p[3]) == 0; }

// The first of n frames at p that is not digital silence; n when all are. Silence is passed
// 64 frames at a time with one test of their 256 bytes, a loop the compiler turns into
// vector ORs, so that a silent file costs little more than reading it.
ONDULO_WIDE_LOOP std::size_t firstsound(const unsigned char* p, std::size_t n) {
    constexpr std::size_t kGroupFrames = 64;
    std::size_t i = 0;
    for (; i + kGroupFrames <= n; i += kGroupFrames) {
        std::uint64_t any = 0;
        for (std::size_t w = 0; w < kGroupFrames * kFrameBytes / 8; ++w) {
            std::uint64_t word;
            std::memcpy(&word, p + kFrameBytes * i + 8 * w, 8);
            any |= word;
        }
        if (any != 0) break;
    }
    while (i < n && silentframe(p + kFrameBytes * i)) ++i;
    return i;
}

// Counts n whole frames starting at p, four frames per round. Four frames equal to the
// frame before them (digital silence, a stuck channel, a constant signal) are added to a
// run that is counted with one addition per channel when it ends: one increment per frame
// would make every increment wait for the one before it on the same counter. Music almost
// never repeats a frame, so it pays only the compare.
void countframes(const unsigned char* p, std::size_t n, std::int32_t* left, std::int32_t* right) {
    if (n == 0) return;
    const unsigned char* runframe = p;  // the frame that repeats
    std::int32_t run = 0;               // its repeats not counted yet
    std::uint32_t previous = load32(p) ^ 1u;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4, p += 16) {
        const std::uint32_t a = load32(p), b = load32(p + 4), c = load32(p + 8), d = load32(p + 12);
        if (((a ^ previous) | (b ^ previous) | (c ^ previous) | (d ^ previous)) == 0) {
            run += 4;
            continue;
        }
        if (run > 0) {
            left[indexat(runframe)] += run;
            right[indexat(runframe + 2)] += run;
            run = 0;
        }
        ++left[indexat(p)];
        ++right[indexat(p + 2)];
        ++left[indexat(p + 4)];
        ++right[indexat(p + 6)];
        ++left[indexat(p + 8)];
        ++right[indexat(p + 10)];
        ++left[indexat(p + 12)];
        ++right[indexat(p + 14)];
        previous = d;
        runframe = p + 12;
    }
    if (run > 0) {
        left[indexat(runframe)] += run;
        right[indexat(runframe + 2)] += run;
    }
    for (; i < n; ++i, p += 4) {
        ++left[indexat(p)];
        ++right[indexat(p + 2)];
    }
}

// Counts frames first .. first + n - 1 through `reader`; how many the file had.
FrameIndex countrange(FrameReader& reader, FrameIndex first, FrameIndex n, std::int32_t* left, std::int32_t* right) {
    reader.seek(first);
    FrameIndex done = 0;
    while (done < n) {
        const unsigned char* p = nullptr;
        const std::size_t got = reader.nextblock(p, static_cast<std::size_t>(std::min(n - done, kBlockFrames)));
        if (got == 0) break;
        countframes(p, got, left, right);
        done += static_cast<FrameIndex>(got);
    }
    return done;
}

// The silent frames from `first` on (n at most) through `reader`: how many come before the
// first frame that is not digital silence, or before the file ends; `sound` says which.
FrameIndex silentrange(FrameReader& reader, FrameIndex first, FrameIndex n, bool& sound) {
    reader.seek(first);
    FrameIndex done = 0;
    sound = false;
    while (done < n) {
        const unsigned char* p = nullptr;
        const std::size_t got = reader.nextblock(p, static_cast<std::size_t>(std::min(n - done, kBlockFrames)));
        if (got == 0) break;
        const std::size_t skip = firstsound(p, got);
        done += static_cast<FrameIndex>(skip);
        if (skip < got) {
            sound = true;
            break;
        }
    }
    return done;
}

// Below this many frames per thread a stretch is worked on by the calling thread alone.
constexpr FrameIndex kSmallestPiece = 4096;

enum class Job { Count, Silence };

// One thread's share of a stretch, frames first .. first + n - 1, and what came of it: the
// frames counted (Job::Count), or the silent frames before a sound or the end of the file
// and whether a sound ended them (Job::Silence).
struct Piece {
    FrameIndex first = 0, n = 0, done = 0;
    bool sound = false;
    std::exception_ptr failure;

    void run(Job job, FrameReader& reader, std::int32_t* left, std::int32_t* right) {
        done = 0;
        sound = false;
        try {
            done = job == Job::Count ? countrange(reader, first, n, left, right) : silentrange(reader, first, n, sound);
        } catch (...) {
            failure = std::current_exception();
        }
    }
};

// The counting team: the calling thread and one helper thread per further thread, each with
// a reader (on the pass's one open file) and counters of its own. A stretch of frames is cut
// into one piece per thread, and the team returns when all pieces are done, so that a
// progress point after a stretch has exactly the frames before it counted. The silent
// lead-in is passed over the same way, a stretch at a time.
//
// The helpers start with the first stretch long enough to share, so a short file costs no
// threads, and then wait for the next stretch. Starting threads for each stretch instead was
// measured at about 100 us a stretch for the start and join against 8 us for waking a
// waiting helper: some 9 ms over the hundred stretches of a pass, 4% of a pass over a CD of
// music on two cores and 10% over a CD of one repeated frame. So the waiting team stays.
class CountingTeam {
public:
    CountingTeam(const platform::ByteSource& file, unsigned threads, LevelCounts& left, LevelCounts& right)
        : left_(left), right_(right), threads_(threads), reader_(file, kBlockFrames) {}
    ~CountingTeam() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        start_.notify_all();
        for (auto& h : helpers_)
            if (h->thread.joinable()) h->thread.join();
    }

    FrameReader& reader() { return reader_; }

    // Counts frames first .. first + n - 1 up to where the file ends; how many it counted.
    // The frames counted are always the first ones of the stretch, and the counters hold
    // exactly them: a piece after one that came up short is taken out again.
    FrameIndex count(FrameIndex first, FrameIndex n) {
        if (!share(Job::Count, first, n)) return countrange(reader_, first, n, left_.data(), right_.data());
        FrameIndex counted = mainpiece_.done;
        bool whole = mainpiece_.done == mainpiece_.n;
        for (auto& h : helpers_) {
            if (whole) {
                counted += h->piece.done;
                whole = h->piece.done == h->piece.n;
            } else {
                h->disown();
            }
        }
        rethrowfailure();
        return counted;
    }

    // The silent frames from `first` on (n at most): how many come before the first frame
    // that is not digital silence, or before the file ends; `sound` says which.
    FrameIndex silence(FrameIndex first, FrameIndex n, bool& sound) {
        if (!share(Job::Silence, first, n)) return silentrange(reader_, first, n, sound);
        rethrowfailure();
        FrameIndex silent = 0;
        // Adds a piece's silence; true when the silence ends in it (a sound, or the file's end).
        auto take = [&](const Piece& p) {
            silent += p.done;
            sound = p.sound;
            return p.sound || p.done < p.n;
        };
        if (!take(mainpiece_))
            for (auto& h : helpers_)
                if (take(h->piece)) break;
        return silent;
    }

    // Adds the helpers' counters to the result.
    void merge() {
        for (auto& h : helpers_)
            for (std::size_t i = 0; i < static_cast<std::size_t>(kLevelCount); ++i) {
                left_[i] += h->left[i];
                right_[i] += h->right[i];
            }
    }

private:
    struct Helper {
        explicit Helper(const FrameReader& first) : reader(first, kBlockFrames) {}
        void run(Job job) {
            // The counts from before the piece are kept until the piece is owned.
            if (job == Job::Count) before = {left, right};
            piece.run(job, reader, left.data(), right.data());
        }
        // The piece came after one that came up short: its counts go again.
        void disown() {
            left = before.left;
            right = before.right;
        }
        FrameReader reader;
        LevelCounts left{}, right{};
        struct {
            LevelCounts left{}, right{};
        } before;
        Piece piece;
        std::thread thread;
    };

    // Works on frames first .. first + n - 1 on every thread, a piece each, and returns when
    // all are done; false (and nothing done) when the stretch is too short to share.
    bool share(Job job, FrameIndex first, FrameIndex n) {
        if (threads_ < 2 || n < kSmallestPiece * static_cast<FrameIndex>(threads_)) return false;
        if (!started_) starthelpers();
        if (helpers_.empty()) return false;
        const FrameIndex piece = n / static_cast<FrameIndex>(helpers_.size() + 1);
        mainpiece_.first = first;
        mainpiece_.n = piece;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t t = 0; t < helpers_.size(); ++t) {
                Piece& p = helpers_[t]->piece;
                p.first = first + piece * static_cast<FrameIndex>(t + 1);
                p.n = t + 1 == helpers_.size() ? n - piece * static_cast<FrameIndex>(t + 1) : piece;
            }
            job_ = job;
            pending_ = helpers_.size();
            ++generation_;
        }
        start_.notify_all();
        mainpiece_.run(job, reader_, left_.data(), right_.data());
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        return true;
    }

    // A failure of any piece of the last stretch fails the pass.
    void rethrowfailure() {
        std::exception_ptr failure = mainpiece_.failure;
        mainpiece_.failure = nullptr;
        for (auto& h : helpers_) {
            if (!failure) failure = h->piece.failure;
            h->piece.failure = nullptr;
        }
        if (failure) std::rethrow_exception(failure);
    }

    // Opens every helper's reader first: when one cannot be opened no thread has started. A
    // thread the system will not start leaves the team smaller.
    void starthelpers() {
        started_ = true;
        std::vector<std::unique_ptr<Helper>> helpers;
        for (unsigned t = 1; t < threads_; ++t) helpers.push_back(std::make_unique<Helper>(reader_));
        helpers_ = std::move(helpers);
        for (std::size_t t = 0; t < helpers_.size(); ++t) {
            Helper* h = helpers_[t].get();
            try {
                h->thread = std::thread([this, h] { work(*h); });
            } catch (const std::system_error&) {
                helpers_.resize(t);
                break;
            }
        }
    }

    void work(Helper& h) {
        std::uint64_t seen = 0;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                start_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
                job = job_;
            }
            h.run(job);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                --pending_;
            }
            done_.notify_one();
        }
    }

    LevelCounts& left_;
    LevelCounts& right_;
    unsigned threads_;
    FrameReader reader_;
    Piece mainpiece_;
    bool started_ = false;
    std::vector<std::unique_ptr<Helper>> helpers_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    Job job_ = Job::Count;
    std::uint64_t generation_ = 0;
    std::size_t pending_ = 0;
    bool quit_ = false;
};

}  // namespace

ClipLevels getcliplevel(const LevelCounts& left, const LevelCounts& right) {
    ClipLevels result;
    for (int i = kUpperScanStart; i <= kLevelCount - 1; ++i) {
        const std::int64_t inner = combined(left, right, i - 1) + combined(left, right, i - 2) +
                                   combined(left, right, i - 3) + combined(left, right, i - 4);
        if (standsout(combined(left, right, i), inner)) {
            result.maxclip = levelofindex(i);
            result.maxclipfound = true;
        }
    }
    for (int i = kLowerScanStart; i >= 0; --i) {
        const std::int64_t inner = combined(left, right, i + 1) + combined(left, right, i + 2) +
                                   combined(left, right, i + 3) + combined(left, right, i + 4);
        if (standsout(combined(left, right, i), inner)) {
            result.minclip = levelofindex(i);
            result.minclipfound = true;
        }
    }
    return result;
}

ExtremeLevels getminmaxlevel(const LevelCounts& left, const LevelCounts& right) {
    ExtremeLevels result;
    int low = 0;
    while (low < kLevelCount && left[static_cast<std::size_t>(low)] == 0 && right[static_cast<std::size_t>(low)] == 0)
        ++low;
    if (low == kLevelCount) return result;
    int high = kLevelCount - 1;
    while (left[static_cast<std::size_t>(high)] == 0 && right[static_cast<std::size_t>(high)] == 0) --high;
    result.any = true;
    result.minlevel = levelofindex(low);
    result.maxlevel = levelofindex(high);
    return result;
}

unsigned passthreads(unsigned threads) {
    if (threads > 0) return threads;
    return std::max(1u, std::thread::hardware_concurrency());
}

PassResult accumulatelevels(const platform::ByteSource& file, FrameCount samplecount, LevelCounts& left,
                            LevelCounts& right, PassObserver* observer, unsigned threads) {
    std::memset(left.data(), 0, sizeof left);
    std::memset(right.data(), 0, sizeof right);
    PassResult result;

    const unsigned teamthreads = passthreads(threads);
    CountingTeam team(file, teamthreads, left, right);
    FrameReader& reader = team.reader();
    reader.readheader();  // a file shorter than its header is an error, not an empty pass

    // Frames with an index below `limit` may be counted; the lead-in skip stops there too,
    // so a header that promises few frames never makes the pass read a long file to its end.
    const FrameIndex limit = std::min<FrameIndex>(std::max<FrameIndex>(samplecount, 0), reader.fileframes());
    const FrameIndex step = std::max<FrameIndex>(samplecount / 100, 0);

    // The lead-in: the first block on this thread alone (most files have sound in it), then
    // stretches of kLeadInStretch frames shared by the team.
    FrameIndex first = 0;
    FrameIndex stretch = kBlockFrames;
    while (first < limit) {
        const FrameIndex n = std::min(limit - first, stretch);
        bool sound = false;
        const FrameIndex silent = team.silence(first, n, sound);
        first += silent;
        if (sound) break;
        if (silent < n) {
            result.fileendedearly = true;
            break;
        }
        stretch = kLeadInStretch * static_cast<FrameIndex>(teamthreads);
    }
    result.firstcounted = first;

    // Progress points fall before the frames step - 1, 2 step - 1, ... counted from the first
    // non-silent frame; the stretches between them are counted whole.
    const FrameIndex total = result.fileendedearly ? 0 : limit - first;
    FrameIndex from = 0;
    FrameIndex next = step > 0 ? step - 1 : total;
    while (from < total) {
        const FrameIndex upto = std::min(next, total);
        const FrameIndex counted = team.count(first + from, upto - from);
        result.framescounted += counted;
        if (counted < upto - from) {
            result.fileendedearly = true;
            break;
        }
        from = upto;
        if (from >= total) break;
        ++result.progresspoints;
        if (observer != nullptr && observer->progresspoint()) {
            result.stopped = true;
            break;
        }
        next += step;
    }
    team.merge();
    return result;
}

namespace {

// A pass, then both detections on what it counted; when the pass throws, both histograms
// are left zero.
template <typename Pass>
LevelAnalysis analysed(LevelCounts& left, LevelCounts& right, Pass&& pass) {
    LevelAnalysis result;
    try {
        result.pass = pass();
    } catch (...) {
        left.fill(0);
        right.fill(0);
        throw;
    }
    result.clip = getcliplevel(left, right);
    result.extremes = getminmaxlevel(left, right);
    return result;
}

}  // namespace

LevelAnalysis analyselevels(const platform::ByteSource& file, FrameCount samplecount, LevelCounts& left,
                            LevelCounts& right, PassObserver* observer, unsigned threads) {
    return analysed(left, right, [&] { return accumulatelevels(file, samplecount, left, right, observer, threads); });
}

LevelTally::LevelTally(LevelCounts& left, LevelCounts& right) : left_(left), right_(right) {
    left_.fill(0);
    right_.fill(0);
}

void LevelTally::frames(FrameIndex first, const unsigned char* bytes, std::size_t n) {
    if (broken_ || n == 0) return;
    if (!started_) {
        started_ = true;
        lo_ = hi_ = first;
    }
    if (first > hi_ || first < 0) {
        broken_ = true;
        return;
    }
    const FrameIndex end = first + static_cast<FrameIndex>(n);
    if (end <= hi_) return;
    const std::size_t skip = static_cast<std::size_t>(hi_ - first);
    const unsigned char* p = bytes + kFrameBytes * skip;
    const std::size_t m = n - skip;
    if (!sound_) {
        const std::size_t silent = firstsound(p, m);
        leadzeros_ += static_cast<FrameIndex>(silent);
        sound_ = silent < m;
    }
    countframes(p, m, left_.data(), right_.data());
    hi_ = end;
}

LevelAnalysis LevelTally::finish(const platform::ByteSource& file, FrameCount samplecount) {
    return analysed(left_, right_, [&] { return complete(file, samplecount); });
}

// The lead-in rule of the pass over three parts: the frames before the tally (lo_), the
// tally, and the frames after it, up to the same limit.
PassResult LevelTally::complete(const platform::ByteSource& file, FrameCount samplecount) {
    FrameReader reader(file, static_cast<std::size_t>(kBlockFrames));
    reader.readheader();
    const FrameIndex limit = std::min<FrameIndex>(std::max<FrameIndex>(samplecount, 0), reader.fileframes());
    // When the tally cannot be completed: the pass over the whole file.
    auto wholepass = [&] { return accumulatelevels(file, samplecount, left_, right_, nullptr, 1); };
    if (broken_ || !started_ || hi_ > limit) return wholepass();

    PassResult result;
    // Frames 0 to lo_ - 1: the lead-in, and counted from the first sound among them.
    bool sound = false;
    FrameIndex firstsoundframe = silentrange(reader, 0, lo_, sound);
    if (!sound && firstsoundframe < lo_) return wholepass();
    if (sound) {
        const FrameIndex n = lo_ - firstsoundframe;
        if (countrange(reader, firstsoundframe, n, left_.data(), right_.data()) < n) return wholepass();
    } else {
        // The lead-in goes on into the tally, where its frames were counted as level 0.
        const FrameIndex silent = sound_ ? leadzeros_ : hi_ - lo_;
        left_[static_cast<std::size_t>(levelindex(0))] -= static_cast<std::int32_t>(silent);
        right_[static_cast<std::size_t>(levelindex(0))] -= static_cast<std::int32_t>(silent);
        firstsoundframe = lo_ + silent;
        if (!sound_) {
            firstsoundframe = hi_ + silentrange(reader, hi_, limit - hi_, sound);
            if (!sound && firstsoundframe < limit) {
                result.firstcounted = firstsoundframe;
                result.fileendedearly = true;
                return result;
            }
        }
    }
    result.firstcounted = firstsoundframe;
    // Frames hi_ (or the first sound after it) to limit - 1.
    const FrameIndex from = std::max(firstsoundframe, hi_);
    const FrameIndex counted = from < limit ? countrange(reader, from, limit - from, left_.data(), right_.data()) : 0;
    result.framescounted = from + counted - firstsoundframe;
    result.fileendedearly = from + counted < limit;
    // The progress points the pass passes (every samplecount div 100 frames counted).
    const FrameIndex step = std::max<FrameIndex>(samplecount / 100, 0);
    if (step > 0)
        result.progresspoints =
            static_cast<int>(std::min(result.framescounted + 1, limit - firstsoundframe) / step);
    return result;
}

}  // namespace ondulo
