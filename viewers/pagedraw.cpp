#include "viewers/pagedraw.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "platform/paintbox.h"
#include "platform/ui.h"

namespace viewers {

PageImages makeimages(QDialog* form, int left, int top, int width, int height, int imageheight, int image2top) {
    PageImages p{};
    p.ScrollBox1 = new QScrollArea(form);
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
    content->resize(p.Image1->width(), p.Image2->geometry().bottom() + 1);
    p.ScrollBox1->setWidget(content);
    return p;
}

void sizetoscreen(QDialog* form, const PageImages& p) {
    const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const QSize frame = form->frameGeometry().size() - form->geometry().size();
    form->resize(area.size() - frame);
    form->move(area.topLeft());

    QScrollArea* box = p.ScrollBox1;
    box->resize(form->width() - box->x(), form->height() - 10);
    const int clientheight = box->height() - 2 * box->frameWidth() - box->horizontalScrollBar()->sizeHint().height();
    const int h = clientheight / 2 - 3;
    p.Image1->resize(p.Image1->width(), h);
    p.Image2->setGeometry(p.Image2->x(), h + 6, p.Image2->width(), h);
    box->widget()->resize(p.Image1->width(), p.Image2->geometry().bottom() + 1);
}

int outerwidth(const PageImages& p) { return p.ScrollBox1->width(); }

void clearpage(platform::Canvas& upper, platform::Canvas& lower, const ondulo::PageScale& scale, int width) {
    for (platform::Canvas* c : {&upper, &lower}) {
        c->fillrect(QRect(0, 0, width, 1 << 20), Qt::white);
        c->setpencolor(Qt::black);
        c->moveto(0, scale.centre());
        c->lineto(width, scale.centre());
    }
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
    for (std::size_t x = 0; x < trace.frames.size(); ++x) {
        if (!trace.present[x]) {
            havepen = false;
            continue;
        }
        const std::int32_t s = sample(trace.frames[x]);
        if (!havepen) {
            canvas.moveto(static_cast<int>(x), scale.y(s));
            havepen = true;
            continue;
        }
        const QColor wanted = onorbeyond(s, redlevels) ? QColor(255, 0, 0) : colour;
        if (wanted != pen) {
            canvas.setpencolor(wanted);
            pen = wanted;
        }
        canvas.lineto(static_cast<int>(x), scale.y(s));
    }
}

}  // namespace

void drawtrace(platform::Canvas& upper, platform::Canvas& lower, const ondulo::PageTrace& trace,
               const ondulo::PageScale& scale, const QColor& colour, const ondulo::ClipLevelsInUse* redlevels) {
    drawchannel(upper, trace, scale, colour, redlevels, [](const ondulo::TStereoFrame& f) { return f.left; });
    drawchannel(lower, trace, scale, colour, redlevels, [](const ondulo::TStereoFrame& f) { return f.right; });
}

bool SearchProgress::progresspoint(ondulo::FrameIndex frame) {
    const bool draw = !drawn_ || std::chrono::steady_clock::now() - lastdrawn_ >= std::chrono::milliseconds(40);
    if (draw) showtime(frame);
    platform::processmessages();
    if (stopflag_ != 1) return false;
    if (!draw) showtime(frame);
    return true;
}

void SearchProgress::showtime(ondulo::FrameIndex frame) {
    field_->setText(QString::fromStdString(ondulo::pagestarttext(frame, 7)));
    field_->repaint();
    lastdrawn_ = std::chrono::steady_clock::now();
    drawn_ = true;
}

}  // namespace viewers
