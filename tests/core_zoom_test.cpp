/*
 * Writes generated stereo frames to temporary WAV files, reads them back through FrameReader and
 * compares the columns computed from the files with answers worked out from the same frames in
 * memory. The smallest and largest samples are held against plainminmax, and the comparison of two
 * files against a loop inside its own test. The functions that choose a zoom step or a start frame
 * are checked with numbers alone. Where files are used, they are written before a reader opens
 * them, and the TempDir is declared first so that it is destroyed after the readers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/tempdir.h"
#include "tools/wavgen.h"
#include "core/views/zoom.h"

using namespace ondulo;

namespace {

// The oracle: a plain loop over the frames a column stands for.
struct Expected {
    bool filled = false;
    int lmin = 0, lmax = 0, rmin = 0, rmax = 0;
};
// The range is half-open and cut to 0..limit, so a column wholly before the first frame or at or
// past the limit comes back with filled false.
Expected plainminmax(const std::vector<TStereoFrame>& frames, FrameIndex from, FrameIndex to, FrameIndex limit) {
    Expected e;
    for (FrameIndex k = std::max<FrameIndex>(from, 0); k < std::min<FrameIndex>(to, limit); ++k) {
        const TStereoFrame& f = frames[static_cast<std::size_t>(k)];
        // The first frame seeds all four extremes. Starting from the zeros instead, a column of
        // nothing but 100 would report a minimum of 0.
        if (!e.filled) e = {true, f.left, f.left, f.right, f.right};
        e.lmin = std::min<int>(e.lmin, f.left);
        e.lmax = std::max<int>(e.lmax, f.left);
        e.rmin = std::min<int>(e.rmin, f.right);
        e.rmax = std::max<int>(e.rmax, f.right);
    }
    return e;
}

TEST(Zoom, columnsShouldHoldTheSmallestAndLargestSampleOfTheirFramesAtEveryZoom) {
    TempDir dir;
    wavgen::MusicOptions options;
    options.frames = 100'003;  // not a multiple of any zoom below
    options.clipat = 20000;
    const std::vector<TStereoFrame> frames = wavgen::music(options);
    wavgen::writecdwav(dir.file("a.wav"), frames);
    FrameReader reader(dir.file("a.wav"));
    const auto total = static_cast<FrameIndex>(frames.size());

    struct Case {
        FrameIndex first;
        FramesPerColumn zoom;
        int width;
        FrameIndex limit;
    };
    // The start at -50 with zoom 16 leaves columns 0 to 2 empty, and column 3 (-2 to 13) holds
    // frames 0 to 13 only. From 99,000 with zoom 4, column 250 holds the last three frames and the
    // rest are empty. With the limit of 11,000, column 30 starts at 10,990 and holds ten frames.
    const std::vector<Case> cases{
        {0, 1, 64, total},         {0, 2, 300, total},     {1234, 7, 500, total},
        {-50, 16, 200, total},     {99'000, 4, 400, total},  // past the end of the file
        {0, wholefilezoom(total, 512), 512, total},             // the whole file
        {10'000, 33, 100, 11'000},  // a limit short of the file, as the end of its sample data
    };
    for (const Case& c : cases) {
        const Overview columns = zoomcolumns(reader, c.first, c.zoom, c.width, c.limit);
        ASSERT_EQ(columns.columncount(), c.width);
        for (int x = 0; x < c.width; ++x) {
            const FrameIndex from = c.first + x * c.zoom;
            const Expected e = plainminmax(frames, from, from + c.zoom, c.limit);
            const OverviewColumn& got = columns.column(x);
            ASSERT_EQ(got.filled, e.filled) << c.first << " zoom " << c.zoom << " column " << x;
            // The extremes of an empty column are left unchecked; only its flag counts.
            if (!e.filled) continue;
            ASSERT_EQ(got.left.min, e.lmin) << c.first << " zoom " << c.zoom << " column " << x;
            ASSERT_EQ(got.left.max, e.lmax) << c.first << " zoom " << c.zoom << " column " << x;
            ASSERT_EQ(got.right.min, e.rmin) << c.first << " zoom " << c.zoom << " column " << x;
            ASSERT_EQ(got.right.max, e.rmax) << c.first << " zoom " << c.zoom << " column " << x;
        }
    }
}

TEST(Zoom, aSingleClippedSampleShouldReachItsColumnsExtremesAtAnyZoom) {
    TempDir dir;
    std::vector<TStereoFrame> frames(50'000, TStereoFrame{100, -100});
    frames[31'337].right = 32767;
    wavgen::writecdwav(dir.file("a.wav"), frames);
    FrameReader reader(dir.file("a.wav"));
    for (const FramesPerColumn zoom : {FramesPerColumn{2}, FramesPerColumn{64}, FramesPerColumn{1000}}) {
        // For a page one column wide the whole-file zoom is the frame count itself, so this is
        // 50,000 / zoom + 1. At zoom 1000 that gives 51 columns, the last one starting at the end
        // of the file and empty.
        const int width = static_cast<int>(wholefilezoom(50'000, 1) / zoom) + 1;
        const Overview columns = zoomcolumns(reader, 0, zoom, width, 50'000);
        const int x = static_cast<int>(31'337 / zoom);
        EXPECT_EQ(columns.column(x).right.max, 32767) << zoom;
        EXPECT_EQ(columns.column(x).left.max, 100) << zoom;
        if (x > 0) {
            // The column before still shows the plain -100, so the peak has not spread to its
            // neighbour.
            EXPECT_EQ(columns.column(x - 1).right.max, -100) << zoom;
        }
        EXPECT_EQ(columnspeak(columns), 32767) << zoom;
    }
}

TEST(Zoom, stepsShouldRunByPowersOfTwoUpToTheWholeFile) {
    // An empty file still gets zoom 1, which keeps the zoom usable as a divisor.
    EXPECT_EQ(wholefilezoom(0, 2048), 1);
    EXPECT_EQ(wholefilezoom(2048, 2048), 1);
    // Rounded up: at zoom 1 the 2049th frame would fall outside the page.
    EXPECT_EQ(wholefilezoom(2049, 2048), 2);
    EXPECT_EQ(wholefilezoom(44100 * 180, 2048), 3876);  // 7,938,000 / 2048 = 3875.98
    EXPECT_EQ(zoomout(1, 44100 * 180, 2048), 2);
    // Doubling would give 4096, more than the whole file needs, so the step stops at 3876.
    EXPECT_EQ(zoomout(2048, 44100 * 180, 2048), 3876);
    EXPECT_EQ(zoomout(3876, 44100 * 180, 2048), 3876);
    EXPECT_EQ(zoomout(1, 1000, 2048), 1);  // a file shorter than a page: nothing to zoom out to
    // From a zoom that is no power of two the step goes to the next power below, not to half,
    // which would be 1938.
    EXPECT_EQ(zoomin(3876), 2048);
    EXPECT_EQ(zoomin(2048), 1024);
    EXPECT_EQ(zoomin(2), 1);
    EXPECT_EQ(zoomin(1), 1);
    // The frame under column 100 stays there: 1000 + 100 x 1 = 800 + 100 x 3.
    EXPECT_EQ(zoomedstart(1000, 100, 1, 3), 800);
    EXPECT_EQ(zoomedstart(800, 100, 3, 1), 1000);
}

TEST(Zoom, aColumnShouldDifferOnlyWhereACommonFrameDiffers) {
    TempDir dir;
    std::vector<TStereoFrame> a(40'000), b;
    // The left sample changes at every frame, so a pairing off by one frame would mark nearly
    // every column.
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = {static_cast<SampleValue>(i % 1000), static_cast<SampleValue>(-(int(i) % 777))};
    // The second file is the first two frames later, with two changed frames.
    b.assign(2, TStereoFrame{5, 5});
    b.insert(b.end(), a.begin(), a.end());
    b[2 + 12'345].left += 1;
    b[2 + 39'999].right -= 3;  // the last common frame
    wavgen::writecdwav(dir.file("a.wav"), a);
    wavgen::writecdwav(dir.file("b.wav"), b);
    FrameReader r1(dir.file("a.wav")), r2(dir.file("b.wav"));

    for (const FramesPerColumn zoom : {FramesPerColumn{1}, FramesPerColumn{10}, FramesPerColumn{256}}) {
        const FrameIndex first = 100;
        // At least one column lies wholly past the last common frame and must stay 0: at zoom 256,
        // column 155 holds the last 220 frames and column 156 none.
        const int width = static_cast<int>((40'000 - first) / zoom) + 2;
        const std::vector<char> got = differingcolumns(r1, r2, {first, 40'000, 0, 2}, zoom, width);
        std::vector<char> expected(static_cast<std::size_t>(width), 0);
        for (FrameIndex k = first; k < 40'000; ++k) {
            const TStereoFrame& f1 = a[static_cast<std::size_t>(k)];
            const TStereoFrame& f2 = b[static_cast<std::size_t>(k + 2)];
            // At zoom 256 the changed frames fall in columns (12,345 - 100) / 256 = 47 and (39,999
            // - 100) / 256 = 155.
            if (f1.left != f2.left || f1.right != f2.right) expected[static_cast<std::size_t>((k - first) / zoom)] = 1;
        }
        EXPECT_EQ(got, expected) << zoom;
        // Also guards the expected list itself: both changes must show, one in the left channel
        // and one in the right, in separate columns.
        EXPECT_EQ(std::count(got.begin(), got.end(), 1), 2) << zoom;
    }
}

}  // namespace
