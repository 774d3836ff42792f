#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/intake/framerange.h"
#include "core/intake/framereader.h"
#include "core/track.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using namespace ondulo;

namespace {

bool same(const TStereoFrame& a, const TStereoFrame& b) { return a.left == b.left && a.right == b.right; }
bool same(const std::vector<TStereoFrame>& a, const std::vector<TStereoFrame>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

// An image of `n` frames whose every frame differs from its neighbours, so a frame read from
// the wrong place shows.
std::vector<TStereoFrame> imageframes(FrameIndex n) {
    std::vector<TStereoFrame> frames(static_cast<std::size_t>(n));
    for (FrameIndex k = 0; k < n; ++k)
        frames[static_cast<std::size_t>(k)] = {static_cast<SampleValue>(k * 7 - 30000), static_cast<SampleValue>(-(k % 20011))};
    return frames;
}

enum class Kind { Wav, Flac, WavCut };

struct RangeCase {
    const char* what;
    Kind kind;
    FrameIndex first, count;
    std::size_t blockframes;  // the reader's block over the range
};

// The range's frames as the range's own readers deliver them, in blocks of `blockframes`.
std::vector<TStereoFrame> readall(const fileio::ByteSource& source, std::size_t blockframes) {
    FrameReader reader(source, blockframes);
    std::vector<TStereoFrame> out;
    const unsigned char* bytes = nullptr;
    while (const std::size_t n = reader.nextblock(bytes, blockframes))
        for (std::size_t i = 0; i < n; ++i) out.push_back(frameat(bytes + kFrameBytes * i));
    return out;
}

TEST(FrameRange, shouldReadTheImagesFramesOfTheRangeAsAFileOfItsOwn) {
    const FrameIndex n = 20000;
    const std::vector<TStereoFrame> image = imageframes(n);
    TempDir dir;
    wavgen::writecdwav(dir.file("image.wav"), image);
    wavgen::writeflac(dir.file("image.flac"), image);
    // An image whose header declares all its frames but whose file ends after 15000 of them.
    {
        std::vector<TStereoFrame> cut(image.begin(), image.begin() + 15000);
        wavgen::writewav(dir.file("cut.wav"), TWavHeader::cdaudio(4 * n), cut);
    }
    const RangeCase cases[] = {
        {"a range from frame 0", Kind::Wav, 0, 5000, 4096},
        {"edges inside the reader's blocks", Kind::Wav, 1001, 7333, 250},
        {"a FLAC image, edges inside its blocks", Kind::Flac, 4097, 9001, 333},
        {"a range at the image's end", Kind::Wav, n - 700, 700, 256},
        {"a range at a FLAC image's end", Kind::Flac, n - 1234, 1234, 4096},
        {"an image cut inside the range", Kind::WavCut, 14000, 3000, 512},
        {"an image cut before the range", Kind::WavCut, 16000, 1000, 512},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(c.kind == Kind::Flac ? "image.flac" : c.kind == Kind::Wav ? "image.wav" : "cut.wav");
        const FrameIndex present = c.kind == Kind::WavCut ? 15000 : n;
        const fileio::ByteSource range = rangesource(path, c.first, c.count, "track");
        // The plain slice of the image's frames the range stands for.
        std::vector<TStereoFrame> slice;
        for (FrameIndex k = c.first; k < std::min(c.first + c.count, present); ++k) slice.push_back(image[static_cast<std::size_t>(k)]);

        const Track track(range);
        EXPECT_TRUE(track.accepted());
        EXPECT_EQ(track.path(), "track");
        EXPECT_EQ(track.declaredframes(), c.count);
        EXPECT_EQ(track.presentframes(), static_cast<FrameIndex>(slice.size()));
        EXPECT_TRUE(same(readall(range, c.blockframes), slice));

        // Frame by frame after a seek into the middle, as the viewers read.
        FrameReader reader(range, c.blockframes);
        const FrameIndex from = static_cast<FrameIndex>(slice.size()) / 2;
        reader.seek(from);
        TStereoFrame f{};
        for (FrameIndex k = from; k < static_cast<FrameIndex>(slice.size()); ++k) {
            ASSERT_TRUE(reader.next(f)) << k;
            ASSERT_TRUE(same(f, slice[static_cast<std::size_t>(k)])) << k;
        }
        EXPECT_FALSE(reader.next(f)) << "no frame past the range";
    }
}

TEST(FrameRange, shouldGiveTheSameBytesWhateverSizeOfReadAsksForThem) {
    const std::vector<TStereoFrame> image = imageframes(3000);
    TempDir dir;
    wavgen::writecdwav(dir.file("image.wav"), image);
    const FrameIndex first = 123, count = 777;
    std::vector<unsigned char> expected = wavgen::cdwavbytes(
        std::vector<TStereoFrame>(image.begin() + first, image.begin() + first + count));
    for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{45}, std::size_t{4096}}) {
        SCOPED_TRACE(step);
        const auto stream = rangesource(dir.file("image.wav"), first, count, "t").open();
        EXPECT_EQ(stream->size(), static_cast<ByteOffset>(expected.size()));
        std::vector<unsigned char> got;
        std::vector<unsigned char> buffer(step);
        while (const std::size_t k = stream->read(buffer.data(), step)) got.insert(got.end(), buffer.begin(), buffer.begin() + k);
        EXPECT_TRUE(got == expected);
        // A seek to an odd byte inside a frame.
        stream->seek(kHeaderBytes + 4 * 10 + 3);
        unsigned char two[2];
        ASSERT_EQ(stream->read(two, 2), 2u);
        EXPECT_EQ(two[0], expected[kHeaderBytes + 43]);
        EXPECT_EQ(two[1], expected[kHeaderBytes + 44]);
    }
}

TEST(FrameRange, shouldRefuseARangeThatNoHeaderCanDeclare) {
    EXPECT_THROW(rangesource("x.wav", -1, 10, "t"), std::invalid_argument);
    EXPECT_THROW(rangesource("x.wav", 0, 0, "t"), std::invalid_argument);
    EXPECT_THROW(rangesource("x.wav", 0, kMostRangeFrames + 1, "t"), std::invalid_argument);
}

}  // namespace
