#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/intake/framereader.h"
#include "core/reports/trackcheck.h"
#include "core/scans/scandriver.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

namespace readme {
// The contributor example of the README, as it stands there.
#include "readme_example.inc"
}  // namespace readme

namespace {

TEST(ReadmeExample, shouldCompileAndSeeEveryFrameOfTheTrackOnTheChecksRead) {
    TempDir dir;
    wavgen::MusicOptions o;
    o.frames = 300000;
    std::vector<wavgen::TStereoFrame> frames = wavgen::music(o);
    frames[123456] = {-32768, 5};
    frames[299999] = {7, 32767};
    wavgen::writecdwav(dir.file("a.wav"), frames);
    int left = 0, right = 0;
    for (const auto& f : frames) {
        left = std::max(left, std::abs(int{f.left}));
        right = std::max(right, std::abs(int{f.right}));
    }
    readme::PeakHold peaks;
    const ondulo::TrackCheck t = readme::checkwithpeaks(dir.file("a.wav"), peaks);
    EXPECT_EQ(t.verdict, ondulo::Verdict::Ok);
    EXPECT_EQ(peaks.left, 32768);
    EXPECT_EQ(peaks.right, 32767);
    EXPECT_EQ(peaks.left, left);
    EXPECT_EQ(peaks.right, right);
}

}  // namespace
