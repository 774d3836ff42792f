// Drawing a page of the viewers: the layout both windows share and the traces they draw
// from the page code. Everything here draws what core/views/page.h worked out.
#pragma once

#include <chrono>
#include <cstdint>

#include <QColor>
#include <QScrollArea>

#include "core/scans/clippingsearch.h"
#include "core/views/page.h"
#include "core/views/zoom.h"
#include "core/scans/scan.h"

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
namespace platform {
class Canvas;
class PaintBox;
}  // namespace platform

namespace viewers {

class TimeRuler;

// The white scroll box with the two images, left channel above, right below, and the time
// ruler under them; under the box the status line: the zoom buttons, the zoom and the
// read-out of the samples under the mouse.
struct PageImages {
    QScrollArea* ScrollBox1;
    platform::PaintBox* Image1;
    platform::PaintBox* Image2;
    TimeRuler* Ruler;
    QPushButton* ZoomOut;
    QPushButton* ZoomIn;
    QLabel* ZoomLabel;
    QLabel* Readout;
};

// The height of the status line under the scroll box, in pixels.
int statuslineheight();
PageImages makeimages(QDialog* form, int left, int top, int width, int height, int imageheight, int image2top);

// Sizes the window, its frame included, to the screen's available area and lays the page
// out in it. Before the window system has put a frame around the window, the frame of a
// window shown earlier stands in for it; false when no frame was known (the window is to be
// fitted again once its frame is, see platform::knowsframe()).
bool sizetoscreen(QDialog* form, const PageImages& images);

// The scroll box to the window (to its right edge, and to the status line above its bottom
// edge), both images to half of what the box holds above the ruler; on every resize, so that
// the scroll bar and both channels stay in view.
void layoutpage(QDialog* form, const PageImages& images);

// The scroll box's width in pixels, its borders included: a search starts after it.
int outerwidth(const PageImages& images);

// When column x of the images is out of view, scrolls the box sideways so that the column
// lies `leadin` pixels from the view's left edge (or as near to it as the box scrolls).
void showcolumn(const PageImages& images, int x, int leadin);

// Writes a start field with its cursor at the start, so the field shows the number's
// beginning when the number is wider than the field.
void setfieldtext(QLineEdit* field, const QString& text);

// White images with the centre line drawn on both.
void clearpage(platform::Canvas& upper, platform::Canvas& lower, const ondulo::PageScale& scale, int width);

// The colour of the line that marks a find at its column, under the traces.
QColor findmarkcolour();
// Marks column x of both images as a find's, under the traces drawn after it.
void markfind(platform::Canvas& upper, platform::Canvas& lower, int x);

// Draws a file's page: column x at frame x of the trace. A segment takes the colour of the
// sample at its end: red where `redlevels` puts it on or beyond a clip level, `colour`
// otherwise. Frames the file does not have are left out; a frame followed by one the file
// does not have (the file's last frame on the last page) still gets the first pixel of
// its segment, in its own colour.
void drawtrace(platform::Canvas& upper, platform::Canvas& lower, const ondulo::PageTrace& trace,
               const ondulo::PageScale& scale, const QColor& colour, const ondulo::ClipLevelsInUse* redlevels);

// Draws a zoomed-out page: column x from its smallest to its largest sample in each
// channel, red where a sample lies on or beyond a clip level of `redlevels` or where `red`
// holds 1 for the column, `colour` otherwise; columns with no frame are left out. Where a
// column's bar and the one before it do not meet, the column is filled between them in
// joincolour(), so that a steep wave stays one trace.
void drawcolumns(platform::Canvas& upper, platform::Canvas& lower, const ondulo::Overview& columns,
                 const ondulo::PageScale& scale, const QColor& colour, const ondulo::ClipLevelsInUse* redlevels,
                 const std::vector<char>* red);

QColor joincolour();

// The zoom as the status line tells it.
QString zoomtext(ondulo::FramesPerColumn zoom);

// The time ruler under the traces: seconds from the page's first frame, column x at frame
// first + x zoom, labelled ticks at least 100 pixels apart on steps of 1, 2 or 5 (and 15
// and 30 seconds and minutes) and unlabelled ones between them.
class TimeRuler : public QWidget {
public:
    explicit TimeRuler(QWidget* parent) : QWidget(parent) {}
    void setpage(ondulo::FrameIndex first, ondulo::FramesPerColumn zoom);
    // The labelled ticks' step in seconds for a zoom.
    static double labelstep(ondulo::FramesPerColumn zoom);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ondulo::FrameIndex first_ = 0;
    ondulo::FramesPerColumn zoom_ = 1;
};

// A viewer's side of a search: at every progress point pending messages are processed
// (repaints, page turns, Stop) and the stop flag is read. The time reached is shown in the
// start field at most 25 times a second, and always where the search stops: a whole-window
// repaint at each of the 8880 points of a CD would make a search that reads the file in a
// third of a second take many seconds.
class SearchProgress : public ondulo::ScanObserver {
public:
    SearchProgress(QLineEdit* field, const std::uint8_t& stopflag) : field_(field), stopflag_(stopflag) {}
    bool progresspoint(ondulo::FrameIndex frame) override;
    // Shows the last progress point's time if it was skipped, for a search that ran to the
    // end: the field then holds how far it got while the box says so.
    void showlast();

private:
    void showtime(ondulo::FrameIndex frame);
    QLineEdit* field_;
    const std::uint8_t& stopflag_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastdrawn_;
    ondulo::FrameIndex skipped_ = -1;  // the last point not shown, -1 when none
};

// The scroll box of the viewers: Tab reaches it and it shows a frame in the highlight
// colour while it has the focus; the arrow keys scroll by 20 pixels, Page Up and Page Down
// by the view's width, Home and End to the ends.
class PageScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit PageScrollBox(QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace viewers
