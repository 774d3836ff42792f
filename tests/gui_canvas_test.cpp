/*
 * Checks two platform helpers against values worked out by hand. For lines, a helper paints one
 * stroke on a small white image and returns the touched pixels as a set, which a table of start
 * and end points is compared with. For file names, raw bytes go to a QString and back and must
 * come out unchanged.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include <QImage>

#include "platform/ui.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// Gives the pixels a line from `from` to `to` changes. The image is filled white and the pen is
// red, so a pixel that is not white was drawn. Valid coordinates run from 0 to 11.
Pixels drawn(QPoint from, QPoint to) {
    QImage image(12, 12, QImage::Format_RGB32);
    image.fill(Qt::white);
    platform::Canvas canvas(image);
    canvas.setpencolor(Qt::red);
    canvas.moveto(from.x(), from.y());
    canvas.lineto(to.x(), to.y());
    // The pen must end at `to` even when the line is clipped, empty or wholly outside, so that a
    // following lineto starts there.
    EXPECT_EQ(canvas.penpos(), to);
    Pixels pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != QColor(Qt::white).rgb()) pixels.insert({x, y});
    return pixels;
}

TEST(Canvas, linetoShouldColourTheStartAndLeaveTheEndPointUndrawn) {
    struct Case {
        QPoint from, to;
        Pixels pixels;
    };
    // Pixels outside the image drop out without moving the others: from (10,2) to (14,2) the line
    // covers x = 10 to 13, of which 10 and 11 exist.
    const std::vector<Case> cases{
        {{0, 5}, {4, 5}, {{0, 5}, {1, 5}, {2, 5}, {3, 5}}},          // horizontal
        {{4, 5}, {0, 5}, {{4, 5}, {3, 5}, {2, 5}, {1, 5}}},          // horizontal, reversed
        {{2, 0}, {2, 3}, {{2, 0}, {2, 1}, {2, 2}}},                  // vertical
        {{2, 3}, {2, 0}, {{2, 3}, {2, 2}, {2, 1}}},                  // vertical, reversed
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},                  // diagonal
        {{3, 0}, {0, 3}, {{3, 0}, {2, 1}, {1, 2}}},                  // the other diagonal
        {{0, 0}, {3, 1}, {{0, 0}, {1, 0}, {2, 1}}},                  // shallow
        {{3, 1}, {0, 0}, {{3, 1}, {2, 1}, {1, 0}}},                  // shallow, reversed
        {{0, 0}, {1, 3}, {{0, 0}, {0, 1}, {1, 2}}},                  // steep
        {{5, 5}, {6, 5}, {{5, 5}}},                                  // one pixel
        {{5, 5}, {5, 5}, {}},                                        // no line
        {{10, 2}, {14, 2}, {{10, 2}, {11, 2}}},                      // clipped at the right edge
        {{3, 14}, {3, 9}, {{3, 11}, {3, 10}}},                       // from below the image
        {{-5, 1}, {-1, 1}, {}},                                      // wholly outside
    };
    for (const Case& c : cases)
        EXPECT_EQ(drawn(c.from, c.to), c.pixels) << c.from.x() << "," << c.from.y() << " -> " << c.to.x() << "," << c.to.y();
}

}  // namespace

namespace {

TEST(PathBytes, shouldGiveBackEveryByteOfANameWhetherOrNotItIsUtf8) {
    const std::vector<std::string> names{
        "plain.wav", "caf\xc3\xa9.wav", "\xff\xfe.wav", "a\x80z", "\xf0\x9f\x8e\xb5 song.wav", "\xf0\x9f\x8e\xb5\x80",
        "\xed\xa0\x80 surrogate in UTF-8", "\xc3", "", "/tmp/\x1b[31m.wav"};
    for (const std::string& name : names) {
        const QString path = platform::pathfrombytes(name);
        EXPECT_EQ(platform::pathbytes(path), name) << name;
    }
    EXPECT_EQ(platform::pathfrombytes("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));
    // A byte that is not part of valid UTF-8 becomes a lone low surrogate, 0xDC00 plus the byte:
    // 0xFF gives 0xDCFF. Valid text cannot hold one, so the way back is unambiguous.
    EXPECT_EQ(platform::pathfrombytes("a\xff").at(1).unicode(), 0xDCFF);
}

}  // namespace
