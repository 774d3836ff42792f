/*
 * Derives a dynamic range figure in dB from 16-bit stereo cut into blocks of kDrBlockFrames
 * frames, keeping just a sum of squares and a peak per block and channel. Blocks are gathered in
 * one of two ways: DynamicRange takes a track's frames in order, while DrBlocks places frames by
 * their position, so that parts scanned on several threads can be merged. Both hand their whole
 * blocks to drofblocks, which has channeldr set the second highest peak against the RMS of the
 * loudest fifth and averages the channels. An unfinished last block counts in neither. albumdr
 * then averages the tracks' rounded figures.
 */
#include "core/measures/dynamicrange.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/intake/framereader.h"
#include "core/intake/rawframes.h"
#include "core/scans/levelhistogram.h"
#include "core/scans/wideloops.h"

namespace ondulo::measures {

namespace {

// Peaks are magnitudes up to 32768, one more than 16 bits signed can hold.
struct PieceSums {
    std::uint64_t left = 0, right = 0;
    std::int32_t leftpeak = 0, rightpeak = 0;
};

// The sums of squares and the peaks of n frames. A frame's 32 bits are taken at once and each
// sample held as a 32-bit value, squares added into 64 bits, with no branch: the compiler
// then makes vector code of the loop (about 5 times faster than sample by sample).
ONDULO_WIDE_LOOP PieceSums piecesumslittleendian(const unsigned char* bytes, std::size_t n) {
    std::uint64_t sl = 0, sr = 0;
    std::int32_t pl = 0, pr = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        // Copied rather than cast, because the bytes need not be aligned for a 32-bit read.
        std::memcpy(&bits, bytes + 4 * i, 4);
        // The left sample comes first in the file, so it is the low half only on a little-endian
        // machine.
        const auto l = static_cast<std::int32_t>(static_cast<std::int16_t>(bits & 0xFFFFu));
        const auto r = static_cast<std::int32_t>(static_cast<std::int16_t>(bits >> 16));
        // At most 32768 x 32768 = 2^30, which fits 32 bits before widening.
        sl += static_cast<std::uint64_t>(static_cast<std::uint32_t>(l * l));
        sr += static_cast<std::uint64_t>(static_cast<std::uint32_t>(r * r));
        const std::int32_t al = l < 0 ? -l : l, ar = r < 0 ? -r : r;
        pl = pl > al ? pl : al;
        pr = pr > ar ? pr : ar;
    }
    return {sl, sr, pl, pr};
}

// The second loop gives the same sums and peaks where the byte order rules out the fast one.
PieceSums piecesums(const unsigned char* bytes, std::size_t n) {
    if (islittleendian()) return piecesumslittleendian(bytes, n);
    PieceSums s;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t l = sampleat(bytes, 2 * i), r = sampleat(bytes, 2 * i + 1);
        s.left += static_cast<std::uint32_t>(l * l);
        s.right += static_cast<std::uint32_t>(r * r);
        s.leftpeak = std::max(s.leftpeak, std::abs(l));
        s.rightpeak = std::max(s.rightpeak, std::abs(r));
    }
    return s;
}

}  // namespace

const char* drmissingtext(DrMissing why) {
    switch (why) {
    case DrMissing::None: return "";
    case DrMissing::TooShort: return "shorter than two 3-second blocks";
    case DrMissing::Silent: return "silent";
    case DrMissing::SoundInOneBlock: return "sound in one 3-second block only";
    case DrMissing::NoTracks: return "no track has a figure";
    }
    return "";
}

// Halves round away from zero: 11.5 gives 12.
double roundeddr(double dr) { return static_cast<double>(std::lround(dr)); }

// Rounds as roundeddr does, so the text agrees with what albumdr adds up.
std::string drtext(const std::optional<double>& dr) {
    if (!dr) return "DR-";
    return "DR" + std::to_string(static_cast<long long>(std::lround(*dr)));
}

DynamicRange::DynamicRange(TrackSpan span) : span_(span) {}

// Blocks fill in order of arrival, so the track's frames must come in sequence and once each. With
// an empty block, 200000 frames close one block of 132300 and leave 67700 in current_ for the next
// call.
void DynamicRange::frames(FrameIndex first, const unsigned char* bytes, std::size_t n) {
    const TrackPiece piece = trackpiece(span_, first, bytes, n);
    std::size_t done = 0;
    while (done < piece.n) {
        const auto take = static_cast<std::size_t>(
            std::min<FrameIndex>(kDrBlockFrames - inblock_, static_cast<FrameIndex>(piece.n - done)));
        const unsigned char* p = piece.bytes + kFrameBytes * done;
        // A block's sum of squares stays below 2^48 (132300 x 2^30): 64-bit sums are exact.
        const PieceSums s = piecesums(p, take);
        current_.sumsquares[0] += s.left;
        current_.sumsquares[1] += s.right;
        current_.peak = {std::max(current_.peak[0], s.leftpeak), std::max(current_.peak[1], s.rightpeak)};
        inblock_ += static_cast<FrameIndex>(take);
        done += take;
        if (inblock_ == kDrBlockFrames) {
            blocks_.push_back(current_);
            current_ = DrBlock{};
            inblock_ = 0;
        }
    }
    // Also counts frames of the block still open, which result() leaves out.
    seen_ += static_cast<FrameIndex>(piece.n);
}

namespace {

ChannelDr channeldr(const std::vector<std::uint64_t>& sumsquares, std::vector<std::int32_t> peaks) {
    ChannelDr c;
    if (peaks.size() < 2) {
        c.missing = DrMissing::TooShort;
        return c;
    }
    // Peaks and sums are ranked separately, so the second peak need not come from one of the
    // loudest blocks.
    std::sort(peaks.begin(), peaks.end(), std::greater<>());
    std::vector<std::uint64_t> loud = sumsquares;
    // Every block has the same length, so the order of the sums is the order of the RMS values.
    std::sort(loud.begin(), loud.end(), std::greater<>());
    // A fifth rounded down, but at least one: 4 blocks give 1, 14 give 2.
    c.topblocks = std::max<std::size_t>(1, loud.size() / 5);
    // An equal peak in two blocks counts twice: 30000, 30000, 12000 gives 30000. With a toprms of
    // 7500, the figure is 20 log10(4), about 12.04.
    c.secondpeak = peaks[1];
    // RMS^2 = 2 x sum / N, and the quadratic mean of the RMS values is the root of their mean
    // square: sqrt(2 x (sum of the top sums) / (N x top)).
    long double top = 0;
    for (std::size_t i = 0; i < c.topblocks; ++i) top += static_cast<long double>(loud[i]);
    c.toprms = static_cast<double>(
        std::sqrt(2.0L * top / (static_cast<long double>(kDrBlockFrames) * static_cast<long double>(c.topblocks))));
    if (peaks[0] == 0) {
        c.missing = DrMissing::Silent;
    } else if (c.secondpeak == 0) {
        // Kept apart because log10(0) would make the figure minus infinity.
        c.missing = DrMissing::SoundInOneBlock;
    } else {
        // The loudest block has sound, so toprms > 0: the figure is finite.
        c.dr = 20.0 * std::log10(static_cast<double>(c.secondpeak) / c.toprms);
    }
    return c;
}

}  // namespace

DrResult drofblocks(const std::vector<DrBlock>& blocks, FrameIndex framesseen) {
    DrResult r;
    r.blocks = blocks.size();
    r.framesseen = framesseen;
    double sum = 0;
    int counted = 0;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        std::vector<std::uint64_t> sums;
        std::vector<std::int32_t> peaks;
        for (const DrBlock& b : blocks) {
            sums.push_back(b.sumsquares[ch]);
            peaks.push_back(b.peak[ch]);
        }
        r.channels[ch] = channeldr(sums, std::move(peaks));
        // A channel without a figure is left out of the mean, not counted as 0: if only the left
        // has 12, the result is 12.
        if (r.channels[ch].dr) {
            sum += *r.channels[ch].dr;
            ++counted;
        }
    }
    if (counted > 0)
        r.dr = sum / counted;
    else
        r.missing = r.channels[0].missing;
    return r;
}

DrResult DynamicRange::result() const { return drofblocks(blocks_, seen_); }

// The block follows from the frame's position, so pieces may arrive in any order, but each frame
// only once, since sums add up. 1000 frames from frame 132000 put 300 in block 0 and 700 in block
// 1.
std::size_t DrBlocks::frames(const FrameBlock& block) {
    if (block.first < 0) return block.count;
    std::size_t done = 0;
    while (done < block.count) {
        const FrameIndex frame = block.first + static_cast<FrameIndex>(done);
        const auto index = static_cast<std::size_t>(frame / kDrBlockFrames);
        const auto take = static_cast<std::size_t>(std::min<FrameIndex>(
            kDrBlockFrames - frame % kDrBlockFrames, static_cast<FrameIndex>(block.count - done)));
        // Blocks skipped over are created as zeros and filled if their frames come later.
        if (blocks_.size() <= index) blocks_.resize(index + 1);
        const PieceSums s = piecesums(block.bytes + kFrameBytes * done, take);
        DrBlock& b = blocks_[index];
        b.sumsquares[0] += s.left;
        b.sumsquares[1] += s.right;
        b.peak = {std::max(b.peak[0], s.leftpeak), std::max(b.peak[1], s.rightpeak)};
        done += take;
    }
    return block.count;
}

// Sums and maxima combine in any order, and a block split between two parts becomes complete here.
// The part must be a DrBlocks, as the cast is unchecked.
void DrBlocks::merge(const SplitProcessor& part) {
    const auto& other = static_cast<const DrBlocks&>(part);
    if (blocks_.size() < other.blocks_.size()) blocks_.resize(other.blocks_.size());
    for (std::size_t i = 0; i < other.blocks_.size(); ++i) {
        DrBlock& b = blocks_[i];
        const DrBlock& o = other.blocks_[i];
        b.sumsquares[0] += o.sumsquares[0];
        b.sumsquares[1] += o.sumsquares[1];
        b.peak = {std::max(b.peak[0], o.peak[0]), std::max(b.peak[1], o.peak[1])};
    }
}

DrResult DrBlocks::result(FrameIndex end) const {
    // Only blocks that end by `end` count: 300000 frames give 2. A whole block that received no
    // frames stays zero and counts as silence.
    std::vector<DrBlock> whole(static_cast<std::size_t>(std::max<FrameIndex>(end, 0) / kDrBlockFrames));
    std::copy_n(blocks_.begin(), std::min(whole.size(), blocks_.size()), whole.begin());
    return drofblocks(whole, std::max<FrameIndex>(end, 0));
}

DrResult filedr(const fileio::ByteSource& file, FrameCount samplecount, unsigned threads) {
    FrameReader reader(file);
    reader.readheader();
    // Held to the frames the file has, and a negative count becomes 0.
    const FrameIndex end = std::min<FrameIndex>(std::max<FrameIndex>(samplecount, 0), reader.fileframes());
    ScanTeam team(reader, passthreads(threads));
    DrBlocks blocks;
    const ScanResult r = team.run({0, end}, blocks);
    // Uses the frame the scan reports rather than `end`, so blocks beyond it do not count.
    return blocks.result(r.frame);
}

AlbumDr albumdr(const std::vector<DrResult>& tracks) {
    AlbumDr a;
    double sum = 0;
    for (const DrResult& t : tracks) {
        if (!t.dr) continue;
        // Rounded before averaging: 11.5 and 8.5 give (12 + 9) / 2 = 10.5, not 10. The mean itself
        // stays unrounded.
        sum += roundeddr(*t.dr);
        ++a.trackscounted;
    }
    if (a.trackscounted > 0)
        a.dr = sum / static_cast<double>(a.trackscounted);
    else
        a.missing = DrMissing::NoTracks;
    return a;
}

}  // namespace ondulo::measures
