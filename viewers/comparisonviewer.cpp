#include "viewers/comparisonviewer.h"

#include <utility>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "evaluator/parser.h"
#include "platform/dialogs.h"
#include "platform/longloop.h"
#include "platform/paintbox.h"
#include "platform/ui.h"
#include "core/scans/comparison.h"
#include "core/reports/comparedframes.h"
#include "core/reports/filecomparison.h"

Tcompvieuwer::Tcompvieuwer(QWidget* parent) : viewers::PageViewer(parent) {
    setObjectName(QStringLiteral("compvieuwer"));
    setWindowTitle(QStringLiteral("Compare Files"));
    setFont(platform::windowfont());
    platform::placewindow(this, 696, 480);

    Label3 = platform::label(this, "Label3", QStringLiteral("Startposition (sec)"), 8, 0);
    Edit1 = platform::edit(this, "Edit1", QStringLiteral("0"), 8, 16, 81, 24);
    Button3 = platform::button(this, "Button3", QStringLiteral("&Goto"), 96, 16, 49, 25);
    Label4 = platform::label(this, "Label4", QStringLiteral("Amplification"), 8, 56);
    Label5 = platform::label(this, "Label5", QStringLiteral("Label5"), 88, 56);
    Button4 = platform::button(this, "Button4", QStringLiteral("&Next page"), 16, 88, 113, 41);
    Button5 = platform::button(this, "Button5", QStringLiteral("&one page back"), 16, 144, 113, 41);

    GroupBox1 = new QGroupBox(QStringLiteral("Search"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    platform::place(GroupBox1, 8, 200, 137, 169);
    Button1 = platform::button(GroupBox1, "Button1", QStringLiteral("&Search Difference"), 8, 32, 121, 49);
    Button2 = platform::button(GroupBox1, "Button2", QStringLiteral("&Stop search"), 8, 96, 121, 49);
    Button2->setEnabled(false);
    FindLabel = platform::label(this, "FindLabel", QString(), 8, 376);

    images_ = viewers::makeimages(this, 152, 0, 489, 401, 105, 208);
    ScrollBox1 = images_.ScrollBox1;
    Image1 = images_.Image1;
    Image2 = images_.Image2;
    wirezoom();

    setTabOrder(Edit1, ScrollBox1);
    setTabOrder(ScrollBox1, Button3);
    setTabOrder(Button3, Button4);
    setTabOrder(Button4, Button5);
    setTabOrder(Button5, Button1);
    setTabOrder(Button1, Button2);

    platform::wire(Button3, &QPushButton::clicked, this, &Tcompvieuwer::Button3Click);
    platform::wire(Edit1, &QLineEdit::returnPressed, this, &Tcompvieuwer::Button3Click);
    platform::wire(Button4, &QPushButton::clicked, this, &Tcompvieuwer::Button4Click);
    platform::wire(Button5, &QPushButton::clicked, this, &Tcompvieuwer::Button5Click);
    platform::wire(Button1, &QPushButton::clicked, this, &Tcompvieuwer::Button1Click);
    platform::wire(Button2, &QPushButton::clicked, this, &Tcompvieuwer::Button2Click);
}

Tcompvieuwer::~Tcompvieuwer() = default;

void Tcompvieuwer::clean() {
    if (pair_) {
        pair_->dropoffsets();
        takerange();
    }
}

void Tcompvieuwer::setpair(std::shared_ptr<ondulo::Pair> compared) {
    pair_ = std::move(compared);
    filename1 = platform::pathfrombytes(pair_->first().path());
    filename2 = platform::pathfrombytes(pair_->second().path());
    takerange();
}

void Tcompvieuwer::takerange() { paintedzoom_ = 0; }

ondulo::FrameCount Tcompvieuwer::samplecount() const {
    return pair_ ? static_cast<ondulo::FrameCount>(pair_->range().samplecount) : 0;
}

ondulo::FrameOffset Tcompvieuwer::offset1() const { return pair_ ? pair_->range().offset1 : 0; }

ondulo::FrameOffset Tcompvieuwer::offset2() const { return pair_ ? pair_->range().offset2 : 0; }

void Tcompvieuwer::FormShow() {
    const ondulo::FrameIndex find = std::exchange(findtoshow, -1);
    markedfind = -1;
    paintedzoom_ = 0;
    setWindowTitle(filename1 + QStringLiteral(" compared with  ") + filename2);
    pagestart = 0;
    fittoscreen();
    // Both or neither: the paint reads nothing unless both files are open.
    stream1.reset();
    stream2.reset();
    if (!pair_) return;
    auto first = pair_->first().reader();
    auto second = pair_->second().reader();
    stream1 = std::move(first);
    stream2 = std::move(second);
    dataframes1_ = ondulo::dataframes(*stream1);
    dataframes2_ = ondulo::dataframes(*stream2);
    if (find >= 0) showdifference(find);
}

void Tcompvieuwer::showdifference(ondulo::FrameIndex k) {
    setzoom(1);  // a difference is shown frame by frame
    markedfind = k;
    pagestart = ondulo::differencepage(k, samplecount(), pagewidth());
    viewers::showcolumn(images_, static_cast<int>(k - pagestart), static_cast<int>(ondulo::kDifferenceLeadIn));
    invalidatepage();
}

void Tcompvieuwer::FormHide() {
    stream1.reset();
    stream2.reset();
}

void Tcompvieuwer::FormPaint() {
    if (!stream1 || !stream2) return;  // a file could not be opened: nothing to read
    const int W = pagewidth();
    const ondulo::FramesPerColumn Z = zoom();
    const ondulo::CompareRange range{0, samplecount(), offset1(), offset2()};
    pagestart = ondulo::keepcomparepage(pagestart, range.samplecount, W * Z);
    const ondulo::FrameIndex first1 = ondulo::FrameIndex{pagestart} + range.offset1;
    const ondulo::FrameIndex first2 = ondulo::FrameIndex{pagestart} + range.offset2;
    std::int32_t A;
    if (Z == 1) {
        // Frames a file does not have (before its first frame or past its data) are not drawn.
        trace1_ = ondulo::comparetrace(*stream1, first1, W, dataframes1_);
        trace2_ = ondulo::comparetrace(*stream2, first2, W, dataframes2_);
        A = ondulo::amplification(ondulo::tracepeak(trace2_, ondulo::tracepeak(trace1_)));
    } else {
        if (paintedzoom_ != Z || paintedstart_ != pagestart || columns1_.columncount() != W) {
            columns1_ = ondulo::zoomcolumns(*stream1, first1, Z, W, dataframes1_);
            columns2_ = ondulo::zoomcolumns(*stream2, first2, Z, W, dataframes2_);
            differing_ = ondulo::differingcolumns(*stream1, *stream2, {pagestart, range.samplecount, range.offset1, range.offset2}, Z, W);
        }
        A = ondulo::amplification(ondulo::columnspeak(columns2_, ondulo::columnspeak(columns1_)));
    }
    paintedstart_ = pagestart;
    paintedzoom_ = Z;
    platform::settext(Label5, QString::number(A));
    // While a search runs the field shows its progress instead.
    if (!searching()) viewers::setfieldtext(Edit1, QString::fromStdString(ondulo::pagestarttext(pagestart, 15)));

    const ondulo::PageScale scale(Image1->height(), A);
    platform::Canvas upper(Image1->image()), lower(Image2->image());
    viewers::clearpage(upper, lower, scale, Image1->width());
    // A difference of a few units is less than a pixel at the page's scale: its column is
    // marked and its samples told.
    QString found;
    if (markedfind >= pagestart && markedfind < ondulo::FrameIndex{pagestart} + W * Z) {
        viewers::markfind(upper, lower, static_cast<int>((markedfind - pagestart) / Z));
        if (Z == 1) {
            const auto x = static_cast<std::size_t>(markedfind - pagestart);
            found = QStringLiteral("Difference at\n%1 s:").arg(QString::fromStdString(ondulo::secondstext(markedfind)));
            const auto channel = [&](const char* name, auto sample) {
                const auto text = [&](const ondulo::PageTrace& t) {
                    return t.present[x] ? QString::number(sample(t.frames[x])) : QStringLiteral("none");
                };
                QString line = QStringLiteral("\n%1 %2, %3").arg(QLatin1String(name), text(trace1_), text(trace2_));
                if (trace1_.present[x] && trace2_.present[x])
                    line += QStringLiteral(": %1").arg(sample(trace1_.frames[x]) - sample(trace2_.frames[x]));
                return line;
            };
            found += channel("L", [](const ondulo::TStereoFrame& f) { return std::int32_t{f.left}; });
            found += channel("R", [](const ondulo::TStereoFrame& f) { return std::int32_t{f.right}; });
        }
    }
    platform::settext(FindLabel, found);
    if (Z == 1) {
        viewers::drawtrace(upper, lower, trace2_, scale, QColor(255, 0, 0), nullptr);
        viewers::drawtrace(upper, lower, trace1_, scale, Qt::black, nullptr);
    } else {
        // A column holding a differing frame is red in both files.
        viewers::drawcolumns(upper, lower, columns2_, scale, QColor(255, 0, 0), nullptr, nullptr);
        viewers::drawcolumns(upper, lower, columns1_, scale, Qt::black, nullptr, &differing_);
    }
    images_.Ruler->setpage(pagestart, Z);
    Image1->update();
    Image2->update();
}

QString Tcompvieuwer::readout(int column) const {
    if (!stream1 || !stream2 || paintedzoom_ == 0 || column < 0 || column >= pagewidth()) return {};
    const ondulo::FrameIndex first = paintedstart_ + ondulo::FrameIndex{column} * paintedzoom_;
    const QString time = QString::number(static_cast<double>(first) / ondulo::kFramesPerSecond, 'f', 4);
    if (paintedzoom_ == 1) {
        const auto x = static_cast<std::size_t>(column);
        if (x >= trace1_.present.size()) return {};
        const auto channel = [&](const char* name, auto sample) {
            const auto text = [&](const ondulo::PageTrace& t) {
                return t.present[x] ? QString::number(sample(t.frames[x])) : QStringLiteral("none");
            };
            QString part = QStringLiteral("   %1 %2 / %3").arg(QLatin1String(name), text(trace1_), text(trace2_));
            if (trace1_.present[x] && trace2_.present[x])
                part += QStringLiteral(" (%1)").arg(sample(trace1_.frames[x]) - sample(trace2_.frames[x]));
            return part;
        };
        return QStringLiteral("%1 s   frame %2").arg(time).arg(first) +
               channel("L", [](const ondulo::TStereoFrame& f) { return std::int32_t{f.left}; }) +
               channel("R", [](const ondulo::TStereoFrame& f) { return std::int32_t{f.right}; });
    }
    QString text = QStringLiteral("%1 s   frames %2 to %3").arg(time).arg(first).arg(first + paintedzoom_ - 1);
    const auto range = [](const ondulo::Overview& o, int c, bool left) {
        if (c >= o.columncount() || !o.column(c).filled) return QStringLiteral("none");
        const ondulo::SampleRange& r = left ? o.column(c).left : o.column(c).right;
        return QStringLiteral("%1 to %2").arg(r.min).arg(r.max);
    };
    text += QStringLiteral("   L %1 / %2   R %3 / %4")
                .arg(range(columns1_, column, true), range(columns2_, column, true), range(columns1_, column, false),
                     range(columns2_, column, false));
    const auto x = static_cast<std::size_t>(column);
    if (x < differing_.size() && differing_[x]) text += QStringLiteral("   differ");
    return text;
}

void Tcompvieuwer::Button3Click() {
    paintreport_.rearm();
    markedfind = -1;
    pagestart = ondulo::holdframe(ondulo::frameofseconds(ondulo::exprtofloat(Edit1->text().toStdString())));
    invalidatepage();
}

void Tcompvieuwer::Button4Click() {
    paintreport_.rearm();
    markedfind = -1;
    pagestart = ondulo::holdframe(ondulo::FrameIndex{pagestart} + pagewidth() * zoom());
    invalidatepage();
}

void Tcompvieuwer::Button5Click() {
    paintreport_.rearm();
    markedfind = -1;
    pagestart = ondulo::holdframe(ondulo::FrameIndex{pagestart} - pagewidth() * zoom());  // no lower bound here
    invalidatepage();
}

void Tcompvieuwer::Button1Click() {
    if (searching() || !pair_) return;
    platform::LongLoop loop(this, {Button1, Button2, {}, {}, [this] { stopflag = 1; }});
    markedfind = -1;
    repaint();
    stopflag = 0;

    // The search reads through readers of its own: paints in between move only the streams.
    const int W = pagewidth();
    const ondulo::FrameIndex S = ondulo::FrameIndex{pagestart} + W * zoom();  // after the whole page
    viewers::SearchProgress progress(Edit1, stopflag);
    const ondulo::DifferenceSearch found = pair_->nextdifference(S, &progress);
    const ondulo::ScanResult& r = found.first;
    paintreport_.rearm();
    switch (r.end) {
        case ondulo::ScanEnd::Found:
            showdifference(r.frame);
            break;
        case ondulo::ScanEnd::Stopped:
            break;  // no repaint: the field keeps the last progress time
        case ondulo::ScanEnd::End: {
            progress.showlast();
            pagestart = 0;
            // A file that ran out, or sound that only one file holds, is told on lines of its own.
            QString text = QStringLiteral("No difference found");
            for (const ondulo::CoverageNote& note :
                 ondulo::coveragenotes(found.coverage, filename1.toStdString(), filename2.toStdString()))
                if (!note.quiet) text += QStringLiteral("\n") + QString::fromStdString(note.text);
            platform::dialogs().messagebox(text, QStringLiteral("Result Search"));
            invalidatepage();
            break;
        }
    }
}

void Tcompvieuwer::Button2Click() { stopflag = 1; }
