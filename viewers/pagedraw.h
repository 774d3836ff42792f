// Drawing a page of the viewers: the layout both windows share and the traces they draw
// from the page code. Everything here draws what core/page.h worked out.
#pragma once

#include <chrono>
#include <cstdint>

#include <QColor>

#include "core/clippingsearch.h"
#include "core/page.h"
#include "core/scan.h"

class QDialog;
class QLineEdit;
class QScrollArea;
class QWidget;
namespace platform {
class Canvas;
class PaintBox;
}  // namespace platform

namespace viewers {

// The white scroll box with the two images, left channel above, right below.
struct PageImages {
    QScrollArea* ScrollBox1;
    platform::PaintBox* Image1;
    platform::PaintBox* Image2;
};
PageImages makeimages(QDialog* form, int left, int top, int width, int height, int imageheight, int image2top);

// Sizes the window to the screen, the scroll box to the window, and both images to half
// the scroll box's height each.
void sizetoscreen(QDialog* form, const PageImages& images);

// The scroll box's width in pixels, its borders included: a search starts after it.
int outerwidth(const PageImages& images);

// White images with the centre line drawn on both.
void clearpage(platform::Canvas& upper, platform::Canvas& lower, const ondulo::PageScale& scale, int width);

// Draws a file's page: column x at frame x of the trace. A segment takes the colour of the
// sample at its end: red where `redlevels` puts it on or beyond a clip level, `colour`
// otherwise. Frames the file does not have are left out.
void drawtrace(platform::Canvas& upper, platform::Canvas& lower, const ondulo::PageTrace& trace,
               const ondulo::PageScale& scale, const QColor& colour, const ondulo::ClipLevelsInUse* redlevels);

// A viewer's side of a search: at every progress point pending messages are processed
// (repaints, page turns, Stop) and the stop flag is read. The time reached is shown in the
// start field at most 25 times a second, and always where the search stops: a whole-window
// repaint at each of the 8880 points of a CD would make a search that reads the file in a
// third of a second take many seconds.
class SearchProgress : public ondulo::ScanObserver {
public:
    SearchProgress(QLineEdit* field, const std::uint8_t& stopflag) : field_(field), stopflag_(stopflag) {}
    bool progresspoint(ondulo::FrameIndex frame) override;

private:
    void showtime(ondulo::FrameIndex frame);
    QLineEdit* field_;
    const std::uint8_t& stopflag_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastdrawn_;
};

}  // namespace viewers
