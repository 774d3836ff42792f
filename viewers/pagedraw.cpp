#include "viewers/pagedraw.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "platform/paintbox.h"
#include "platform/ui.h"

namespace viewers {

namespace {
constexpr int kRulerHeight = 20;  // design units
constexpr int kStatusLine = 30;
}  // namespace

PageImages makeimages(QDialog* form, int left, int top, int width, int height, int imageheight, int image2top) {
    PageImages p{};
    p.ScrollBox1 = new PageScrollBox(form);
    p.ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    p.ScrollBox1->setBackgroundRole(QPalette::Base);
    QPalette pal = p.ScrollBox1->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    p.ScrollBox1->setPalette(pal);
    // The images are wider than the box: the horizontal bar is always there, so the box's
    // client height does not change with it.
    p.ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    p.ScrollBox1->setWidgetResizable(false);
    platform::place(p.ScrollBox1, left, top, width, height);

    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    content->setPalette(pal);
    p.Image1 = new platform::PaintBox(content);
    p.Image1->setObjectName(QStringLiteral("Image1"));
    platform::place(p.Image1, 0, 0, 2048, imageheight);
    p.Image2 = new platform::PaintBox(content);
    p.Image2->setObjectName(QStringLiteral("Image2"));
    platform::place(p.Image2, 0, image2top, 2048, imageheight);
    p.Ruler = new TimeRuler(content);
    p.Ruler->setObjectName(QStringLiteral("Ruler"));
    platform::place(p.Ruler, 0, image2top + imageheight + 1, 2048, kRulerHeight);
    content->resize(p.Image1->width(), p.Ruler->geometry().bottom() + 1);
    p.ScrollBox1->setWidget(content);
    // The read-out follows the mouse over the images.
    p.Image1->setMouseTracking(true);
    p.Image2->setMouseTracking(true);

    const int statustop = top + height + 4;
    p.ZoomOut = platform::button(form, "ZoomOut", QStringLiteral("Zoom o&ut"), left, statustop, 70, 24);
    p.ZoomIn = platform::button(form, "ZoomIn", QStringLiteral("Zoom &in"), left + 74, statustop, 70, 24);
    // As tool buttons do, they leave the focus where it is: the keys + and - zoom as well.
    p.ZoomIn->setFocusPolicy(Qt::NoFocus);
    p.ZoomOut->setFocusPolicy(Qt::NoFocus);
    p.ZoomIn->setToolTip(QStringLiteral("Zoom in (+, Ctrl+wheel)"));
    p.ZoomOut->setToolTip(QStringLiteral("Zoom out (-, Ctrl+wheel)"));
    p.ZoomLabel = platform::label(form, "ZoomLabel", zoomtext(1), left + 152, statustop + 4);
    p.Readout = platform::label(form, "Readout", QString(), left + 300, statustop + 4);
    return p;
}

int statuslineheight() { return platform::scaled(kStatusLine); }

bool sizetoscreen(QDialog* form, const PageImages& p) {
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) platform::knowsframe(w);
    const bool known = platform::knowsframe(form);
    const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const QMargins frame = known ? platform::framemargins(form) : platform::lastframe();
    form->resize(area.size().shrunkBy(frame));
    form->move(area.topLeft());
    layoutpage(form, p);
    return known;
}

void layoutpage(QDialog* form, const PageImages& p) {
    QScrollArea* box = p.ScrollBox1;
    box->resize(form->width() - box->x(), form->height() - 10 - statuslineheight());
    const int clientheight = box->height() - 2 * box->frameWidth() - box->horizontalScrollBar()->sizeHint().height();
    const int ruler = p.Ruler->height();
    const int h = (clientheight - ruler) / 2 - 3;
    p.Image1->resize(p.Image1->width(), h);
    p.Image2->setGeometry(p.Image2->x(), h + 6, p.Image2->width(), h);
    p.Ruler->setGeometry(0, p.Image2->geometry().bottom() + 1, p.Image1->width(), ruler);
    box->widget()->resize(p.Image1->width(), p.Ruler->geometry().bottom() + 1);

    const int top = box->y() + box->height() + platform::scaled(4);
    const int left = box->x();
    p.ZoomOut->move(left, top);
    p.ZoomIn->move(p.ZoomOut->geometry().right() + 1 + platform::scaled(4), top);
    p.ZoomLabel->move(left + platform::scaled(152), top + platform::scaled(4));
    p.Readout->move(left + platform::scaled(300), top + platform::scaled(4));
}

int outerwidth(const PageImages& p) { return p.ScrollBox1->width(); }

void showcolumn(const PageImages& p, int x, int leadin) {
    QScrollBar* bar = p.ScrollBox1->horizontalScrollBar();
    const int from = bar->value();
    if (x >= from && x < from + p.ScrollBox1->viewport()->width()) return;
    bar->setValue(x - leadin);  // the bar holds it to its range
}

void setfieldtext(QLineEdit* field, const QString& text) {
    field->setText(text);
    field->setCursorPosition(0);
}

void clearpage(platform::Canvas& upper, platform::Canvas& lower, const ondulo::PageScale& scale, int width) {
    for (platform::Canvas* c : {&upper, &lower}) {
        c->fillrect(QRect(0, 0, width, 1 << 20), Qt::white);
        c->setpencolor(Qt::black);
        c->moveto(0, scale.centre());
        c->lineto(width, scale.centre());
    }
}

QColor findmarkcolour() { return QColor(0, 120, 255); }

void markfind(platform::Canvas& upper, platform::Canvas& lower, int x) {
    for (platform::Canvas* c : {&upper, &lower}) c->fillrect(QRect(x, 0, 1, 1 << 20), findmarkcolour());
}

namespace {

bool onorbeyond(std::int32_t s, const ondulo::ClipLevelsInUse* levels) {
    return levels != nullptr && (s >= levels->maxclip || s <= levels->minclip);
}

// One channel on one image; the pen colour is set only when it changes.
template <typename Sample>
void drawchannel(platform::Canvas& canvas, const ondulo::PageTrace& trace, const ondulo::PageScale& scale,
                 const QColor& colour, const ondulo::ClipLevelsInUse* redlevels, Sample sample) {
    canvas.setpencolor(colour);
    QColor pen = colour;
    bool havepen = false;
    auto usepen = [&](std::int32_t s) {
        const QColor wanted = onorbeyond(s, redlevels) ? QColor(255, 0, 0) : colour;
        if (wanted != pen) {
            canvas.setpencolor(wanted);
            pen = wanted;
        }
    };
    const std::size_t count = trace.frames.size();
    for (std::size_t x = 0; x < count; ++x) {
        if (!trace.present[x]) {
            havepen = false;
            continue;
        }
        const int column = static_cast<int>(x);
        const std::int32_t s = sample(trace.frames[x]);
        if (!havepen) {
            canvas.moveto(column, scale.y(s));
            havepen = true;
        } else {
            usepen(s);
            canvas.lineto(column, scale.y(s));
        }
        // The segment from this frame on has no end here: draw its first pixel, which
        // line-to would have drawn, in the colour of a segment that stays at this sample.
        if (x + 1 < count && !trace.present[x + 1]) {
            usepen(s);
            canvas.lineto(column + 1, scale.y(s));
        }
    }
}

}  // namespace

void drawtrace(platform::Canvas& upper, platform::Canvas& lower, const ondulo::PageTrace& trace,
               const ondulo::PageScale& scale, const QColor& colour, const ondulo::ClipLevelsInUse* redlevels) {
    drawchannel(upper, trace, scale, colour, redlevels, [](const ondulo::TStereoFrame& f) { return f.left; });
    drawchannel(lower, trace, scale, colour, redlevels, [](const ondulo::TStereoFrame& f) { return f.right; });
}

QColor joincolour() { return QColor(160, 160, 160); }

void drawcolumns(platform::Canvas& upper, platform::Canvas& lower, const ondulo::Overview& columns,
                 const ondulo::PageScale& scale, const QColor& colour, const ondulo::ClipLevelsInUse* redlevels,
                 const std::vector<char>* red) {
    // Rows top to bottom, both included, of column x.
    const auto fill = [](platform::Canvas& c, int x, int y1, int y2, const QColor& col) {
        c.fillrect(QRect(x, std::min(y1, y2), 1, std::abs(y2 - y1) + 1), col);
    };
    const auto channel = [&](platform::Canvas& c, int x, const ondulo::SampleRange& r, const ondulo::SampleRange* before,
                             bool marked) {
        const int top = scale.y(r.max), bottom = scale.y(r.min);
        // A steep wave would leave gaps between the bars of neighbouring columns: the column
        // is joined to the one before in grey, outside its own bar and the centre line.
        const auto join = [&](int y1, int y2) {
            const int centre = scale.centre();
            if (centre > y1) fill(c, x, y1, std::min(y2, centre - 1), joincolour());
            if (centre < y2) fill(c, x, std::max(y1, centre + 1), y2, joincolour());
        };
        if (before != nullptr) {
            const int beforetop = scale.y(before->max), beforebottom = scale.y(before->min);
            if (beforebottom < top - 1) join(beforebottom, top - 1);
            if (beforetop > bottom + 1) join(bottom + 1, beforetop);
        }
        const bool clipped = onorbeyond(r.max, redlevels) || onorbeyond(r.min, redlevels);
        fill(c, x, top, bottom, clipped || marked ? QColor(255, 0, 0) : colour);
    };
    for (int x = 0; x < columns.columncount(); ++x) {
        const ondulo::OverviewColumn& column = columns.column(x);
        if (!column.filled) continue;
        const ondulo::OverviewColumn* before = x > 0 && columns.column(x - 1).filled ? &columns.column(x - 1) : nullptr;
        const bool marked = red != nullptr && static_cast<std::size_t>(x) < red->size() && (*red)[static_cast<std::size_t>(x)];
        channel(upper, x, column.left, before ? &before->left : nullptr, marked);
        channel(lower, x, column.right, before ? &before->right : nullptr, marked);
    }
}

QString zoomtext(ondulo::FramesPerColumn zoom) {
    return zoom == 1 ? QStringLiteral("1 frame per pixel") : QStringLiteral("%1 frames per pixel").arg(zoom);
}

double TimeRuler::labelstep(ondulo::FramesPerColumn zoom) {
    static constexpr double steps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30,
                                       60,    120,   300,   600,  900,  1800, 3600};
    const double least = 100.0 * static_cast<double>(zoom) / ondulo::kFramesPerSecond;
    for (double s : steps)
        if (s >= least) return s;
    return std::ceil(least / 3600) * 3600;
}

void TimeRuler::setpage(ondulo::FrameIndex first, ondulo::FramesPerColumn zoom) {
    if (first == first_ && zoom == zoom_) return;
    first_ = first;
    zoom_ = std::max<ondulo::FramesPerColumn>(zoom, 1);
    update();
}

void TimeRuler::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, QColor(240, 240, 240));
    painter.setPen(Qt::black);
    painter.drawLine(area.left(), 0, area.right(), 0);
    const double step = labelstep(zoom_);
    const double minor = step / (step == 15 || step == 900 ? 3 : 5);
    const double perpixel = static_cast<double>(zoom_) / ondulo::kFramesPerSecond;  // seconds per column
    const double from = (static_cast<double>(first_) / ondulo::kFramesPerSecond) + area.left() * perpixel;
    const double to = (static_cast<double>(first_) / ondulo::kFramesPerSecond) + (area.right() + 1) * perpixel;
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    const QFontMetrics metrics = painter.fontMetrics();
    // Ticks are counted in minor steps from time 0, so they fall on the same times on every page.
    const auto firsttick = static_cast<long long>(std::floor(from / minor)) - 1;
    const auto lasttick = static_cast<long long>(std::ceil(to / minor)) + 1;
    const long long perlabel = std::llround(step / minor);
    // The text of a label reaches back to the left of its tick.
    const long long back = perlabel * 2;
    for (long long i = firsttick - back; i <= lasttick; ++i) {
        const double t = static_cast<double>(i) * minor;
        const double frames = t * ondulo::kFramesPerSecond - static_cast<double>(first_);
        const int x = static_cast<int>(std::floor(frames / static_cast<double>(zoom_)));
        const bool labelled = i % perlabel == 0;
        painter.drawLine(x, 0, x, labelled ? height() / 2 : height() / 4);
        if (labelled) {
            const QString text = QString::number(t, 'f', decimals) + QStringLiteral(" s");
            painter.drawText(x + 2, height() - metrics.descent() - 1, text);
        }
    }
}

bool SearchProgress::progresspoint(ondulo::FrameIndex frame) {
    const bool draw = !drawn_ || std::chrono::steady_clock::now() - lastdrawn_ >= std::chrono::milliseconds(40);
    if (draw) showtime(frame);
    else skipped_ = frame;
    platform::processmessages();
    if (stopflag_ != 1) return false;
    if (!draw) showtime(frame);
    return true;
}

void SearchProgress::showlast() {
    if (skipped_ >= 0) showtime(skipped_);
}

void SearchProgress::showtime(ondulo::FrameIndex frame) {
    setfieldtext(field_, QString::fromStdString(ondulo::pagestarttext(frame, 7)));
    field_->repaint();
    lastdrawn_ = std::chrono::steady_clock::now();
    drawn_ = true;
    skipped_ = -1;
}

PageScrollBox::PageScrollBox(QWidget* parent) : QScrollArea(parent) { setFocusPolicy(Qt::StrongFocus); }

bool PageScrollBox::event(QEvent* event) {
    const bool handled = QScrollArea::event(event);
    // The box's own paint covers only its frame (the view lies over the rest): colour the
    // frame while the box has the focus.
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        const int w = frameWidth();
        const QRegion frame = QRegion(rect()).subtracted(QRegion(rect().adjusted(w, w, -w, -w)));
        for (const QRect& band : frame) painter.fillRect(band, palette().color(QPalette::Highlight));
    }
    return handled;
}

void PageScrollBox::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = horizontalScrollBar();
    switch (event->key()) {
        case Qt::Key_Home: bar->setValue(bar->minimum()); break;
        case Qt::Key_End: bar->setValue(bar->maximum()); break;
        case Qt::Key_PageUp: bar->setValue(bar->value() - viewport()->width()); break;
        case Qt::Key_PageDown: bar->setValue(bar->value() + viewport()->width()); break;
        default: QScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void PageScrollBox::focusInEvent(QFocusEvent* event) {
    QScrollArea::focusInEvent(event);
    update();
}

void PageScrollBox::focusOutEvent(QFocusEvent* event) {
    QScrollArea::focusOutEvent(event);
    update();
}

}  // namespace viewers
