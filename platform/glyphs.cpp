/*
 * Draws the zoom cursor and the zoom icon at run time, each by a lambda run twice: the cursor with
 * two pen widths, the icon in two sets of colours. The flag only adds the vertical bar that turns
 * minus into plus.
 */
#include "platform/glyphs.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmap>

namespace platform {

QCursor zoomcursor(bool zoomin) {
    // Black strokes with a white outline so the cursor shows on any background.
    QBitmap bits(32, 32), mask(32, 32);
    // A new bitmap holds undefined pixels, so both are cleared first.
    for (QBitmap* b : {&bits, &mask}) b->fill(Qt::color0);
    auto draw = [zoomin](QPainter& p, int width) {
        p.setPen(QPen(Qt::color1, width));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPoint(16, 16), 11, 11);
        p.drawLine(10, 16, 22, 16);
        if (zoomin) p.drawLine(16, 10, 16, 22);
    };
    {
        QPainter p(&mask);
        // Where the mask is set, a set bit shows black and a clear one white; elsewhere the cursor
        // is transparent. A width of 4 under strokes of 2 leaves about one white pixel on each
        // side.
        draw(p, 4);
    }
    {
        QPainter p(&bits);
        draw(p, 2);
    }
    return QCursor(bits, mask, 16, 16);
}

QIcon zoomglyph(bool zoomin) {
    auto glyph = [zoomin](bool enabled) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor frame = enabled ? QColor(0, 0, 0) : QColor(128, 128, 128);
        const QColor sign = enabled ? QColor(255, 0, 0) : QColor(160, 160, 160);
        p.setPen(QPen(frame, 1.5));
        p.setBrush(enabled ? QColor(255, 255, 255) : QColor(224, 224, 224));
        p.drawEllipse(QPointF(6.5, 6.5), 5, 5);
        p.setPen(QPen(frame, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10.5, 10.5), QPointF(14.5, 14.5));
        p.setPen(QPen(sign, 1.6));
        // From 4 to 9 is centred on 6.5, the middle of the lens, and stays within its radius of 5.
        p.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
        if (zoomin) p.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
        return pm;
    };
    QIcon icon;
    icon.addPixmap(glyph(true), QIcon::Normal);
    icon.addPixmap(glyph(false), QIcon::Disabled);
    return icon;
}

}  // namespace platform
