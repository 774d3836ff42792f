// A scroll bar whose thumb shows the part of the range that is in view.
#pragma once

#include <QScrollBar>
#include <QStyle>

namespace platform {

// Qt sizes the thumb by the page step, which here stays the large change: what a click
// in the trough (or Page Up/Down) moves. This scroll bar sizes and places the thumb by
// the positions in view instead: of minimum..maximum, the view starting at the position
// covers `inview` positions. Dragging the thumb gives the positions a whole view can
// start at, minimum to maximum - inview + 1; arrows, the trough, Home and End keep the
// whole range minimum..maximum. It takes focus by Tab and click, so the keys work.
class ScrollBar : public QScrollBar {
public:
    ScrollBar(Qt::Orientation orientation, QWidget* parent);
    void setinview(int positions);
    int inview() const { return inview_; }
    // Where the style draws a part of the bar (the groove, the thumb), as painted now.
    QRect part(QStyle::SubControl control) const;

protected:
    void initStyleOption(QStyleOptionSlider* option) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The last position a whole view can start at.
    int lastviewstart() const;
    // The position for the thumb's leading edge at `pixel` along the bar.
    int positionat(int pixel) const;
    int along(const QPoint& p) const { return orientation() == Qt::Horizontal ? p.x() : p.y(); }

    int inview_ = 1;
    int grab_ = -1;  // where the thumb was taken, from its leading edge; -1 when not dragged
};

}  // namespace platform
