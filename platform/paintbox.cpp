/*
 * Keeps a picture for others to draw into, copies it to the screen on paint and passes mouse
 * presses on as a signal.
 */
#include "platform/paintbox.h"

#include <QMouseEvent>
#include <QPainter>

namespace platform {

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

QImage& PaintBox::image() {
    // A resize discards the old picture for a white one, so the form must draw again.
    if (image_.size() != size()) {
        image_ = QImage(size(), QImage::Format_RGB32);
        image_.fill(Qt::white);
    }
    return image_;
}

void PaintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, image());
}

void PaintBox::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit mousedown(event->button(), event->modifiers(), p.x(), p.y());
}

}  // namespace platform
