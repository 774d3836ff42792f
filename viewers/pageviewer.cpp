#include "viewers/pageviewer.h"

#include <algorithm>

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWindowStateChangeEvent>

#include "platform/longloop.h"
#include "platform/paintbox.h"
#include "platform/ui.h"

namespace viewers {

bool PageViewer::searching() const { return platform::LongLoop::running(this); }

int PageViewer::pagewidth() const { return images_.Image1->width(); }

void PageViewer::invalidatepage() {
    pagestale_ = true;
    update();
}

void PageViewer::wirezoom() {
    connect(images_.ZoomIn, &QPushButton::clicked, this, [this] { zoomstep(true); });
    connect(images_.ZoomOut, &QPushButton::clicked, this, [this] { zoomstep(false); });
    images_.ScrollBox1->viewport()->installEventFilter(this);
    images_.Image1->installEventFilter(this);
    images_.Image2->installEventFilter(this);
}

void PageViewer::setzoom(ondulo::FramesPerColumn to, int column) {
    to = std::max<ondulo::FramesPerColumn>(to, 1);
    if (to == zoom_) return;
    if (column < 0) {
        const QScrollArea* box = images_.ScrollBox1;
        column = box->horizontalScrollBar()->value() + box->viewport()->width() / 2;
    }
    column = std::clamp(column, 0, std::max(pagewidth() - 1, 0));
    ondulo::PageStart& start = startframe();
    // Zooming out near the start does not move the page before frame 0 (nor further
    // before it than it was).
    const ondulo::FrameIndex zoomed = ondulo::zoomedstart(start, column, zoom_, to);
    start = ondulo::holdframe(std::max<ondulo::FrameIndex>(zoomed, std::min<ondulo::FrameIndex>(start, 0)));
    zoom_ = to;
    paintreport_.rearm();
    showzoom();
    invalidatepage();
}

void PageViewer::zoomstep(bool in, int column) {
    setzoom(in ? ondulo::zoomin(zoom_) : ondulo::zoomout(zoom_, zoomframes(), pagewidth()), column);
}

// The buttons stay enabled at the ends of the zoom, where a click does nothing.
void PageViewer::showzoom() { platform::settext(images_.ZoomLabel, zoomtext(zoom_)); }

bool PageViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == images_.ScrollBox1->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
        const int dy = wheel->angleDelta().y();
        if (dy != 0) {
            const int column = static_cast<int>(wheel->position().x()) + images_.ScrollBox1->horizontalScrollBar()->value();
            zoomstep(dy > 0, column);
        }
        return true;
    }
    if (watched == images_.Image1 || watched == images_.Image2) {
        if (event->type() == QEvent::MouseMove) {
            const int x = static_cast<int>(static_cast<QMouseEvent*>(event)->position().x());
            platform::settext(images_.Readout, readout(x));
        } else if (event->type() == QEvent::Leave) {
            platform::settext(images_.Readout, QString());
        }
    }
    return platform::Form::eventFilter(watched, event);
}

void PageViewer::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers others = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (others == Qt::NoModifier) {
        switch (event->key()) {
            case Qt::Key_Plus:
            case Qt::Key_Equal:  // the + key without Shift
                zoomstep(true);
                return;
            case Qt::Key_Minus:
                zoomstep(false);
                return;
            default: break;
        }
    }
    platform::Form::keyPressEvent(event);
}

void PageViewer::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    paintreport_.rearm();
    invalidatepage();
    // The window system's show (the window mapped again, restored from minimized) brings
    // the window back, not a new showing: the streams and the page stay.
    if (event->spontaneous()) return;
    zoom_ = 1;
    try {
        FormShow();
    } catch (const std::exception& e) {
        // Nothing to show: report it and close again once the window is up, so that the
        // main window comes back. The paint draws nothing without its streams.
        const QString text = QString::fromUtf8(e.what());
        QTimer::singleShot(0, this, [this, text] {
            platform::reporterror(text);
            reject();
        });
    }
}

void PageViewer::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) {  // not when minimized
        fitpending_ = false;
        FormHide();
    }
    platform::Form::hideEvent(event);
}

void PageViewer::paintEvent(QPaintEvent* event) {
    platform::Form::paintEvent(event);
    if (!pagestale_) return;  // a control's redraw: the images keep their pictures
    pagestale_ = false;
    paintreport_.run([this] { FormPaint(); });
    showzoom();
}

void PageViewer::fittoscreen() { fitpending_ = !sizetoscreen(this, images_); }

void PageViewer::fitonceframed() {
    if (fitpending_ && isVisible() && platform::knowsframe(this)) fittoscreen();
}

void PageViewer::resizeEvent(QResizeEvent* event) {
    platform::Form::resizeEvent(event);
    if (isVisible()) layoutpage(this, images_);
    fitonceframed();
    invalidatepage();
}

void PageViewer::moveEvent(QMoveEvent* event) {
    platform::Form::moveEvent(event);
    fitonceframed();
}

void PageViewer::changeEvent(QEvent* event) {
    platform::Form::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if ((change->oldState() & Qt::WindowMinimized) && !isMinimized()) invalidatepage();
}

}  // namespace viewers
