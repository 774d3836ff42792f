#include "platform/scrollbar.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>
#include <QStylePainter>

namespace platform {

ScrollBar::ScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void ScrollBar::setinview(int positions) {
    inview_ = std::max(1, positions);
    update();
}

int ScrollBar::lastviewstart() const { return std::max(minimum(), maximum() - inview_ + 1); }

void ScrollBar::initStyleOption(QStyleOptionSlider* option) const {
    QScrollBar::initStyleOption(option);
    // The style draws a thumb of pageStep / (range + pageStep) of the groove at
    // sliderPosition / range of the free room: with the range cut to the view starts,
    // that is the view's share of all positions, at the view's place.
    option->maximum = lastviewstart();
    option->pageStep = inview_;
    option->sliderPosition = std::min(option->sliderPosition, option->maximum);
    option->sliderValue = std::min(option->sliderValue, option->maximum);
}

QRect ScrollBar::part(QStyle::SubControl control) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_ScrollBar, &opt, control, this);
}

int ScrollBar::positionat(int pixel) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = part(QStyle::SC_ScrollBarGroove);
    const QRect thumb = part(QStyle::SC_ScrollBarSlider);
    const bool horizontal = orientation() == Qt::Horizontal;
    const int start = horizontal ? groove.x() : groove.y();
    const int room = (horizontal ? groove.width() - thumb.width() : groove.height() - thumb.height());
    return QStyle::sliderValueFromPosition(minimum(), lastviewstart(), pixel - start, std::max(0, room),
                                           opt.upsideDown);
}

void ScrollBar::keyPressEvent(QKeyEvent* event) {
    // Qt's scroll bar reads Left and Right through its inverted controls (kept inverted so
    // that the wheel scrolls the usual way) and so moves the wrong way: right goes back.
    const bool left = event->key() == Qt::Key_Left, right = event->key() == Qt::Key_Right;
    if (orientation() == Qt::Horizontal && (left || right) && event->modifiers() == Qt::NoModifier) {
        triggerAction(right != isRightToLeft() ? SliderSingleStepAdd : SliderSingleStepSub);
        event->accept();
        return;
    }
    QScrollBar::keyPressEvent(event);
}

void ScrollBar::mousePressEvent(QMouseEvent* event) {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QPoint at = event->position().toPoint();
    const QRect thumb = part(QStyle::SC_ScrollBarSlider);
    const QStyle::SubControl hit = style()->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, at, this);
    QScrollBar::mousePressEvent(event);
    if (!isSliderDown()) return;
    if (hit == QStyle::SC_ScrollBarSlider) {
        grab_ = along(at) - along(thumb.topLeft());
    } else {
        // A click that puts the thumb where it was clicked (the style's or the middle
        // button's absolute positioning): centre it there by this bar's own mapping.
        grab_ = (orientation() == Qt::Horizontal ? thumb.width() : thumb.height()) / 2;
        setSliderPosition(positionat(along(at) - grab_));
    }
}

void ScrollBar::mouseMoveEvent(QMouseEvent* event) {
    if (grab_ < 0 || !isSliderDown()) {
        QScrollBar::mouseMoveEvent(event);
        return;
    }
    setSliderPosition(positionat(along(event->position().toPoint()) - grab_));
    event->accept();
}

void ScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    grab_ = -1;
    QScrollBar::mouseReleaseEvent(event);
}

void ScrollBar::paintEvent(QPaintEvent* event) {
    QScrollBar::paintEvent(event);
    if (!hasFocus()) return;
    // Most styles draw no focus on a scroll bar; the keys act here, so show it.
    QStylePainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect().adjusted(1, 1, -1, -1);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
}

}  // namespace platform
