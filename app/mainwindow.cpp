#include "app/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "album/albumwindow.h"
#include "app/about.h"
#include "core/intake/wavfile.h"
#include "histogram/histogramwindow.h"
#include "loudness/loudnesswindow.h"
#include "platform/dialogs.h"
#include "core/intake/filestream.h"
#include "platform/longloop.h"
#include "platform/ui.h"
#include "core/reports/levelstatistics.h"
#include "core/scans/clippingsearch.h"
#include "evaluator/parser.h"
#include "viewers/cliplist.h"
#include "viewers/comparisonviewer.h"
#include "viewers/differencelist.h"
#include "viewers/overslist.h"
#include "viewers/waveformviewer.h"
#include "core/intake/framerange.h"

namespace {

QString initialfolder() {
    const QString windowsroot = QStringLiteral("C:\\");
    return QDir(windowsroot).exists() ? windowsroot : QDir::homePath();
}

}  // namespace

bool TOpenDialog::execute(QWidget* parent) {
    const auto chosen = platform::dialogs().openfile(parent, filter, initialdir, filename);
    if (!chosen) return false;
    filename = *chosen;
    return true;
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Ondulo"));
    setFont(platform::windowfont());
    platform::setwindowcolour(this, QColor(0xc0, 0xc0, 0xc0));  // silver

    auto* client = new QWidget(this);
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    Label2 = platform::label(client, "Label2", QStringLiteral("filename"), 8, 8);
    filenamelabel = new platform::PathLabel(client, "filenamelabel", 72, 8);
    samples = platform::label(client, "samples", QStringLiteral("Length"), 8, 32);
    sampleslabel = platform::label(client, "sampleslabel", QString(), 64, 32, true);
    Label1 = platform::label(client, "Label1", QStringLiteral("Action"), 24, 112);
    ProgressLabel = platform::label(client, "ProgressLabel", QStringLiteral("Ready"), 24, 136);

    Button1 = new QPushButton(QStringLiteral("&Stop"), client);
    Button1->setObjectName(QStringLiteral("Button1"));
    platform::place(Button1, 224, 112, 75, 49);
    platform::wire(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

    ProgressBar1 = new QProgressBar(client);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    platform::place(ProgressBar1, 24, 192, 369, 20);

    OpenDialog1.filter = QStringLiteral("Soundfile (*.WAV *.wav *.FLAC *.flac)");
    OpenDialog1.initialdir = initialfolder();

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Open1 = File1->addAction(QStringLiteral("&Open"));
    Histogram1 = MainMenu1->addAction(QStringLiteral("&Histogram"));
    Oscilloscoop1 = MainMenu1->addAction(QStringLiteral("&Search Clipping"));
    ClipList1 = MainMenu1->addAction(QStringLiteral("Clip &list"));
    Loudness1 = MainMenu1->addAction(QStringLiteral("Lo&udness"));
    Compare2 = MainMenu1->addAction(QStringLiteral("&Compare files"));
    DifferenceList1 = MainMenu1->addAction(QStringLiteral("&Difference list"));
    Album1 = File1->addAction(QStringLiteral("Al&bum..."));
    Album1->setObjectName(QStringLiteral("Album1"));
    About1 = MainMenu1->addAction(QStringLiteral("&About"));
    Open1->setObjectName(QStringLiteral("Open1"));
    Histogram1->setObjectName(QStringLiteral("Histogram1"));
    Oscilloscoop1->setObjectName(QStringLiteral("Oscilloscoop1"));
    Compare2->setObjectName(QStringLiteral("Compare2"));
    About1->setObjectName(QStringLiteral("About1"));
    ClipList1->setObjectName(QStringLiteral("ClipList1"));
    DifferenceList1->setObjectName(QStringLiteral("DifferenceList1"));
    Loudness1->setObjectName(QStringLiteral("Loudness1"));
    Histogram1->setEnabled(false);
    Oscilloscoop1->setEnabled(false);
    Compare2->setEnabled(false);
    ClipList1->setEnabled(false);
    DifferenceList1->setEnabled(false);
    Loudness1->setEnabled(false);
    // The clip list goes with Search Clipping; the difference list with Compare files, once
    // that has set up a comparison.
    connect(Oscilloscoop1, &QAction::enabledChanged, ClipList1, &QAction::setEnabled);
    // Loudness works on the current file, as Search Clipping does.
    connect(Oscilloscoop1, &QAction::enabledChanged, Loudness1, &QAction::setEnabled);
    connect(Compare2, &QAction::enabledChanged, DifferenceList1,
            [this](bool enabled) { DifferenceList1->setEnabled(enabled && comparisonsetup_); });

    platform::wire(Open1, &QAction::triggered, this, &TForm1::Open1Click);
    platform::wire(Histogram1, &QAction::triggered, this, &TForm1::Histogram1Click);
    platform::wire(Oscilloscoop1, &QAction::triggered, this, &TForm1::Oscilloscoop1Click);
    platform::wire(Compare2, &QAction::triggered, this, &TForm1::Compare2Click);
    platform::wire(ClipList1, &QAction::triggered, this, &TForm1::ClipList1Click);
    platform::wire(DifferenceList1, &QAction::triggered, this, &TForm1::DifferenceList1Click);
    platform::wire(Loudness1, &QAction::triggered, this, &TForm1::Loudness1Click);
    platform::wire(About1, &QAction::triggered, this, &TForm1::About1Click);
    platform::wire(Album1, &QAction::triggered, this, &TForm1::Album1Click);
    // "&Stop" and "&Search Clipping" mark the same letter: the menu has it, and Stop while
    // a pass runs with the menu greyed.
    platform::accesskeyonlywhiledisabled(Button1, MainMenu1);

    setAcceptDrops(true);  // a WAV or FLAC file dropped on the window is opened, a folder checked as an album

    platform::placewindow(this, 429, 303);
    // Eight commands do not fit the design width in every font: the window is as wide as
    // its menu bar needs, so that no command hides behind the bar's extension button.
    if (MainMenu1->sizeHint().width() > width()) resize(MainMenu1->sizeHint().width(), height());
    move(platform::scaled(302), platform::scaled(140));

    // The other windows come after this one and go before it.
    histogram_ = std::make_unique<THistogram>();
    waveformviewer_ = std::make_unique<TWavevieuwer>();
    comparisonviewer_ = std::make_unique<Tcompvieuwer>();
    about_ = std::make_unique<TAboutform>();
    cliplist_ = std::make_unique<TClipList>(waveformviewer_.get());
    differencelist_ = std::make_unique<TDifferenceList>(comparisonviewer_.get());
    overslist_ = std::make_unique<TOversList>(waveformviewer_.get());
    loudness_ = std::make_unique<TLoudness>(overslist_.get());
}

TForm1::~TForm1() = default;

void TForm1::Album1Click() { openalbum({}); }

void TForm1::openalbum(const QStringList& paths) {
    if (!album_) {
        album_ = std::make_unique<album::AlbumWindow>();
        album_->onopen = [this](const ondulo::AlbumRow& row, const ondulo::ReadOffset& offset) {
            return openfromalbum(row, offset);
        };
    }
    album_->show();
    album_->raise();
    album_->activateWindow();
    if (!paths.isEmpty()) album_->checkpaths(paths);
}

namespace {

// A CUE sheet's track as the windows show it: its frames of the image, named by the image's
// path and the track's number.
QString cuetracktitle(const ondulo::CueTrackRef& c) {
    return platform::pathfrombytes(c.image) + QStringLiteral(", track %1").arg(c.number);
}

fileio::ByteSource cuetrackwindowsource(const ondulo::CueTrackRef& c) {
    return ondulo::rangesource(fileio::ByteSource(c.image), c.first, c.count, platform::pathbytes(cuetracktitle(c)));
}

}  // namespace

bool TForm1::openfromalbum(const ondulo::AlbumRow& row, const ondulo::ReadOffset& offset) {
    if (!canopen()) return false;
    const std::shared_ptr<ondulo::Track> before = track;
    if (row.entry.cue) {
        cleanwindows();
        // The next Open starts in the image's folder.
        OpenDialog1.filename = QFileInfo(platform::pathfrombytes(row.entry.cue->image)).absoluteFilePath();
        opensource(cuetrackwindowsource(*row.entry.cue), cuetracktitle(*row.entry.cue), true);
    } else {
        openpath(platform::pathfrombytes(row.entry.path));
    }
    show();
    raise();
    activateWindow();
    // Refused: the boxes have said why, and there is no pair to set up.
    if (!row.partner || !track || track == before) return true;
    // As Compare files leaves the pair once its boxes are answered with OK.
    auto pair = std::make_shared<ondulo::Pair>(
        track, std::make_shared<ondulo::Track>(row.partnercue ? cuetrackwindowsource(*row.partnercue)
                                                              : fileio::ByteSource(*row.partner)));
    if (!pair->second().accepted()) return true;
    comparisonviewer_->clean();
    comparisonviewer_->setpair(pair);
    if (pair->asksalign()) {
        pair->align();
        comparisonviewer_->takerange();
    } else if (offset.found && offset.offset != 0) {
        pair->lineup(offset);
        comparisonviewer_->takerange();
    }
    comparisonsetup_ = true;
    DifferenceList1->setEnabled(Compare2->isEnabled());
    return true;
}

void TForm1::Open1Click() {
    cleanwindows();
    if (!OpenDialog1.execute(this)) return;
    openchosen();
}

void TForm1::openfileorfolder(const QString& path) {
    if (QFileInfo(path).isDir() || path.endsWith(QStringLiteral(".cue"), Qt::CaseInsensitive)) openalbum({path});
    else openpath(path);
}

void TForm1::openpath(const QString& path) {
    cleanwindows();
    // As if chosen in the dialog, which then starts from it next time.
    OpenDialog1.filename = QFileInfo(path).absoluteFilePath();
    openchosen();
}

void TForm1::cleanwindows() {
    histogram_->clean();
    comparisonviewer_->clean();
    waveformviewer_->clean();
    // The comparison lost its offsets: a difference list would list the pair as it is not
    // lined up. Compare files sets it up again.
    comparisonsetup_ = false;
    DifferenceList1->setEnabled(false);
}

void TForm1::openchosen() {
    const QString chosen = OpenDialog1.filename;
    opensource(fileio::ByteSource(platform::pathbytes(chosen)), chosen);
}

void TForm1::opensource(const fileio::ByteSource& source, const QString& shown, bool range) {
    // Whatever comes of this Open, the next histogram comes from a pass of its own.
    if (track) track->forgetanalysis();

    auto opened = std::make_shared<ondulo::Track>(source);
    const ondulo::Intake& intake = opened->intake();
    if (intake.accepted()) {
        track = std::move(opened);
        histogram_->settrack(track);
        waveformviewer_->settrack(track);
        cliplist_->settrack(track);
        samplecount = track->declaredframes();
        platform::settext(sampleslabel, QString::fromStdString(ondulo::lengthtext(samplecount)));
        filenamelabel->setpath(shown);
        filename = shown;
        // A file's path stands in its label; a CUE sheet's track says so in the title too.
        setWindowTitle(range ? QStringLiteral("Ondulo - ") + shown : QStringLiteral("Ondulo"));
        Histogram1->setEnabled(true);
        Compare2->setEnabled(true);
        Oscilloscoop1->setEnabled(true);
        return;
    }
    Histogram1->setEnabled(false);
    Compare2->setEnabled(false);
    Oscilloscoop1->setEnabled(false);
    // Each box: the reason, then what the file holds and how to make CD audio of it.
    const QString detail = QString::fromStdString(ondulo::refusaldetail(intake));
    for (const auto& reason : intake.reasons)
        platform::dialogs().messagebox(QString::fromStdString(reason) + QLatin1Char('\n') + detail,
                                       QString::fromLatin1(ondulo::kRefusalCaption));
}

namespace {

// The one local file that a drag carries; empty when it carries anything else.
QString droppedfile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().front();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

bool TForm1::canopen() const {
    return MainMenu1->isEnabled() && Open1->isEnabled() && !QApplication::activeModalWidget();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (canopen() && !droppedfile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QString path = droppedfile(event->mimeData());
    if (!canopen() || path.isEmpty()) return;
    event->acceptProposedAction();
    // Opened once the drop has ended: the source waits for the drop while a box is shown.
    QTimer::singleShot(0, this, [this, path] {
        if (canopen()) platform::handle([&] { openfileorfolder(path); });
    });
}

void TForm1::About1Click() { platform::showmodal(about_.get()); }

void TForm1::Button1Click() { stopflag = 1; }

namespace {

// The main window's side of the pass: "Calculating Histogram" and the bar while it runs,
// pending messages and the Stop test at each progress point, "Ready" and an empty bar once
// it has ended, by any way out.
class PassProgress : public ondulo::ScanObserver {
public:
    explicit PassProgress(TForm1* form) : form_(form) {
        form_->ProgressBar1->setValue(0);
        platform::settext(form_->ProgressLabel, QStringLiteral("Calculating Histogram"));
        form_->repaint();
    }
    ~PassProgress() override {
        form_->ProgressBar1->setValue(0);
        platform::settext(form_->ProgressLabel, QStringLiteral("Ready"));
    }
    PassProgress(const PassProgress&) = delete;
    PassProgress& operator=(const PassProgress&) = delete;

    bool progresspoint(ondulo::FrameIndex) override {
        form_->progressstep();
        platform::processmessages();
        if (form_->stopflag == 1) return true;
        form_->repaint();
        return false;
    }

private:
    TForm1* form_;
};

}  // namespace

void TForm1::calchistogram() {
    stopflag = 0;
    closedduringpass_ = false;
    // No second Open or pass while this one processes messages: the menu is greyed. Closing
    // the main window stops the pass at its next progress point and closes the window once
    // the pass has ended.
    platform::LongLoop loop(this, {nullptr, nullptr, {MainMenu1}, {}, [this] {
                                       stopflag = 1;
                                       closedduringpass_ = true;
                                   }});
    PassProgress progress(this);
    // A pass that fails leaves the track without an analysis, so the next command tries again.
    // The histogram window shows the track's DR, measured on the same read.
    track->analyse(&progress, 0, true);
    histogram_->settrack(track);
}

bool TForm1::ensurehistogram() {
    if (track->analysed()) return true;
    calchistogram();
    // The main window was closed during the pass: the program is ending.
    return !closedduringpass_;
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (platform::LongLoop::holdclose(this)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    emit closed();
}

void TForm1::Histogram1Click() {
    if (!ensurehistogram()) return;
    histogram_->settrack(track);
    platform::showmodalhiding(this, histogram_.get());
}

void TForm1::Oscilloscoop1Click() {
    waveformviewer_->settrack(track);
    if (!ensurehistogram()) return;
    platform::showmodalhiding(this, waveformviewer_.get());
}

namespace {

QString readoffsetquestion(std::int32_t d) {
    return QStringLiteral("The files line up with a read offset of %1 %2. Compare them lined up?")
        .arg(d)
        .arg(d == 1 || d == -1 ? QStringLiteral("frame") : QStringLiteral("frames"));
}

}  // namespace

void TForm1::Compare2Click() {
    if (!OpenDialog1.execute(this)) {
        // Show the previous comparison again; before the first one there is nothing to show.
        if (!comparisonviewer_->filename1.isEmpty()) platform::showmodalhiding(this, comparisonviewer_.get());
        return;
    }
    // The chosen file is opened and taken in; an error ends the command here, with the viewer
    // as it was. The current file is the one Open opened.
    const QString chosen = OpenDialog1.filename;
    pair = std::make_shared<ondulo::Pair>(
        track, std::make_shared<ondulo::Track>(fileio::ByteSource(platform::pathbytes(chosen))));

    comparisonviewer_->clean();
    comparisonviewer_->setpair(pair);
    // A new pair, not lined up yet.
    comparisonsetup_ = false;
    DifferenceList1->setEnabled(false);

    // The pair asks what the headers call for; the boxes answer. Files that differ only in
    // chunks other than the format and the data have the same header here.
    if (pair->asksalign()) {
        if (!pair->second().accepted()) {
            platform::dialogs().messagebox(QStringLiteral("Not right wav file"), QStringLiteral("Unable to compare wav file"));
            return;
        }
        const platform::Answer align = platform::dialogs().messagebox(QStringLiteral("Search for coexcistend part"),
                                                                      QStringLiteral("Not the same length"));
        if (align == platform::Answer::Ok) {
            const bool aligned = pair->align().aligned;
            comparisonviewer_->takerange();
            if (!aligned) {
                const platform::Answer unaligned = platform::dialogs().messagebox(
                    QStringLiteral("Can not find compatible part"), QStringLiteral("Unable to compare wav file"));
                if (unaligned == platform::Answer::Cancel) return;
            }
        }
    } else if (const ondulo::ReadOffset d = pair->findoffset(ondulo::kDefaultMaxReadOffset); d.found && d.offset != 0) {
        // Two rips of one track from drives that read a few samples apart.
        if (platform::dialogs().messagebox(readoffsetquestion(d.offset), QStringLiteral("Read offset")) ==
            platform::Answer::Ok) {
            pair->lineup(d);
            comparisonviewer_->takerange();
        }
    }
    comparisonsetup_ = true;
    DifferenceList1->setEnabled(Compare2->isEnabled());
    platform::showmodalhiding(this, comparisonviewer_.get());
}

void TForm1::ClipList1Click() {
    waveformviewer_->settrack(track);
    if (!ensurehistogram()) return;
    cliplist_->settrack(track);
    cliplist_->newscan();
    platform::showmodalhiding(this, cliplist_.get());
}

void TForm1::Loudness1Click() {
    // The viewer that the overs list opens shows this file.
    waveformviewer_->settrack(track);
    loudness_->settrack(track);
    platform::showmodalhiding(this, loudness_.get());
}

void TForm1::DifferenceList1Click() {
    differencelist_->setpair(pair);
    differencelist_->newscan();
    platform::showmodalhiding(this, differencelist_.get());
}

void TForm1::progressstep() {
    const int next = ProgressBar1->value() + 1;
    ProgressBar1->setValue(next > ProgressBar1->maximum() ? ProgressBar1->minimum() : next);
}
