#include "viewers/waveformviewer.h"

#include <algorithm>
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
#include "core/scans/clippingsearch.h"

TWavevieuwer::TWavevieuwer(QWidget* parent) : viewers::PageViewer(parent) {
    setObjectName(QStringLiteral("Wavevieuwer"));
    setWindowTitle(QStringLiteral("View the Wav. file"));
    setFont(platform::windowfont());
    platform::placewindow(this, 800, 600);

    Label1 = platform::label(this, "Label1", QStringLiteral("startposition (sec.)"), 8, 8);
    Edit1 = platform::edit(this, "Edit1", QStringLiteral("0"), 0, 40, 97, 24);
    Button3 = platform::button(this, "Button3", QStringLiteral("&Goto"), 104, 32, 41, 41);
    Label2 = platform::label(this, "Label2", QStringLiteral("Amplification"), 0, 80, true);
    Label3 = platform::label(this, "Label3", QStringLiteral("1"), 88, 80, true);
    Button4 = platform::button(this, "Button4", QStringLiteral("&Next page"), 16, 112, 105, 41);
    Button5 = platform::button(this, "Button5", QStringLiteral("&one page back"), 16, 168, 105, 41);

    GroupBox1 = new QGroupBox(QStringLiteral("Search for clipping"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    platform::place(GroupBox1, 0, 256, 145, 273);
    Label4 = platform::label(GroupBox1, "Label4", QStringLiteral("Minimum length of "), 8, 25);
    Label5 = platform::label(GroupBox1, "Label5", QStringLiteral("clipping zone"), 16, 49);
    Edit2 = platform::edit(GroupBox1, "Edit2", QStringLiteral("6"), 16, 73, 41, 24);
    Label6 = platform::label(GroupBox1, "Label6", QStringLiteral("samples"), 72, 81);
    Button1 = platform::button(GroupBox1, "Button1", QStringLiteral("Search for &Clipping"), 8, 128, 129, 41);
    Button2 = platform::button(GroupBox1, "Button2", QStringLiteral("&Stop search"), 8, 200, 129, 41);
    Button2->setEnabled(false);

    images_ = viewers::makeimages(this, 150, 0, 516, 566, 256, 278);
    ScrollBox1 = images_.ScrollBox1;
    Image1 = images_.Image1;
    Image2 = images_.Image2;
    wirezoom();

    setTabOrder(ScrollBox1, Edit1);
    setTabOrder(Edit1, Button3);
    setTabOrder(Button3, Button4);
    setTabOrder(Button4, Button5);
    setTabOrder(Button5, Edit2);
    setTabOrder(Edit2, Button1);
    setTabOrder(Button1, Button2);

    platform::wire(Button3, &QPushButton::clicked, this, &TWavevieuwer::Button3Click);
    platform::wire(Edit1, &QLineEdit::returnPressed, this, &TWavevieuwer::Button3Click);
    platform::wire(Button4, &QPushButton::clicked, this, &TWavevieuwer::Button4Click);
    platform::wire(Button5, &QPushButton::clicked, this, &TWavevieuwer::Button5Click);
    platform::wire(Button1, &QPushButton::clicked, this, &TWavevieuwer::Button1Click);
    platform::wire(Button2, &QPushButton::clicked, this, &TWavevieuwer::Button2Click);
}

TWavevieuwer::~TWavevieuwer() = default;

void TWavevieuwer::clean() {
    pagestart = 0;
    Edit2->setText(QString::number(ondulo::Track::kDefaultMinimumLength));
    if (track) track->minimumlength = ondulo::Track::kDefaultMinimumLength;
}

void TWavevieuwer::settrack(std::shared_ptr<ondulo::Track> shown) {
    track = std::move(shown);
    filename = track ? platform::pathfrombytes(track->path()) : QString();
}

void TWavevieuwer::FormShow() {
    const ondulo::FrameIndex find = std::exchange(findtoshow, -1);
    markedfind = -1;
    paintedzoom_ = 0;  // the columns read before may be of another file
    stream.reset();
    if (!track) return;
    minclip = track->cliplevels.minclip;
    maxclip = track->cliplevels.maxclip;
    stream = track->reader();
    fittoscreen();
    if (find >= 0) showfind(find, stream->fileframes());
}

void TWavevieuwer::showfind(ondulo::FrameIndex frame, ondulo::FrameIndex fileframes) {
    setzoom(1);  // a find is shown frame by frame
    const int W = pagewidth();
    markedfind = frame;
    pagestart = ondulo::holdframe(std::max<ondulo::FrameIndex>(frame - ondulo::kClipLeadIn, 0));
    // The column the paint will draw the find at, near the end of the file too.
    const ondulo::FrameIndex shown = ondulo::keepwavepage(pagestart, fileframes, W);
    viewers::showcolumn(images_, static_cast<int>(frame - shown), static_cast<int>(ondulo::kClipLeadIn));
    invalidatepage();
}

void TWavevieuwer::FormHide() { stream.reset(); }

void TWavevieuwer::FormPaint() {
    if (!stream) return;  // the file could not be opened: nothing to read
    const int W = pagewidth();
    const ondulo::FramesPerColumn Z = zoom();
    const ondulo::FrameIndex frames = stream->fileframes();
    pagestart = ondulo::keepwavepage(pagestart, frames, W * Z);
    std::int32_t A;
    if (Z == 1) {
        trace_ = ondulo::readtrace(*stream, pagestart, W);
        A = ondulo::amplification(ondulo::tracepeak(trace_));
    } else {
        // The window's own repaints (a resize, a restore) show the same columns: read them
        // once per page.
        if (paintedzoom_ != Z || paintedstart_ != pagestart || paintedframes_ != frames || columns_.columncount() != W)
            columns_ = ondulo::zoomcolumns(*stream, pagestart, Z, W, frames);
        A = ondulo::amplification(ondulo::columnspeak(columns_));
    }
    paintedstart_ = pagestart;
    paintedzoom_ = Z;
    paintedframes_ = Z == 1 ? -1 : frames;
    platform::settext(Label3, QString::number(A));
    // While a search runs the field shows its progress instead.
    if (!searching()) viewers::setfieldtext(Edit1, QString::fromStdString(ondulo::pagestarttext(pagestart, 7)));

    const ondulo::PageScale scale(Image1->height(), A);
    platform::Canvas upper(Image1->image()), lower(Image2->image());
    viewers::clearpage(upper, lower, scale, Image1->width());
    // A find of a few samples on a loud page is easily missed.
    if (markedfind >= pagestart && markedfind < ondulo::FrameIndex{pagestart} + W * Z)
        viewers::markfind(upper, lower, static_cast<int>((markedfind - pagestart) / Z));
    const ondulo::ClipLevelsInUse levels{minclip, maxclip};
    if (Z == 1) viewers::drawtrace(upper, lower, trace_, scale, Qt::black, &levels);
    else viewers::drawcolumns(upper, lower, columns_, scale, Qt::black, &levels, nullptr);
    images_.Ruler->setpage(pagestart, Z);
    Image1->update();
    Image2->update();
}

ondulo::FrameIndex TWavevieuwer::zoomframes() const { return stream ? stream->fileframes() : 0; }

QString TWavevieuwer::readout(int column) const {
    if (!stream || paintedzoom_ == 0 || column < 0 || column >= pagewidth()) return {};
    const ondulo::FrameIndex first = paintedstart_ + ondulo::FrameIndex{column} * paintedzoom_;
    const QString time = QString::number(static_cast<double>(first) / ondulo::kFramesPerSecond, 'f', 4);
    if (paintedzoom_ == 1) {
        const auto x = static_cast<std::size_t>(column);
        if (x >= trace_.present.size() || !trace_.present[x]) return QStringLiteral("%1 s   frame %2: none").arg(time).arg(first);
        return QStringLiteral("%1 s   frame %2   L %3   R %4")
            .arg(time)
            .arg(first)
            .arg(trace_.frames[x].left)
            .arg(trace_.frames[x].right);
    }
    const QString frames = QStringLiteral("%1 s   frames %2 to %3").arg(time).arg(first).arg(first + paintedzoom_ - 1);
    if (column >= columns_.columncount() || !columns_.column(column).filled) return frames + QStringLiteral(": none");
    const ondulo::OverviewColumn& c = columns_.column(column);
    return frames + QStringLiteral("   L %1 to %2   R %3 to %4").arg(c.left.min).arg(c.left.max).arg(c.right.min).arg(c.right.max);
}

void TWavevieuwer::Button3Click() {
    paintreport_.rearm();
    markedfind = -1;
    pagestart = ondulo::holdframe(ondulo::frameofseconds(ondulo::exprtofloat(Edit1->text().toStdString())));
    invalidatepage();
}

void TWavevieuwer::Button4Click() {
    paintreport_.rearm();
    markedfind = -1;
    pagestart = ondulo::holdframe(static_cast<ondulo::FrameIndex>(pagestart) + pagewidth() * zoom());
    invalidatepage();
}

void TWavevieuwer::Button5Click() {
    paintreport_.rearm();
    markedfind = -1;
    pagestart = ondulo::wavepageback(pagestart, pagewidth() * zoom());
    invalidatepage();
}

void TWavevieuwer::Button1Click() {
    if (searching() || !track) return;
    platform::LongLoop loop(this, {Button1, Button2, {}, {}, [this] { stopflag = 1; }});
    const std::int32_t m = ondulo::minimumfollowers(ondulo::exprtoint(Edit2->text().toStdString()));
    Edit2->setText(QString::number(m + 1));
    markedfind = -1;
    repaint();
    stopflag = 0;

    track->minimumlength = m + 1;  // the clip list takes it from here
    // The search reads through a reader of its own: paints in between move only theirs.
    const std::unique_ptr<ondulo::FrameReader> own = track->reader();
    ondulo::FrameReader& reader = *own;
    samplecount = reader.intake().frames();
    // After the part of the page that the box shows scrolled fully left; a box wider than
    // the page shows all of it.
    const int W = pagewidth();
    const ondulo::FrameIndex S =
        static_cast<ondulo::FrameIndex>(pagestart) + std::min(viewers::outerwidth(images_), W) * zoom();
    viewers::SearchProgress progress(Edit1, stopflag);
    const ondulo::ScanResult r =
        ondulo::searchclipping(reader, S, samplecount, {minclip, maxclip}, m, &progress);
    paintreport_.rearm();
    switch (r.end) {
        case ondulo::ScanEnd::Found:
            showfind(r.frame, reader.fileframes());
            break;
        case ondulo::ScanEnd::Stopped:
            invalidatepage();
            break;
        case ondulo::ScanEnd::End:
            progress.showlast();
            pagestart = 0;
            platform::dialogs().messagebox(QStringLiteral("No clipping found"), QStringLiteral("Result Search"));
            invalidatepage();
            break;
    }
}

void TWavevieuwer::Button2Click() { stopflag = 1; }
