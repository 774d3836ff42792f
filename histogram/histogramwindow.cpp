#include "histogram/histogramwindow.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "core/measures/dynamicrange.h"
#include "core/reports/levelstatistics.h"
#include "core/views/histogramview.h"
#include "platform/glyphs.h"
#include "platform/paintbox.h"
#include "platform/scrollbar.h"
#include "platform/ui.h"

namespace {

QString decimal(std::int64_t value) { return QString::number(value); }

constexpr int kClipLine = 16;                     // a line of clipped samples in the box
constexpr int kClipLinesHeight = 4 * kClipLine;  // two under each level

const ondulo::LevelCounts& nocounts() {
    static const ondulo::LevelCounts zero{};
    return zero;
}

}  // namespace

THistogram::THistogram(QWidget* parent) : platform::Form(parent) {
    setObjectName(QStringLiteral("Histogram"));
    setWindowTitle(QStringLiteral("Histogram"));
    setFont(platform::windowfont());
    platform::placewindow(this, 800, 600);

    PaintBox2 = new platform::PaintBox(this);
    PaintBox2->setObjectName(QStringLiteral("PaintBox2"));
    platform::place(PaintBox2, 56, 8, 516, 256);
    PaintBox1 = new platform::PaintBox(this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    platform::place(PaintBox1, 56, 282, 516, 256);

    Label7 = platform::label(this, "Label7", QStringLiteral("Left"), 0, 16);
    Label9 = platform::label(this, "Label9", QStringLiteral("Channel"), 0, 32);
    Label8 = platform::label(this, "Label8", QStringLiteral("Right"), 0, 280);
    Label10 = platform::label(this, "Label10", QStringLiteral("Channel"), 0, 296);
    Label1 = platform::label(this, "Label1", QString(), 576, 0);
    Label2 = platform::label(this, "Label2", QString(), 576, 240);
    Label3 = platform::label(this, "Label3", QString(), 576, 272);
    Label4 = platform::label(this, "Label4", QString(), 576, 512);
    Label5 = platform::label(this, "Label5", QString(), 8, 544);

    ScrollBar1 = new platform::ScrollBar(Qt::Horizontal, this);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    platform::place(ScrollBar1, 56, 544, 516, 20);
    ScrollBar1->setRange(0, ondulo::columnpositions(ondulo::kCoarsestBin) - 1);
    ScrollBar1->setSingleStep(1);
    ScrollBar1->setPageStep(1);  // the large change; the thumb shows the 512 columns in view
    ScrollBar1->setinview(ondulo::kViewColumns);
    ScrollBar1->setValue(0);

    Label6 = platform::label(this, "Label6", QString(), 576, 544);

    BitBtn1 = new QPushButton(platform::zoomglyph(true), QStringLiteral("Zoomin"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    platform::place(BitBtn1, 696, 8, 90, 35);
    BitBtn2 = new QPushButton(platform::zoomglyph(false), QStringLiteral("Zoomout"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    platform::place(BitBtn2, 696, 56, 90, 35);
    CheckBox1 = new QCheckBox(QStringLiteral("Floating x as"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    platform::place(CheckBox1, 680, 128, 97, 17);
    CheckBox1->adjustSize();  // room for the whole caption in any font
    Button1 = new QPushButton(QStringLiteral("Watch &Low Levels"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    platform::place(Button1, 656, 152, 129, 41);
    Button2 = new QPushButton(QStringLiteral("Watch &Clipping Zone"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    platform::place(Button2, 656, 208, 129, 41);

    GroupBox1 = new QGroupBox(QStringLiteral("Clipping levels"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // Two lines under each level for its clipped samples: the box is 64 units taller than
    // the levels alone need, and the box below moves down by as much.
    platform::place(GroupBox1, 616, 304, 169, 81 + kClipLinesHeight);
    Label11 = platform::label(GroupBox1, "Label11", QStringLiteral("Minimum level"), 13, 25);
    Label13 = platform::label(GroupBox1, "Label13", QString(), 105, 25);
    MinClipLeft = platform::label(GroupBox1, "MinClipLeft", QString(), 21, 25 + kClipLine);
    MinClipRight = platform::label(GroupBox1, "MinClipRight", QString(), 21, 25 + 2 * kClipLine);
    Label12 = platform::label(GroupBox1, "Label12", QStringLiteral("Maximum level"), 12, 49 + 2 * kClipLine);
    Label14 = platform::label(GroupBox1, "Label14", QString(), 105, 49 + 2 * kClipLine);
    MaxClipLeft = platform::label(GroupBox1, "MaxClipLeft", QString(), 21, 49 + 3 * kClipLine);
    MaxClipRight = platform::label(GroupBox1, "MaxClipRight", QString(), 21, 49 + 4 * kClipLine);
    GroupBox2 = new QGroupBox(QStringLiteral("Maxima and minima"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    platform::place(GroupBox2, 616, 400 + kClipLinesHeight, 169, 81);
    Label15 = platform::label(GroupBox2, "Label15", QStringLiteral("Minimum level"), 12, 25);
    Label16 = platform::label(GroupBox2, "Label16", QString(), 105, 25);
    Label17 = platform::label(GroupBox2, "Label17", QStringLiteral("Maximum level"), 8, 49);
    Label18 = platform::label(GroupBox2, "Label18", QString(), 105, 49);
    // One line under the boxes: the window's bottom edge is 21 units below them.
    DrLabel = platform::label(this, "DrLabel", QString(), 616, 548);
    PeakLabel = platform::label(this, "PeakLabel", QString(), 664, 548);

    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, CheckBox1);
    setTabOrder(CheckBox1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, ScrollBar1);

    platform::wire(BitBtn1, &QPushButton::clicked, this, &THistogram::BitBtn1Click);
    platform::wire(BitBtn2, &QPushButton::clicked, this, &THistogram::BitBtn2Click);
    platform::wire(Button1, &QPushButton::clicked, this, &THistogram::Button1Click);
    platform::wire(Button2, &QPushButton::clicked, this, &THistogram::Button2Click);
    for (platform::PaintBox* box : {PaintBox2, PaintBox1})
        connect(box, &platform::PaintBox::mousedown, this,
                [this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
                    platform::handle([&] { PaintBox2MouseDown(b, s, x, y); });
                });
    platform::wire(ScrollBar1, &QScrollBar::valueChanged, this, &THistogram::ScrollBar1Change);

    FormCreate();
}

void THistogram::FormCreate() {
    PaintBox2->setCursor(platform::zoomcursor(true));
    PaintBox1->setCursor(platform::zoomcursor(true));
    binsize = ondulo::kCoarsestBin;
    ScrollBar1->setMaximum(ondulo::columnpositions(binsize) - 1);
    ScrollBar1->setValue(0);
    scrollstart = 0;
}

void THistogram::clean() {
    binsize = ondulo::kCoarsestBin;
    ScrollBar1->setMaximum(ondulo::columnpositions(binsize) - 1);
    ScrollBar1->setValue(0);
    scrollstart = 0;
}

void THistogram::settrack(std::shared_ptr<ondulo::Track> shown) {
    track_ = std::move(shown);
    if (track_ && track_->analysed()) takedetections(*track_->analysis());
    update();
}

const ondulo::LevelCounts& THistogram::leftcounts() const {
    return track_ && track_->analysed() ? track_->left() : nocounts();
}

const ondulo::LevelCounts& THistogram::rightcounts() const {
    return track_ && track_->analysed() ? track_->right() : nocounts();
}

void THistogram::mincliplevelp(std::int32_t level) {
    platform::settext(Label13, level == ondulo::kNoMinClip ? QStringLiteral("no") : decimal(level));
}

void THistogram::maxcliplevelp(std::int32_t level) {
    platform::settext(Label14, level == ondulo::kNoMaxClip ? QStringLiteral("no") : decimal(level));
}

ondulo::ClipLevels THistogram::shownclip() const {
    return track_ && track_->analysed() ? track_->analysis()->clip : ondulo::ClipLevels{};
}

void THistogram::takedetections(const ondulo::LevelAnalysis& found) {
    const ondulo::ClipLevels& clip = found.clip;
    const ondulo::ExtremeLevels& extremes = found.extremes;
    maxcliplevelp(clip.maxclip);
    mincliplevelp(clip.minclip);
    // Nothing counted: there is no lowest or highest level to show.
    platform::settext(Label16, extremes.any ? decimal(extremes.minlevel) : QStringLiteral("no"));
    platform::settext(Label18, extremes.any ? decimal(extremes.maxlevel) : QStringLiteral("no"));

    // The samples the pass went over, its silent lead-in included: the share of a channel.
    const ondulo::FrameIndex samples = found.pass.firstcounted + found.pass.framescounted;
    // Counts of part of the file say so, as the lists do.
    QString title = QStringLiteral("Histogram");
    if (found.pass.stopped || found.pass.fileendedearly)
        title += QStringLiteral(" (partial: ") +
                 (found.pass.stopped ? QStringLiteral("stopped at ") : QStringLiteral("the file ended at ")) +
                 QString::fromStdString(ondulo::secondstext(samples)) + QStringLiteral(" s)");
    setWindowTitle(title);
    const ondulo::LevelStatistics stats = ondulo::levelstatistics(leftcounts(), rightcounts(), {clip.minclip, clip.maxclip});
    const auto line = [samples](QLabel* label, bool found, char channel, std::int64_t clipped) {
        platform::settext(label, found ? QString::fromStdString(ondulo::clippedsamplestext(channel, clipped, samples))
                                       : QString());
    };
    line(MinClipLeft, clip.minclipfound, 'L', stats.lowleft);
    line(MinClipRight, clip.minclipfound, 'R', stats.lowright);
    line(MaxClipLeft, clip.maxclipfound, 'L', stats.highleft);
    line(MaxClipRight, clip.maxclipfound, 'R', stats.highright);
    showdr();
    platform::settext(PeakLabel, found.extremes.any ? QStringLiteral("Peak %1 / %2").arg(stats.peakleft).arg(stats.peakright)
                                                    : QString());
}

void THistogram::showdr() {
    if (!track_ || !track_->dr()) {
        platform::settext(DrLabel, QString());
        DrLabel->setToolTip(QString());
        return;
    }
    const ondulo::measures::DrResult& dr = *track_->dr();
    const auto channel = [](const std::optional<double>& x) {
        return x ? QString::number(std::round(*x * 10) / 10 + 0.0, 'f', 1) + QStringLiteral(" dB") : QStringLiteral("-");
    };
    platform::settext(DrLabel, QString::fromStdString(ondulo::measures::drtext(dr.dr)));
    DrLabel->setToolTip(dr.dr ? QStringLiteral("left ") + channel(dr.channels[0].dr) + QStringLiteral(", right ") +
                                    channel(dr.channels[1].dr)
                              : QString::fromStdString(ondulo::measures::drmissingtext(dr.missing)));
}

void THistogram::paintEvent(QPaintEvent* event) {
    platform::Form::paintEvent(event);
    paintreport_.run([this] { FormPaint(); });
}

void THistogram::FormPaint() {
    scrollstart = ondulo::viewstart(ScrollBar1->value(), binsize);
    QImage& lower = PaintBox1->image();
    QImage& upper = PaintBox2->image();
    const ondulo::HistogramChart chart =
        ondulo::histogramchart(leftcounts(), rightcounts(), scrollstart, binsize, CheckBox1->isChecked(), lower.height());
    platform::settext(Label5, decimal(chart.lowestlevel));
    platform::settext(Label6, decimal(chart.highestlevel));

    lower.fill(Qt::white);
    upper.fill(Qt::white);
    platform::settext(Label1, decimal(chart.top));
    platform::settext(Label3, decimal(chart.top));
    platform::settext(Label2, decimal(chart.bottom));
    platform::settext(Label4, decimal(chart.bottom));

    if (chart.bars) {
        platform::Canvas lowercanvas(lower), uppercanvas(upper);
        lowercanvas.setpencolor(Qt::black);
        uppercanvas.setpencolor(Qt::black);
        for (std::size_t k = 0; k < ondulo::kViewColumns; ++k) {
            const int x = static_cast<int>(k) + ondulo::kBarMargin;
            lowercanvas.moveto(x, lower.height());
            lowercanvas.lineto(x, chart.righty[k]);
            uppercanvas.moveto(x, upper.height());
            uppercanvas.lineto(x, chart.lefty[k]);
        }
    }
    PaintBox1->update();
    PaintBox2->update();
}

// Binsize first: the scroll bar's change handling, run by a new maximum or position,
// snaps to it.
void THistogram::moveview(const ondulo::ViewMove& move) {
    binsize = move.binsize;
    ScrollBar1->setMaximum(move.maximum);
    ScrollBar1->setValue(move.position);
    ScrollBar1->setPageStep(move.largechange);
    ScrollBar1->setSingleStep(move.smallchange);
    update();
}

void THistogram::PaintBox2MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int) {
    if (const auto move = ondulo::zoomclick(ScrollBar1->value(), binsize, zoomout, X, PaintBox1->width())) moveview(*move);
}

void THistogram::BitBtn1Click() {
    zoomout = false;
    PaintBox2->setCursor(platform::zoomcursor(true));
    PaintBox1->setCursor(platform::zoomcursor(true));
}

void THistogram::BitBtn2Click() {
    zoomout = true;
    PaintBox2->setCursor(platform::zoomcursor(false));
    PaintBox1->setCursor(platform::zoomcursor(false));
}

void THistogram::Button1Click() { moveview(ondulo::watchlowlevels()); }

void THistogram::Button2Click() {
    if (const auto move = ondulo::watchclippingzone(shownclip())) moveview(*move);
}

void THistogram::ScrollBar1Change() {
    const std::int32_t P = ScrollBar1->value();
    if (P == scrollstart) return;
    scrollstart = ondulo::snapviewstart(P, binsize);
    ScrollBar1->setValue(scrollstart);
    update();
}
