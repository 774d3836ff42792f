#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/intake/countingstream.h"
#include "core/reports/pairing.h"
#include "core/reports/trackcheck.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using namespace ondulo;

namespace {

std::vector<ListedPath> listed(const std::vector<std::string>& shown) {
    std::vector<ListedPath> out;
    for (const auto& s : shown) out.push_back({"/rip/" + s, s, ""});
    return out;
}

TEST(Pairing, shouldPairByNameThenByTrackNumberThenInOrderOnlyWhenTheCountsAgree) {
    struct Case {
        const char* what;
        std::vector<std::string> a, b;
        std::vector<std::string> partners;  // "" for none
        std::vector<std::string> unpaired;
        std::vector<PairRule> rules;
    };
    const std::vector<Case> cases{
        {"a WAV pairs with the FLAC of its name", {"01 x.wav", "02 y.wav"}, {"01 x.flac", "02 y.flac"},
         {"/rip/01 x.flac", "/rip/02 y.flac"}, {}, {PairRule::Name}},
        {"then by the leading track number", {"05 Title.wav", "06 Song.wav"}, {"05 - Other title.flac", "06 Song.wav"},
         {"/rip/05 - Other title.flac", "/rip/06 Song.wav"}, {}, {PairRule::Name, PairRule::TrackNumber}},
        {"a track missing on either side", {"01 x.wav", "02 y.wav"}, {"01 x.wav", "03 z.wav"}, {"/rip/01 x.wav", ""},
         {"/rip/03 z.wav"}, {PairRule::Name}},
        {"in order when the counts agree", {"a.wav", "b.wav"}, {"x.wav", "y.wav"}, {"/rip/x.wav", "/rip/y.wav"}, {},
         {PairRule::Order}},
        {"never in order when they differ", {"a.wav", "b.wav"}, {"x.wav"}, {"", ""}, {"/rip/x.wav"}, {}},
        {"a number two tracks share pairs neither", {"cd1/01 a.wav", "cd2/01 b.wav"}, {"01 c.wav"}, {"", ""},
         {"/rip/01 c.wav"}, {}},
        {"sub-folders keep names apart", {"cd1/05 s.flac", "cd2/05 s.flac"}, {"cd1/05 s.wav", "cd2/05 s.wav"},
         {"/rip/cd1/05 s.wav", "/rip/cd2/05 s.wav"}, {}, {PairRule::Name}},
    };
    for (const Case& c : cases) {
        const Pairing p = pairtracks(listed(c.a), listed(c.b));
        ASSERT_EQ(p.partners.size(), c.a.size()) << c.what;
        for (std::size_t i = 0; i < c.a.size(); ++i) EXPECT_EQ(p.partners[i].value_or(""), c.partners[i]) << c.what;
        EXPECT_EQ(p.unpaired, c.unpaired) << c.what;
        EXPECT_EQ(p.pairedby, c.rules) << c.what;
    }
    EXPECT_EQ(leadingtracknumber("05 - x"), 5);
    EXPECT_EQ(leadingtracknumber("5x"), 5);
    EXPECT_FALSE(leadingtracknumber("Track 05").has_value());
}

// Reads through the file and, once `at` bytes have been read, has another thread cut the file
// to `size` bytes and waits for it: the file shrinks while the check reads it, at a point the
// test chooses.
class CutWhileRead {
public:
    CutWhileRead(std::string path, std::uintmax_t at, std::uintmax_t size)
        : path_(std::move(path)), at_(at), size_(size), cutter_([this] {
              std::unique_lock<std::mutex> guard(lock_);
              changed_.wait(guard, [this] { return asked_; });
              std::filesystem::resize_file(path_, size_);
              cut_ = true;
              changed_.notify_all();
          }) {}
    ~CutWhileRead() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            asked_ = true;
        }
        changed_.notify_all();
        cutter_.join();
    }
    fileio::ByteSource source(const std::string& path) {
        const fileio::ByteSource file(path);
        return fileio::ByteSource::ofstreams([this, file] { return std::make_unique<Stream>(*this, file.open()); }, path);
    }
    bool cut() const { return cut_; }

private:
    class Stream final : public fileio::ForwardingStream {
    public:
        Stream(CutWhileRead& owner, std::unique_ptr<fileio::ReadStream> inner)
            : ForwardingStream(std::move(inner)), owner_(owner) {}

    private:
        void before(std::size_t count) override {
            if (owner_.read_.fetch_add(count) + count >= owner_.at_) owner_.cutnow();
        }
        CutWhileRead& owner_;
    };

    void cutnow() {
        std::unique_lock<std::mutex> guard(lock_);
        asked_ = true;
        changed_.notify_all();
        changed_.wait(guard, [this] { return cut_; });
    }

    std::string path_;
    std::uintmax_t at_, size_;
    std::atomic<std::uintmax_t> read_{0};
    std::mutex lock_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool cut_ = false;
    std::thread cutter_;
};

TEST(TrackCheck, shouldCallATrackShortenedWhileItIsReadShortWithTheFramesItStillHolds) {
    TempDir dir;
    wavgen::MusicOptions o;
    o.frames = 600000;
    wavgen::writecdwav(dir.file("a.wav"), wavgen::music(o));
    CutWhileRead cutter(dir.file("a.wav"), 1000000, static_cast<std::uintmax_t>(byteoffsetofframe(300000)));
    TrackCheckOptions options;
    options.source = [&](const std::string& path) { return cutter.source(path); };
    const TrackCheck t = checktrack(dir.file("a.wav"), std::nullopt, options);
    EXPECT_TRUE(cutter.cut());
    EXPECT_EQ(t.verdict, Verdict::Short);
    EXPECT_TRUE(t.fileendedearly);
    EXPECT_EQ(t.frames, 300000);
    EXPECT_EQ(t.framesdeclared, 600000);

    // Read whole, the same file is ok.
    wavgen::writecdwav(dir.file("b.wav"), wavgen::music(o));
    const TrackCheck whole = checktrack(dir.file("b.wav"), std::nullopt, TrackCheckOptions{});
    EXPECT_EQ(whole.verdict, Verdict::Ok);
    EXPECT_EQ(whole.frames, 600000);
    EXPECT_FALSE(whole.fileendedearly);
}

}  // namespace

namespace {

// A source over bytes in memory that counts how often each byte is read through it.
class CountedBytes {
public:
    explicit CountedBytes(std::vector<unsigned char> bytes, std::string name)
        : bytes_(std::move(bytes)), reads_(bytes_.size(), 0), name_(std::move(name)) {}
    fileio::ByteSource source() {
        const auto inner = fileio::ByteSource::inmemory(bytes_.data(), bytes_.size(), name_);
        return fileio::ByteSource::ofstreams([this, inner] { return std::make_unique<Stream>(*this, inner.open()); }, name_);
    }
    const std::vector<int>& reads() const { return reads_; }
    std::size_t size() const { return bytes_.size(); }
    void forget() { std::fill(reads_.begin(), reads_.end(), 0); }
    std::uintmax_t total() const {
        std::uintmax_t n = 0;
        for (int r : reads_) n += static_cast<std::uintmax_t>(r);
        return n;
    }

private:
    class Stream final : public fileio::ForwardingStream {
    public:
        Stream(CountedBytes& owner, std::unique_ptr<fileio::ReadStream> inner)
            : ForwardingStream(std::move(inner)), owner_(owner) {}

    private:
        void after(std::size_t delivered) override {
            const auto from = static_cast<std::size_t>(position()) - delivered;
            for (std::size_t i = 0; i < delivered; ++i) ++owner_.reads_[from + i];
        }
        CountedBytes& owner_;
    };

    std::vector<unsigned char> bytes_;
    std::vector<int> reads_;
    std::string name_;
};

// Keeps every frame it is handed, in the order handed, and how often it began and ended.
class Recording final : public FrameProcessor {
public:
    void begin() override { ++begins; }
    std::size_t frames(const FrameBlock& block) override {
        if (nextfirst != block.first) outoforder = true;
        nextfirst = block.first + static_cast<FrameIndex>(block.count);
        for (std::size_t i = 0; i < block.count; ++i) got.push_back(frameat(block.bytes + kFrameBytes * i));
        return block.count;
    }
    void end(const ScanResult& r) override {
        ++ends;
        last = r;
    }
    int begins = 0, ends = 0;
    bool outoforder = false;
    FrameIndex nextfirst = 0;
    std::vector<TStereoFrame> got;
    ScanResult last;
};

// Every processor of the check rides on the one read of the first track: with a pair that
// read is the comparison's own (each sample byte of the first file is read as often as the
// comparison alone reads it: once, and again only where its offset search or alignment
// looks), without one a read of its own. The first 4,096 bytes, which every reader takes in
// with the header, are left out of the count.
TEST(TrackCheck, shouldHandEveryRiderEachFrameOfTheFirstTrackOnceInOrderOnTheOneRead) {
    wavgen::MusicOptions o;
    o.frames = 200000;
    const std::vector<TStereoFrame> m = wavgen::music(o);
    const std::vector<TStereoFrame> zeros(1500, TStereoFrame{0, 0});
    std::vector<TStereoFrame> later(zeros);  // the same music 1,500 frames later
    later.insert(later.end(), m.begin(), m.end() - 1500);
    std::vector<TStereoFrame> sooner(m.begin() + 1500, m.end());  // 1,500 frames sooner
    sooner.insert(sooner.end(), zeros.begin(), zeros.end());
    std::vector<TStereoFrame> padded(30000, TStereoFrame{0, 0});  // 30,000 frames more before it
    padded.insert(padded.end(), m.begin(), m.end());

    struct Case {
        const char* what;
        std::vector<TStereoFrame> first;
        std::optional<std::vector<TStereoFrame>> second;
        bool align;
        FrameOffset offset1;  // where the compared part starts in the first file
    };
    const std::vector<Case> cases{
        {"no pair", m, std::nullopt, false, 0},
        {"the second rip later", m, later, false, 0},
        {"the second rip sooner", m, sooner, false, 1500},
        {"the first rip longer, aligned", padded, m, true, 30000},
        {"the second rip longer, aligned", m, padded, true, 0},
    };
    constexpr std::size_t kHeaderBlock = 4096;
    for (const Case& c : cases) {
        CountedBytes one(wavgen::cdwavbytes(c.first), "one.wav");
        CountedBytes two(wavgen::cdwavbytes(c.second.value_or(c.first)), "two.wav");
        // How often the comparison alone reads each byte of the first file.
        std::vector<int> expected(one.size(), 1);
        if (c.second) {
            PairRequest request;
            request.all = true;
            request.align = c.align;
            request.maxoffset = kDefaultMaxReadOffset;
            const PairComparison alone = comparefiles(one.source(), two.source(), request);
            ASSERT_EQ(alone.range.offset1, c.offset1) << c.what;
            expected = one.reads();
            one.forget();
        }

        Recording a, b;
        TrackCheckOptions options;
        options.riders = {&a, &b};
        auto first = std::make_shared<Track>(one.source());
        TrackCheck t;
        if (c.second) {
            Pair pair(first, std::make_shared<Track>(two.source()));
            pair.plan.align = c.align;
            t = checktrack(*first, &pair, options);
            ASSERT_TRUE(t.comparison) << c.what;
            EXPECT_EQ(t.comparison->range.offset1, c.offset1) << c.what;
        } else {
            t = checktrack(*first, nullptr, options);
        }
        ASSERT_NE(t.verdict, Verdict::Error) << c.what << ": " << t.error;
        for (const Recording* r : {&a, &b}) {
            EXPECT_EQ(r->begins, 1) << c.what;
            EXPECT_EQ(r->ends, 1) << c.what;
            EXPECT_EQ(r->last.frame, static_cast<FrameIndex>(c.first.size())) << c.what;
            EXPECT_FALSE(r->outoforder) << c.what;
            ASSERT_EQ(r->got.size(), c.first.size()) << c.what;
            for (std::size_t k = 0; k < c.first.size(); ++k) {
                ASSERT_EQ(r->got[k].left, c.first[k].left) << c.what << " frame " << k;
                ASSERT_EQ(r->got[k].right, c.first[k].right) << c.what << " frame " << k;
            }
        }
        for (std::size_t i = kHeaderBlock; i < one.size(); ++i)
            ASSERT_EQ(one.reads()[i], expected[i]) << c.what << " byte " << i;
    }
}

}  // namespace
