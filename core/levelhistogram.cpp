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
        unsigned char any = 0;
        for (std::size_t b = 0; b < kGroupFrames * kFrameBytes; ++b) any |= p[kFrameBytes * i + b];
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

// Below this many frames per thread a stretch is counted on the calling thread alone.
constexpr FrameIndex kSmallestPiece = 4096;

// The counting team: the calling thread and one helper thread per further thread, each with
// a reader (on the pass's one open file) and counters of its own. A stretch of frames is cut
// into one piece per thread, and count() returns when all pieces are counted, so that a
// progress point after it has exactly the frames before it counted.
//
// The helpers start with the first stretch long enough to share, so a short file costs no
// threads, and then wait for the next stretch. Starting threads for each stretch instead was
// measured at about 100 us a stretch for the start and join against 8 us for waking a
// waiting helper: some 9 ms over the hundred stretches of a pass, 4% of a pass over a CD of
// music on two cores and 10% over a CD of one repeated frame. So the waiting team stays.
class CountingTeam {
public:
    CountingTeam(const platform::ByteSource& file, unsigned threads, LevelCounts& left, LevelCounts& right)
        : left_(left), right_(right), file_(file), threads_(threads), reader_(file, kBlockFrames) {}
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
        if (threads_ < 2 || n < kSmallestPiece * static_cast<FrameIndex>(threads_))
            return countrange(reader_, first, n, left_.data(), right_.data());
        if (!started_) starthelpers();
        if (helpers_.empty()) return countrange(reader_, first, n, left_.data(), right_.data());
        const FrameIndex piece = n / static_cast<FrameIndex>(helpers_.size() + 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t t = 0; t < helpers_.size(); ++t) {
                Helper& h = *helpers_[t];
                h.first = first + piece * static_cast<FrameIndex>(t + 1);
                h.n = t + 1 == helpers_.size() ? n - piece * static_cast<FrameIndex>(t + 1) : piece;
            }
            pending_ = helpers_.size();
            ++generation_;
        }
        start_.notify_all();
        std::exception_ptr failure;
        FrameIndex counted = 0;
        try {
            counted = countrange(reader_, first, piece, left_.data(), right_.data());
        } catch (...) {
            failure = std::current_exception();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        bool whole = counted == piece;
        for (auto& h : helpers_) {
            if (h->failure && !failure) failure = h->failure;
            h->failure = nullptr;
            if (whole) {
                counted += h->counted;
                whole = h->counted == h->n;
            } else {
                h->disown();
            }
        }
        if (failure) std::rethrow_exception(failure);
        return counted;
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
        explicit Helper(const platform::ByteSource& file) : reader(file, kBlockFrames) {}
        // Counts its piece, keeping the counts from before it until the piece is owned.
        void countpiece() {
            counted = 0;
            before.left = left;
            before.right = right;
            try {
                counted = countrange(reader, first, n, left.data(), right.data());
            } catch (...) {
                failure = std::current_exception();
            }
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
        FrameIndex first = 0, n = 0, counted = 0;
        std::exception_ptr failure;
        std::thread thread;
    };

    // Opens every helper's reader first: when one cannot be opened no thread has started. A
    // thread the system will not start leaves the team smaller.
    void starthelpers() {
        started_ = true;
        std::vector<std::unique_ptr<Helper>> helpers;
        for (unsigned t = 1; t < threads_; ++t) helpers.push_back(std::make_unique<Helper>(file_));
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
            {
                std::unique_lock<std::mutex> lock(mutex_);
                start_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
            }
            h.countpiece();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                --pending_;
            }
            done_.notify_one();
        }
    }

    LevelCounts& left_;
    LevelCounts& right_;
    platform::ByteSource file_;
    unsigned threads_;
    FrameReader reader_;
    bool started_ = false;
    std::vector<std::unique_ptr<Helper>> helpers_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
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

    CountingTeam team(file, passthreads(threads), left, right);
    FrameReader& reader = team.reader();
    reader.readheader();  // a file shorter than its header is an error, not an empty pass

    // Frames with an index below `limit` may be counted; the lead-in skip stops there too,
    // so a header that promises few frames never makes the pass read a long file to its end.
    const FrameIndex limit = std::min<FrameIndex>(std::max<FrameIndex>(samplecount, 0), reader.fileframes());
    const FrameIndex step = std::max<FrameIndex>(samplecount / 100, 0);

    FrameIndex first = 0;
    reader.seek(0);
    while (first < limit) {
        const unsigned char* p = nullptr;
        const std::size_t frames = reader.nextblock(p, static_cast<std::size_t>(std::min(limit - first, kBlockFrames)));
        if (frames == 0) {
            result.fileendedearly = true;
            break;
        }
        const std::size_t skip = firstsound(p, frames);
        first += static_cast<FrameIndex>(skip);
        if (skip < frames) break;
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

LevelAnalysis analyselevels(const platform::ByteSource& file, FrameCount samplecount, LevelCounts& left,
                            LevelCounts& right, PassObserver* observer, unsigned threads) {
    LevelAnalysis result;
    try {
        result.pass = accumulatelevels(file, samplecount, left, right, observer, threads);
    } catch (...) {
        left.fill(0);
        right.fill(0);
        throw;
    }
    result.clip = getcliplevel(left, right);
    result.extremes = getminmaxlevel(left, right);
    return result;
}

}  // namespace ondulo
