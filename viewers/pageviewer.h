// What the two viewers share as windows: the scroll box with the two images, the show, hide
// and paint events around their handlers (a file that cannot be opened at show time is
// reported and closes the window again; a paint that fails reports once), and whether a
// search runs in them.
//
// FormShow and FormHide run when the program shows and hides the window, not when the
// window system unmaps and maps it again (minimized and restored): the page stays.
//
// The page is painted anew (FormPaint: the page read, the amplification and the start
// field written, the images drawn) only on the window's own repaints: when it is shown,
// resized or restored from minimized, and when a handler asks for it with invalidatepage().
// Qt also repaints the form under a control that redraws itself (a caret blink, a key
// echo, a hover, a scroll step); those repaints show the images' pictures as they are and
// leave the start field alone, so a time being typed stays there.
#pragma once

#include "platform/form.h"
#include "viewers/pagedraw.h"

namespace viewers {

class PageViewer : public platform::Form {
    Q_OBJECT
public:
    explicit PageViewer(QWidget* parent = nullptr) : platform::Form(parent) {}

    virtual void FormShow() = 0;  // opens the streams; throws the file layer's errors
    virtual void FormHide() = 0;
    virtual void FormPaint() = 0;

    bool searching() const;

    // Frames per pixel column of the page: 1 (frame by frame, the page as it always was) up to
    // the zoom that shows the whole file. A new showing starts at 1; a find goes back to 1.
    ondulo::FramesPerColumn zoom() const { return zoom_; }
    // Zooms about page column `column`, which keeps its frame (-1: the middle of the part of
    // the page in view); held to 1 and up.
    void setzoom(ondulo::FramesPerColumn to, int column = -1);
    // One step in or out: + and - (while no field has the keys), Ctrl+wheel, the buttons.
    void zoomstep(bool in, int column = -1);

protected:
    // What the zoom and the read-out need of the viewer: the frames the whole-file zoom
    // shows, the page start, and the read-out's text for a page column as last painted.
    virtual ondulo::FrameIndex zoomframes() const = 0;
    virtual ondulo::PageStart& startframe() = 0;
    virtual QString readout(int column) const = 0;
    // The zoom buttons, the wheel and the read-out wired; once the images are made.
    void wirezoom();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

    // The page is to be painted anew at the next repaint, which is asked for.
    void invalidatepage();

    // The page width W: the width of the upper image.
    int pagewidth() const;

    // The window over the screen's available area, its frame included; fitted again once the
    // window system has put the frame around it, when it had none to go by at first.
    void fittoscreen();

    PageImages images_{};
    platform::PaintReport paintreport_;

private:
    void fitonceframed();
    void showzoom();
    ondulo::FramesPerColumn zoom_ = 1;
    bool pagestale_ = true;
    bool fitpending_ = false;
};

}  // namespace viewers
