/*
 * Checks the tracks of an album in the background and shows one table row per track, with an
 * optional comparison against a second rip and an optional verification against an AccurateRip
 * response or a ripping log. A check begins in startcheck, which plans the rows, fills the
 * window's per-row vectors and creates the AlbumCheck; a timer then runs poll, which brings states
 * and results over into those vectors. The model holds no data: it asks the window for each text,
 * sort key and colour, and a sorting proxy stands between it and the table. The vectors rows_,
 * declared_, states_ and results_ share one index, the row in listing order, so they must be
 * resized together and proxy rows mapped back before use. The exports read the same results and
 * give text once each row has one.
 */
#include "album/albumwindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QVBoxLayout>

#include "cli/checkformat.h"
#include "cli/common.h"
#include "cli/verifyformat.h"
#include "core/intake/wavfile.h"
#include "core/measures/dynamicrange.h"
#include "core/reports/levelstatistics.h"
#include "core/verify/cuesheet.h"
#include "core/views/lists.h"
#include "platform/dialogs.h"
#include "platform/ui.h"

namespace album {

namespace {

using ondulo::AlbumCheck;
using ondulo::TrackCheck;
using ondulo::Verdict;

// m:ss.s, as the check's table writes a time.
std::string clock(ondulo::FrameIndex frame) { return cli::clocktext(frame); }

// A peak of 0 has no finite level in dB, so it is answered before the logarithm is asked for.
std::string dbtext(std::int32_t peak) {
    if (peak == 0) return "-inf";
    char db[16];
    std::snprintf(db, sizeof db, "%.2f", ondulo::peakdbfs(peak));
    return db;
}

// The values are column numbers and also indexes into kHeaders, so both lists must keep one order.
// kBase comes out as 10: the number of fixed columns, and the first number free for the optional
// ones.
enum Column { kTrack, kLength, kClipLevels, kClippedLeft, kClippedRight, kRuns, kLongest, kFirstClip, kPeak, kDr, kBase };
// These numbers, 10 to 12, hold only while there is a second rip. Without one the optional columns
// start at 10 too, so code must rule those out before it compares a column with kOffset.
enum CompareColumn { kOffset = kBase, kDiffering, kFirstDifference };

const char* const kHeaders[] = {"Track", "Length", "Clip levels", "Clipped L", "Clipped R", "Runs", "Longest run",
                                "First clip", "Peak (dBFS)", "DR"};
const char* const kCompareHeaders[] = {"Offset", "Differing frames", "First difference"};

bool hascomparison(const std::optional<TrackCheck>& t) { return t && t->comparison.has_value(); }

// The words for what a row is waiting for, and the verdicts in capitals as the check's table
// writes them, so that no verdict rests on its colour alone.
QString verdictword(AlbumCheck::State state, const std::optional<TrackCheck>& t) {
    switch (state) {
    case AlbumCheck::State::Waiting: return QString();
    case AlbumCheck::State::Running: return QStringLiteral("checking");
    case AlbumCheck::State::NotChecked: return QStringLiteral("NOT CHECKED");
    case AlbumCheck::State::Done: break;
    }
    // Reached in state Done alone, where t is read without a test: poll stores a row's result
    // before it stores that state.
    const QString word = QString::fromLatin1(ondulo::verdictname(t->verdict));
    return t->verdict == Verdict::Ok ? word : word.toUpper();
}

}  // namespace

// --- the model ---------------------------------------------------------------------------

AlbumModel::AlbumModel(AlbumWindow* window) : QAbstractTableModel(window), window_(window) {}

// A table has no child rows, so a valid parent gets 0, as Qt's item models require of a flat
// model.
int AlbumModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(window_->rowcount());
}

int AlbumModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : window_->columncount(); }

QVariant AlbumModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
    case Qt::DisplayRole: return window_->cell(row, index.column());
    // The proxy sorts by this role, so numbers are ordered as numbers and not by the text of their
    // cells.
    case Qt::UserRole: return window_->sortkey(row, index.column());
    case Qt::BackgroundRole:
        if (index.column() == window_->verifiedcolumn()) {
            const QColor c = window_->verifiedcolour(row);
            // An invalid colour means no mark. The empty answer further down then leaves the
            // table's own background.
            if (c.isValid()) return c;
        }
        if (index.column() == window_->verdictcolumn()) {
            const QColor c = window_->verdictcolour(row);
            if (c.isValid()) return c;
        }
        return {};
    case Qt::ForegroundRole:
        // The fills are pale, so their text is set to black; under a dark palette the usual light
        // text would be hard to read on them.
        if (index.column() == window_->verdictcolumn() && window_->verdictcolour(row).isValid()) return QColor(Qt::black);
        if (index.column() == window_->verifiedcolumn() && window_->verifiedcolour(row).isValid()) return QColor(Qt::black);
        return {};
    case Qt::TextAlignmentRole:
        // Words read from the left and figures line up on the right. The clip levels go with the
        // words, being a pair such as "-32768/32767" and not one number.
        if (index.column() == kTrack || index.column() >= window_->verdictcolumn() || index.column() == kClipLevels ||
            index.column() == window_->verifiedcolumn())
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        // The last column is the note. Its text is offered over the track's name as well, so the
        // reason for an error can be read without scrolling to the right.
        if (index.column() == kTrack || index.column() == window_->columncount() - 1)
            return window_->cell(row, window_->columncount() - 1);
        if (index.column() == window_->verifiedcolumn()) return window_->verifiedtip(row);
        return {};
    default: return {};
    }
}

QVariant AlbumModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // The proxy passes on the number of the source row, so a track keeps its place in the listing
    // as its number when the table is sorted another way.
    if (orientation == Qt::Vertical) return section + 1;
    return window_->header(section);
}

// Nothing changes between begin and end because the rows live in the window. The pair makes the
// proxy and the table drop what they hold and ask again, which is needed whenever the number of
// rows or columns changes.
void AlbumModel::reset() {
    beginResetModel();
    endResetModel();
}

// Announces new contents for the whole table in one range. It suits changed cells only, not a
// changed shape, and unlike reset it leaves the selection alone. An empty table has no last row to
// name, hence the test.
void AlbumModel::changed() {
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// --- the table ---------------------------------------------------------------------------

AlbumTable::AlbumTable(QWidget* parent) : viewers::ListTable(parent) {
    setSortingEnabled(true);
    // An album has a few dozen rows: every column as wide as its widest cell, kept so as the
    // rows fill.
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

// --- the window --------------------------------------------------------------------------

namespace {

QPushButton* pushbutton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // In a dialog Qt makes push buttons auto-default, and Enter would then press one of them. Here
    // Enter belongs to the table, where it opens the current track.
    b->setAutoDefault(false);
    return b;
}

QLabel* pathlabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setMinimumWidth(platform::scaled(200));
    // With the width ignored, a long path does not force the window wider; the label takes what
    // the layout gives it, down to the minimum set above.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

QString joinedpaths(const QStringList& paths) {
    return paths.isEmpty() ? QStringLiteral("none") : paths.join(QStringLiteral("; "));
}

}  // namespace

// Builds the controls and wires them, but starts no check and leaves the timer stopped. The table
// stays empty until checkpaths is called, from a dialog or from outside.
AlbumWindow::AlbumWindow() {
    setObjectName(QStringLiteral("Albumwindow"));
    setWindowTitle(QStringLiteral("Album"));
    setFont(platform::windowfont());
    setSizeGripEnabled(true);

    auto* firstcaption = new QLabel(QStringLiteral("Album:"), this);
    LabelFirst = pathlabel(this, "LabelFirst");
    ButtonFolder = pushbutton(this, "ButtonFolder", QStringLiteral("&Folder..."));
    ButtonFiles = pushbutton(this, "ButtonFiles", QStringLiteral("F&iles..."));
    SubFolders = new QCheckBox(QStringLiteral("S&ub-folders"), this);
    SubFolders->setObjectName(QStringLiteral("SubFolders"));
    Loudness = new QCheckBox(QStringLiteral("&Loudness"), this);
    Loudness->setObjectName(QStringLiteral("Loudness"));
    Loudness->setToolTip(QStringLiteral("Integrated loudness (LUFS) and loudness range (LU) of each track and the "
                                        "album, from the next check on"));
    TruePeak = new QCheckBox(QStringLiteral("True pea&k"), this);
    TruePeak->setObjectName(QStringLiteral("TruePeak"));
    TruePeak->setToolTip(QStringLiteral("True peak (dBTP) of each track and its overs above 0 dBTP, from the next "
                                        "check on"));
    auto* secondcaption = new QLabel(QStringLiteral("Second rip:"), this);
    LabelSecond = pathlabel(this, "LabelSecond");
    ButtonSecondFolder = pushbutton(this, "ButtonSecondFolder", QStringLiteral("Fol&der..."));
    ButtonSecondFiles = pushbutton(this, "ButtonSecondFiles", QStringLiteral("Fil&es..."));
    ButtonNoSecond = pushbutton(this, "ButtonNoSecond", QStringLiteral("&None"));
    auto* verifycaption = new QLabel(QStringLiteral("Verify:"), this);
    LabelVerify = pathlabel(this, "LabelVerify");
    ButtonResponse = pushbutton(this, "ButtonResponse", QStringLiteral("&AccurateRip response..."));
    ButtonLog = pushbutton(this, "ButtonLog", QStringLiteral("Lo&g..."));
    ButtonNoVerify = pushbutton(this, "ButtonNoVerify", QStringLiteral("No verifica&tion"));
    LabelTracks = new QLabel(QStringLiteral("T&racks"), this);
    LabelTracks->setObjectName(QStringLiteral("LabelTracks"));
    Table = new AlbumTable(this);
    Table->setObjectName(QStringLiteral("Table"));
    LabelTracks->setBuddy(Table);
    Model = new AlbumModel(this);
    Sorted = new QSortFilterProxyModel(this);
    Sorted->setSourceModel(Model);
    // Without this the proxy would compare the displayed text, and a count of 10 would come before
    // a count of 9.
    Sorted->setSortRole(Qt::UserRole);
    Table->setModel(Sorted);
    Table->sortByColumn(-1, Qt::AscendingOrder);  // in the order of the listing until a head is clicked
    Summary = new QLabel(this);
    Summary->setObjectName(QStringLiteral("Summary"));
    Summary->setWordWrap(true);
    Summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The bar counts in thousandths of the bytes to be read; poll scales to the same 1000.
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setTextVisible(false);
    ButtonCheck = pushbutton(this, "ButtonCheck", QStringLiteral("&Check again"));
    ButtonStop = pushbutton(this, "ButtonStop", QStringLiteral("&Stop"));
    ButtonOpen = pushbutton(this, "ButtonOpen", QStringLiteral("&Open track"));
    ButtonCopy = pushbutton(this, "ButtonCopy", QStringLiteral("Co&py rows"));
    ButtonCsv = pushbutton(this, "ButtonCsv", QStringLiteral("Export CS&V..."));
    ButtonJson = pushbutton(this, "ButtonJson", QStringLiteral("Export &JSON..."));
    // These four have nothing to act on before a check exists. startcheck and poll switch them on;
    // open and copy stay enabled and cope with an empty table themselves.
    for (QPushButton* b : {ButtonCheck, ButtonStop, ButtonCsv, ButtonJson}) b->setEnabled(false);

    auto* choices = new QGridLayout;
    choices->addWidget(firstcaption, 0, 0);
    choices->addWidget(LabelFirst, 0, 1);
    choices->addWidget(ButtonFolder, 0, 2);
    choices->addWidget(ButtonFiles, 0, 3);
    choices->addWidget(SubFolders, 0, 4);
    choices->addWidget(Loudness, 0, 5);
    choices->addWidget(secondcaption, 1, 0);
    choices->addWidget(LabelSecond, 1, 1);
    choices->addWidget(ButtonSecondFolder, 1, 2);
    choices->addWidget(ButtonSecondFiles, 1, 3);
    choices->addWidget(ButtonNoSecond, 1, 4);
    choices->addWidget(TruePeak, 1, 5);
    choices->addWidget(verifycaption, 2, 0);
    choices->addWidget(LabelVerify, 2, 1);
    choices->addWidget(ButtonResponse, 2, 2);
    choices->addWidget(ButtonLog, 2, 3);
    choices->addWidget(ButtonNoVerify, 2, 4);
    choices->setColumnStretch(1, 1);
    auto* run = new QHBoxLayout;
    run->addWidget(ButtonCheck);
    run->addWidget(ProgressBar1, 1);
    run->addWidget(ButtonStop);
    auto* commands = new QHBoxLayout;
    commands->addWidget(ButtonOpen);
    commands->addWidget(ButtonCopy);
    commands->addStretch(1);
    commands->addWidget(ButtonCsv);
    commands->addWidget(ButtonJson);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addLayout(run);
    layout->addWidget(LabelTracks);
    layout->addWidget(Table, 1);
    layout->addWidget(Summary);
    layout->addLayout(commands);

    // The order the Tab key follows. Each neighbouring pair is linked in the loop below, so a new
    // control needs a place in this array.
    QWidget* order[] = {ButtonFolder, ButtonFiles, SubFolders, Loudness, ButtonSecondFolder, ButtonSecondFiles, ButtonNoSecond,
                        TruePeak, ButtonResponse, ButtonLog, ButtonNoVerify, ButtonCheck, ButtonStop, Table, ButtonOpen,
                        ButtonCopy, ButtonCsv, ButtonJson};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    platform::wire(ButtonFolder, &QPushButton::clicked, this, &AlbumWindow::chooseFolder);
    platform::wire(ButtonFiles, &QPushButton::clicked, this, &AlbumWindow::chooseFiles);
    platform::wire(ButtonSecondFolder, &QPushButton::clicked, this, &AlbumWindow::chooseSecondFolder);
    platform::wire(ButtonSecondFiles, &QPushButton::clicked, this, &AlbumWindow::chooseSecondFiles);
    platform::wire(ButtonNoSecond, &QPushButton::clicked, this, &AlbumWindow::noSecond);
    platform::wire(ButtonResponse, &QPushButton::clicked, this, &AlbumWindow::chooseResponse);
    platform::wire(ButtonLog, &QPushButton::clicked, this, &AlbumWindow::chooseLog);
    platform::wire(ButtonNoVerify, &QPushButton::clicked, this, &AlbumWindow::noVerify);
    platform::wire(ButtonCheck, &QPushButton::clicked, this, &AlbumWindow::startcheck);
    platform::wire(ButtonStop, &QPushButton::clicked, this, &AlbumWindow::ButtonStopClick);
    platform::wire(ButtonOpen, &QPushButton::clicked, this, &AlbumWindow::openrow);
    platform::wire(ButtonCopy, &QPushButton::clicked, this, &AlbumWindow::copyrows);
    platform::wire(ButtonCsv, &QPushButton::clicked, this, &AlbumWindow::exportcsv);
    platform::wire(ButtonJson, &QPushButton::clicked, this, &AlbumWindow::exportjson);
    Table->onenter = [this] { platform::handle([this] { openrow(); }); };
    Table->oncopy = [this] { copyrows(); };
    connect(Table, &QTableView::doubleClicked, this, [this] { platform::handle([this] { openrow(); }); });

    timer_ = new QTimer(this);
    // Ten looks a second at the running check. The timer is started by startcheck and stopped by
    // poll when there is nothing left to watch.
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] { poll(); });
    showrip();
    // Dialogs open in the home folder until checkpaths moves this to the album's own.
    folder_ = QDir::homePath();
    platform::placewindow(this, 1000, 600);
}

AlbumWindow::~AlbumWindow() {
    // The checks stop; their rows in flight end before the window's data goes.
    if (check_) check_->stop();
    // Each check is told to stop before the first one is destroyed, so that the waits for their
    // rows overlap and do not add up.
    for (auto& c : retired_) c->stop();
    check_.reset();
    retired_.clear();
    // The table must not ask the model for rows once this window's part of the object is
    // gone: the dialog's destructor still hides (and so lays out) its children.
    Table->setModel(nullptr);
    // The proxy is cut off from the model as well, since the model answers through a pointer to
    // this window.
    Sorted->setSourceModel(nullptr);
}

// Writes the chosen paths into the three labels. It reads the choices and not the check, so it can
// run before there is an album.
void AlbumWindow::showrip() {
    LabelFirst->setText(joinedpaths(first_));
    LabelSecond->setText(joinedpaths(second_));
    QStringList verify;
    if (!response_.isEmpty()) verify << QStringLiteral("response ") + response_;
    if (!log_.isEmpty()) verify << QStringLiteral("log ") + log_;
    LabelVerify->setText(joinedpaths(verify));
}

// Lists the optional measure columns in the order they are shown. It goes by loudness_ and
// truepeak_, taken when the check began, and not by the boxes, so ticking one during a check does
// not shift the columns. With true peak alone the list is Dbtp, Overs, and the first extra column
// is dBTP.
std::vector<AlbumWindow::Extra> AlbumWindow::extras() const {
    std::vector<Extra> e;
    e.reserve(4);
    for (const Extra x : {Extra::Lufs, Extra::Lra, Extra::Dbtp, Extra::Overs})
        if (x == Extra::Lufs || x == Extra::Lra ? loudness_ : truepeak_) e.push_back(x);
    return e;
}

// The first column after the comparison: 13 with a second rip, 10 without.
int AlbumWindow::extrabase() const { return kBase + (against_ ? 3 : 0); }

// The last 2 are the verdict and the note. A check with a second rip, loudness and verification
// has 13 + 2 + 1 + 2 = 18 columns; a plain one has 10 + 2 = 12.
int AlbumWindow::columncount() const { return extrabase() + static_cast<int>(extras().size()) + (verified_ ? 1 : 0) + 2; }

namespace {

const char* extraheader(int extra) {
    // Indexed by the numeric value of an Extra, so the order here must be that of the enumeration.
    static const char* const kExtraHeaders[] = {"LUFS", "LRA", "dBTP", "Overs"};
    return kExtraHeaders[extra];
}

// A figure in dB with one decimal, as the check's table writes it; "-" when absent.
QString onedecimal(const std::optional<double>& db, bool sign) {
    if (!db || !std::isfinite(*db)) return QStringLiteral("-");
    char buf[32];
    // Rounding comes first and 0.0 is added so that no "-0.0" is printed. For -0.04 the product is
    // -0.4, which rounds to -0.0; adding 0.0 makes that a positive zero, written "0.0", or "+0.0"
    // with the sign asked for.
    std::snprintf(buf, sizeof buf, sign ? "%+.1f" : "%.1f", std::round(*db * 10) / 10 + 0.0);
    return QString::fromLatin1(buf);
}

// The track's figures that may be shown: none of a track read in part only.
const ondulo::measures::LoudnessResult* shownloudness(const std::optional<TrackCheck>& t) {
    // The pointer leads into the result passed in, so it must not be kept beyond the life of that
    // result.
    return t && t->loudness && t->loudness->whole ? &t->loudness->figures : nullptr;
}

std::optional<double> truepeakdb(const ondulo::measures::LoudnessResult& r) {
    if (!r.truepeak) return std::nullopt;
    // The louder of the two channels speaks for the track.
    const double tp = std::max((*r.truepeak)[0], (*r.truepeak)[1]);
    // Silence has no level in dB. Written as a negated test, it turns away a NaN as well as zero.
    if (!(tp > 0)) return std::nullopt;
    return ondulo::measures::lineartodb(tp);
}

}  // namespace

// Names a column by the same layout as cell and sortkey; a column added to one must be added to
// all three. The comparison's names are looked up only when there is a second rip, because the
// same numbers otherwise belong to the columns that follow.
QString AlbumWindow::header(int column) const {
    if (column < kBase) return QString::fromLatin1(kHeaders[column]);
    if (column == verifiedcolumn()) return QStringLiteral("Verified");
    if (against_ && column < kBase + 3) return QString::fromLatin1(kCompareHeaders[column - kBase]);
    if (column >= extrabase() && column < extrabase() + static_cast<int>(extras().size()))
        return QString::fromLatin1(extraheader(static_cast<int>(extras()[static_cast<std::size_t>(column - extrabase())])));
    return column == verdictcolumn() ? QStringLiteral("Verdict") : QStringLiteral("Note");
}

// The text of one cell, with row counted in listing order and not checked against the size. An
// empty cell means there is nothing to say yet or no figures exist; "-" means the track was
// checked and has no such value.
QString AlbumWindow::cell(std::size_t row, int column) const {
    const ondulo::AlbumRow& r = rows_[row];
    const std::optional<TrackCheck>& t = results_[row];
    const bool done = t.has_value();
    // A track in error or refused has a result but no figures that may be shown, so its measure
    // columns stay empty.
    const bool figures = done && t->verdict != Verdict::Error && t->verdict != Verdict::Refused;
    auto text = [](const std::string& s) { return QString::fromStdString(s); };
    if (column == kTrack) return text(cli::escapedname(r.entry.shown));
    if (column == kLength) {
        // The length found by the check takes over from the one declared beforehand. A finished
        // track without a length shows none, even if one was declared.
        if (done && t->frames) return text(clock(*t->frames));
        return !done && declared_[row] ? text(clock(*declared_[row])) : QString();
    }
    if (column == verdictcolumn()) return verdictword(states_[row], t);
    if (column == verifiedcolumn()) return done ? text(cli::verifiedcell(*t)) : QString();
    if (column == columncount() - 1) {
        // An error known from the listing comes first: it can be shown before the check has
        // reached the row.
        if (!r.entry.error.empty()) return text(r.entry.error);
        if (!done) return QString();
        if (t->verdict == Verdict::Error) return text(t->error);
        if (t->verdict == Verdict::Refused) {
            std::string why;
            // The separator is put before each reason but the first, so two reasons read "a; b".
            for (const auto& reason : t->reasons) why += (why.empty() ? "" : "; ") + reason;
            return text(why);
        }
        if (t->verdict == Verdict::Unpaired) return text((t->secondrip ? "of the second rip: " : "") + t->lacking);
        return QString();
    }
    if (!figures) return QString();
    // This must come before the switch on the comparison columns. Without a second rip extrabase()
    // is 10, the value of kOffset, and column 10 would be taken for an offset.
    if (column >= extrabase()) {
        const ondulo::measures::LoudnessResult* l = shownloudness(t);
        if (!l) return QStringLiteral("-");
        switch (extras()[static_cast<std::size_t>(column - extrabase())]) {
        case Extra::Lufs: return onedecimal(l->integrated, false);
        case Extra::Lra: return onedecimal(l->range, false);
        case Extra::Dbtp: return onedecimal(truepeakdb(*l), true);
        case Extra::Overs: return QString::number(static_cast<qulonglong>(t->loudness->overs));
        }
        return QString();
    }
    switch (column) {
    case kClipLevels:
        // Lower level, slash, upper level. A track clipped at the top alone could read "-/32767".
        return text((t->clip.minclipfound ? std::to_string(t->clip.minclip) : std::string("-")) + "/" +
                    (t->clip.maxclipfound ? std::to_string(t->clip.maxclip) : std::string("-")));
    case kClippedLeft: return QString::number(t->levels.clippedleft);
    case kClippedRight: return QString::number(t->levels.clippedright);
    case kRuns: return QString::number(t->runs.runs);
    case kLongest: return QString::number(t->runs.longest);
    // Frame 0 is a real position, so absence is told by a negative number and not by zero.
    case kFirstClip: return t->runs.firstclip >= 0 ? text(clock(t->runs.firstclip)) : QStringLiteral("-");
    case kPeak: return text(dbtext(std::max(t->levels.peakleft, t->levels.peakright)));
    case kDr: return text(ondulo::measures::drtext(t->dr ? t->dr->dr : std::nullopt));
    default: break;
    }
    if (!hascomparison(t)) return QStringLiteral("-");
    const ondulo::PairComparison& c = *t->comparison;
    switch (column) {
    case kOffset:
        if (!c.offsetsearch || !c.offsetsearch->found) return QStringLiteral("-");
        // QString::number writes a minus but no plus. Offsets of 6, 0 and -6 come out as "+6", "0"
        // and "-6".
        return (c.offsetsearch->offset > 0 ? QStringLiteral("+") : QString()) + QString::number(c.offsetsearch->offset);
    case kDiffering: return QString::number(c.report ? c.report->differingframes : 0);
    case kFirstDifference:
        if (c.first.end == ondulo::ScanEnd::Found) return text(clock(c.first.frame));
        // No differing frame was found. The dash is kept for coverage that counts as the same
        // audio; otherwise "ends" keeps the row from looking like a full match.
        return c.coverage.sameaudio() ? QStringLiteral("-") : QStringLiteral("ends");
    default: return QString();
    }
}

// The value the proxy compares for a cell. Within a figure column each key has the same integer
// type, so that Qt compares numbers; the columns of words use their cell text. The columns must be
// told apart in the same way as in cell.
QVariant AlbumWindow::sortkey(std::size_t row, int column) const {
    const std::optional<TrackCheck>& t = results_[row];
    const bool figures = t && t->verdict != Verdict::Error && t->verdict != Verdict::Refused;
    // Rows without a figure sort before every figure.
    constexpr qlonglong kNone = -(1LL << 62);
    switch (column) {
    case kTrack: return cell(row, column);
    case kLength:
        if (t && t->frames) return qlonglong{*t->frames};
        return declared_[row] ? QVariant(qlonglong{*declared_[row]}) : QVariant(kNone);
    case kClipLevels:
        // Only the lower level takes part in the order; a track without one sorts as having no
        // figure, even if it has an upper level.
        return figures && t->clip.minclipfound ? QVariant(qlonglong{t->clip.minclip}) : QVariant(kNone);
    case kClippedLeft: return figures ? QVariant(qlonglong{t->levels.clippedleft}) : QVariant(kNone);
    case kClippedRight: return figures ? QVariant(qlonglong{t->levels.clippedright}) : QVariant(kNone);
    case kRuns: return figures ? QVariant(qlonglong{t->runs.runs}) : QVariant(kNone);
    case kLongest: return figures ? QVariant(qlonglong{t->runs.longest}) : QVariant(kNone);
    case kFirstClip: return figures && t->runs.firstclip >= 0 ? QVariant(qlonglong{t->runs.firstclip}) : QVariant(kNone);
    case kPeak: return figures ? QVariant(qlonglong{std::max(t->levels.peakleft, t->levels.peakright)}) : QVariant(kNone);
    case kDr:  // tenths of a dB, as the JSON gives it
        // Values that round to the same tenth get equal keys: 11.96 and 12.04 both give 120.
        return figures && t->dr && t->dr->dr ? QVariant(qlonglong{std::llround(*t->dr->dr * 10)}) : QVariant(kNone);
    default: break;
    }
    // These columns also lie at or beyond extrabase(), so they must be answered before the test
    // for the extras, which would index past the end of its list.
    if (column == verdictcolumn() || column == columncount() - 1 || column == verifiedcolumn()) return cell(row, column);
    if (column >= extrabase()) {
        // Hundredths of a dB, as the JSON gives them.
        const ondulo::measures::LoudnessResult* l = figures ? shownloudness(t) : nullptr;
        const auto hundredths = [&](const std::optional<double>& db) {
            // A loudness of -14.237 becomes -1424. An infinite or missing value gets the key that
            // sorts before the figures.
            return db && std::isfinite(*db) ? QVariant(qlonglong{std::llround(*db * 100)}) : QVariant(kNone);
        };
        if (!l) return kNone;
        switch (extras()[static_cast<std::size_t>(column - extrabase())]) {
        case Extra::Lufs: return hundredths(l->integrated);
        case Extra::Lra: return hundredths(l->range);
        case Extra::Dbtp: return hundredths(truepeakdb(*l));
        case Extra::Overs: return qlonglong{static_cast<qlonglong>(t->loudness->overs)};
        }
        return kNone;
    }
    if (!figures || !hascomparison(t)) return kNone;
    const ondulo::PairComparison& c = *t->comparison;
    switch (column) {
    case kOffset:
        return c.offsetsearch && c.offsetsearch->found ? QVariant(qlonglong{c.offsetsearch->offset}) : QVariant(kNone);
    case kDiffering: return qlonglong{c.report ? c.report->differingframes : 0};
    // Rows shown as "-" and as "ends" share one key here and so sort together.
    case kFirstDifference: return c.first.end == ondulo::ScanEnd::Found ? QVariant(qlonglong{c.first.frame}) : QVariant(kNone);
    default: return {};
    }
}

// The fill of the verdict cell. An invalid colour, given for a good track and for one still
// waiting or running, tells the model to leave the cell plain.
QColor AlbumWindow::verdictcolour(std::size_t row) const {
    // Tested on the state first, since a row passed over by a stopped check is to be grey and has
    // no result to go by.
    if (states_[row] == AlbumCheck::State::NotChecked) return QColor(0xd0, 0xd0, 0xd0);
    const std::optional<TrackCheck>& t = results_[row];
    if (!t) return {};
    switch (t->verdict) {
    case Verdict::Ok: return {};
    case Verdict::Clipped: return QColor(0xff, 0xc8, 0x78);  // orange
    case Verdict::Offset:
    case Verdict::Unpaired:
    case Verdict::Refused: return QColor(0xff, 0xf0, 0x96);  // yellow
    case Verdict::Differs:
    case Verdict::Short:
    case Verdict::Error: return QColor(0xff, 0xa0, 0xa0);  // red
    }
    return {};
}

// Green for a track verified, yellow for one the response or the log lacks, red for a figure
// that differs or a track that could not be verified; the cell's word says the same.
QColor AlbumWindow::verifiedcolour(std::size_t row) const {
    const std::optional<TrackCheck>& t = results_[row];
    if (!t || !t->verified) return {};
    const ondulo::verify::TrackRecord& v = *t->verified;
    // Comes before the test of fails, so a mismatch or an error is red whatever that flag says.
    if (v.verdict == ondulo::verify::TrackVerdict::Mismatch || v.verdict == ondulo::verify::TrackVerdict::Error)
        return QColor(0xff, 0xa0, 0xa0);
    if (v.fails) return QColor(0xff, 0xf0, 0x96);
    return QColor(0xb4, 0xf0, 0xb4);
}

// What the verification says of the row, in words: "accurate (v2, confidence 12); matches the log".
QString AlbumWindow::verifiedtip(std::size_t row) const {
    const std::optional<TrackCheck>& t = results_[row];
    if (!t || !t->verified) return {};
    const ondulo::verify::TrackRecord& v = *t->verified;
    if (v.verdict == ondulo::verify::TrackVerdict::Error) return QString::fromStdString(cli::escapedname(v.result.error));
    return QString::fromStdString(cli::escapedname(cli::verifysays(v, v.log.has_value() || v.notinlog)));
}

// Reads a CUE sheet and returns the paths of the files it names, in the sheet's order and without
// looking whether they exist. It throws std::runtime_error for a sheet that cannot be opened or
// parsed, with the line number in the second case.
QStringList cuesheetfiles(const QString& cue) {
    const std::string path = platform::pathbytes(cue);
    // Binary mode hands the bytes to the parser as they stand, with no translation of line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read the CUE sheet " + path);
    std::ostringstream text;
    text << in.rdbuf();
    const ondulo::verify::CueParse parsed = ondulo::verify::parsecuesheet(text.str());
    if (!parsed.ok())
        throw std::runtime_error(path + ", line " + std::to_string(parsed.errorline) + ": " + parsed.error);
    // The sheet names its files relative to its own folder.
    const QDir folder = QFileInfo(cue).absoluteDir();
    QStringList files;
    // QDir::filePath joins a relative name to the folder and leaves an absolute one as it is.
    for (const auto& f : parsed.sheet.files) files << folder.filePath(platform::pathfrombytes(f.name));
    return files;
}

namespace {

// The paths as given, once every CUE sheet among them has been read: a sheet that cannot be
// read is refused with its line before the album it was to replace is let go. Each sheet's
// tracks are then the check's rows (a file it names that is missing is a row in error).
QStringList expandcuesheets(const QStringList& paths) {
    // cuesheetfiles is called for its exceptions alone; the list it returns is dropped and the
    // paths go back unchanged. A folder whose name happens to end in ".cue" is not opened as a
    // sheet.
    for (const QString& p : paths)
        if (p.endsWith(QStringLiteral(".cue"), Qt::CaseInsensitive) && QFileInfo(p).isFile()) cuesheetfiles(p);
    return paths;
}

}  // namespace

void AlbumWindow::checkpaths(const QStringList& paths) {
    // The dialogs start where the album is: its response, log and second rip are usually near.
    if (!paths.isEmpty()) {
        const QFileInfo first(paths.front());
        // For a folder the dialogs start in it, for a file in the folder that holds it. The first
        // path decides when there are several.
        folder_ = first.isDir() ? first.absoluteFilePath() : first.absolutePath();
    }
    // A sheet that is refused throws before the assignment, so first_ and the running check stay
    // as they were. folder_ has moved by then, and the next dialog opens beside the refused sheet.
    first_ = expandcuesheets(paths);
    startcheck();
}

// Replaces the second rip; an empty list removes it. With an album chosen, the whole check is run
// again, since the comparison belongs to each track's result. Without one the choice is only shown
// and waits for checkpaths.
void AlbumWindow::setsecondrip(const QStringList& paths) {
    second_ = expandcuesheets(paths);
    if (!first_.isEmpty()) startcheck();
    else showrip();
}

// Stops the current check and sets it aside instead of destroying it, so the window need not wait
// for the rows in flight. poll drops it once they have ended. Afterwards check_ is null.
void AlbumWindow::retire() {
    if (!check_) return;
    check_->stop();
    retired_.push_back(std::move(check_));
}

// Begins a new check from the chosen paths and the boxes as they stand now, replacing the former
// one. All that describes the table is set here in one go, before the new AlbumCheck is created.
void AlbumWindow::startcheck() {
    showrip();
    // Must come before rows_ changes: poll asks check_ for a state per entry of rows_, and the old
    // check knows only its own rows.
    retire();
    std::vector<std::string> paths, against;
    for (const QString& p : first_) paths.push_back(platform::pathbytes(p));
    for (const QString& p : second_) against.push_back(platform::pathbytes(p));
    ondulo::AlbumPlan plan = ondulo::planalbum(paths, against, SubFolders->isChecked());
    // Works on the complete plan, so it must run before the plan's rows are moved out below.
    const ondulo::AlbumVerification verification =
        ondulo::verifyalbum(plan, platform::pathbytes(response_), platform::pathbytes(log_));

    // The table starts again for the new album.
    Model->reset();
    // The flags from here to verified_ fix the columns until the next check. They are copies, so
    // the table, the summary and the exports agree with what was measured and not with what is
    // ticked later.
    against_ = plan.against;
    loudness_ = Loudness->isChecked();
    truepeak_ = TruePeak->isChecked();
    verified_ = verification.verification != nullptr;
    // Cleared first, so that a check without a log does not export the details of the log before
    // it.
    loginfo_.clear();
    if (verified_ && verification.verification->log())
        loginfo_ = cli::loginfojson(platform::pathbytes(log_), *verification.verification->log()).dump();
    pairedby_ = plan.pairing.pairedby;
    // plan.rows is not to be read after this; the listings inside the plan still are, for the
    // notes.
    rows_ = std::move(plan.rows);
    // The three vectors are refilled to the new row count, because each is indexed by the rows of
    // rows_ without a bounds test.
    declared_.assign(rows_.size(), std::nullopt);
    states_.assign(rows_.size(), AlbumCheck::State::Waiting);
    results_.assign(rows_.size(), std::nullopt);
    // Rows and columns have changed since the reset above, so the proxy must read the new shape
    // before the sorting is set.
    Model->reset();
    Table->sortByColumn(-1, Qt::AscendingOrder);
    ProgressBar1->setValue(0);
    for (QPushButton* b : {ButtonCsv, ButtonJson}) b->setEnabled(false);

    QStringList notes;
    for (const auto& note : plan.listing.notes) notes << QString::fromStdString(cli::escapedname(note));
    for (const auto& note : plan.second.notes) notes << QString::fromStdString(cli::escapedname(note));
    // An empty string stands for no trouble; of the three, those with text are shown.
    for (const std::string& why : {verification.discerror, verification.responseerror, verification.logerror})
        if (!why.empty()) notes << QStringLiteral("Not verified: ") + QString::fromStdString(cli::escapedname(why));
    if (plan.listing.entries.empty()) notes << QStringLiteral("No WAV or FLAC file found.");
    else if (against_ && plan.second.entries.empty()) notes << QStringLiteral("The second rip holds no track.");
    // With no track on a side that needs one, no check is created. The table is emptied and check_
    // stays null, so poll has only retired checks to look after.
    if (plan.listing.entries.empty() || (against_ && plan.second.entries.empty())) {
        Summary->setText(notes.join(QLatin1Char('\n')));
        // Stays enabled while paths are chosen, so the same folder can be tried again once it
        // holds tracks.
        ButtonCheck->setEnabled(!first_.isEmpty());
        ButtonStop->setEnabled(false);
        rows_.clear();
        declared_.clear();
        states_.clear();
        results_.clear();
        Model->reset();
        return;
    }
    // The lengths the headers declare, shown while the tracks wait for their check.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // A row already in error keeps no declared length.
        if (!rows_[i].entry.error.empty()) continue;
        if (rows_[i].entry.cue) {
            declared_[i] = rows_[i].entry.cue->count;  // the frames the sheet gives the track
            continue;
        }
        // A file that cannot be opened or read costs only the provisional length; the loop goes on
        // with the next track.
        try {
            const ondulo::Intake intake = ondulo::readintake(fileio::ByteSource(rows_[i].entry.path));
            if (intake.accepted()) declared_[i] = intake.frames();
        } catch (const std::exception&) {
            // The check reports it.
        }
    }
    Model->changed();
    ondulo::TrackCheckOptions options;
    options.secondrip = against_;
    options.source = opensource;
    // The options are left unset when neither box is ticked, and a single box asks for its own
    // measure alone.
    if (loudness_ || truepeak_) {
        ondulo::measures::LoudnessOptions loudness;
        loudness.loudness = loudness_;
        loudness.truepeak = truepeak_;
        options.loudness = loudness;
    }
    options.verification = verification.verification;
    // The rows go in in the order of rows_, and poll later asks for states and results by that
    // index, so rows_ must not be reordered while the check runs.
    check_ = std::make_unique<AlbumCheck>(rows_, options, 0, true);
    ButtonCheck->setEnabled(true);
    ButtonStop->setEnabled(true);
    notes_ = notes.join(QLatin1Char('\n'));
    Summary->setText(notes_);
    // Gives Enter and the open button a current row from the start.
    if (Table->model()->rowCount() > 0) Table->selectRow(0);
    timer_->start();
    // Shows the first states at once instead of after the timer's first interval.
    poll();
}

// Brings the window up to date with the check: states, results, progress, summary and buttons. The
// timer calls it, and so do startcheck, stopping and closing; it may run at any time, with or
// without a check.
void AlbumWindow::poll() {
    // Checks let go of whose rows have all ended.
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(), [](const auto& c) { return c->finished(); }),
                   retired_.end());
    // Without a current check the timer is kept going only while retired ones remain to be
    // dropped.
    if (!check_) {
        if (retired_.empty()) timer_->stop();
        return;
    }
    // Read before the rows: when every row had ended by then, the states read below are their last.
    const std::size_t ended = check_->rowsdone();
    bool changed = false;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const AlbumCheck::State now = check_->state(i);
        // A row is touched only when its state differs from the one shown, so a result is fetched
        // once and an idle tick does not redraw the table.
        if (now == states_[i]) continue;
        if (now == AlbumCheck::State::Done) results_[i] = check_->result(i);
        states_[i] = now;
        changed = true;
    }
    if (changed) Model->changed();
    const std::uintmax_t total = check_->bytestotal();
    // Multiplied before dividing, since whole-number division the other way round gives 0 until
    // the end. With 250 of 1000 bytes read the bar stands at 250 of its 1000. A total of 0 leaves
    // it at the start.
    ProgressBar1->setValue(total > 0 ? static_cast<int>(check_->bytesread() * 1000 / total) : 0);
    // Uses the count read before the loop. A row that ends during the loop is not counted yet, and
    // the next tick finishes the work.
    const bool done = ended == rows_.size();
    // Counted from the states and results just read, so the line and the rows agree.
    cli::CheckTally tally;
    tally.extras = {loudness_, truepeak_};
    tally.verifying = verified_;
    std::size_t notchecked = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (results_[i]) tally.add(*results_[i]);
        else if (states_[i] == AlbumCheck::State::NotChecked) ++notchecked;
    }
    std::ostringstream summary;
    cli::writetablesummary(summary, tally, rows_.size(), against_, pairedby_);
    std::string text = summary.str();
    // The table summary is written as a line of its own; here more text may follow on the same
    // line.
    text.pop_back();  // the line's end
    if (notchecked > 0) text += "; " + std::to_string(notchecked) + " not checked (stopped)";
    if (!done) text = "Checking: " + std::to_string(ended) + " of " + std::to_string(rows_.size()) + " tracks done. " + text;
    // The notes stay under the counts: a verification asked for and not made must not go unsaid.
    Summary->setText(notes_.isEmpty() ? QString::fromStdString(text) : QString::fromStdString(text) + QLatin1Char('\n') + notes_);
    if (!done) return;
    // A check that was stopped leaves the bar where it got to; one that went through fills it,
    // even if fewer bytes were read than planned.
    ProgressBar1->setValue(notchecked > 0 ? ProgressBar1->value() : 1000);
    ButtonStop->setEnabled(false);
    // A stopped check is done but not complete, so its exports stay disabled.
    ButtonCsv->setEnabled(complete());
    ButtonJson->setEnabled(complete());
    // Retired checks may outlast the current one, and then the timer must go on until they are
    // dropped.
    if (retired_.empty()) timer_->stop();
}

bool AlbumWindow::finished() const { return check_ && check_->finished(); }

// True when each row was checked and has its result. The exports rely on this to read results_
// without a test per row. With no check at all finished() is false, so empty vectors do not pass
// as complete.
bool AlbumWindow::complete() const {
    if (!finished()) return false;
    return std::all_of(states_.begin(), states_.end(), [](auto s) { return s == AlbumCheck::State::Done; }) &&
           std::all_of(results_.begin(), results_.end(), [](const auto& r) { return r.has_value(); });
}

// Asks the check to stop without waiting for it. Rows in flight may still end later, and the timer
// goes on to pick them up.
void AlbumWindow::ButtonStopClick() {
    if (check_) check_->stop();
    poll();
}

void AlbumWindow::reject() {
    // Closing asks nothing: no row starts any more, and the rows in flight end on their own.
    if (check_) check_->stop();
    // Shows what the stop has changed so far; the timer keeps watching the rows still in flight
    // after the dialog is closed.
    poll();
    platform::Form::reject();
}

// Gives the rows in listing order, whatever the sorting on screen, or an empty string while the
// check is not complete. exportto takes the empty string as nothing to write.
std::string AlbumWindow::csvtext() const {
    if (!complete()) return {};
    std::ostringstream out;
    // The extra columns as the command line gives them: the CUE columns when a track is a CUE
    // sheet's.
    const bool cue = std::any_of(rows_.begin(), rows_.end(), [](const ondulo::AlbumRow& r) { return r.entry.cue.has_value(); });
    const cli::CheckExtras extras{loudness_, truepeak_, cue, verified_};
    cli::writecsvheader(out, against_, extras);
    for (const auto& t : results_) cli::writecsvrow(out, *t, against_, extras);
    return out.str();
}

// Writes one record per track and then a summary. The tally is filled in the same loop, so the
// summary counts just the records written before it.
std::string AlbumWindow::jsontext() const {
    if (!complete()) return {};
    std::ostringstream out;
    cli::CheckTally tally;
    tally.extras = {loudness_, truepeak_};
    tally.verifying = verified_;
    // The log's details were kept as text by startcheck and are parsed back here; with no log the
    // field stays unset.
    if (!loginfo_.empty()) tally.loginfo = cli::Json::parse(loginfo_);
    for (const auto& t : results_) {
        cli::writejsonrecord(out, *t);
        tally.add(*t);
    }
    cli::writejsonsummary(out, tally, results_.size(), against_, pairedby_);
    return out.str();
}

// The selected rows as tab-separated text under a line of headers, with the texts the table shows.
// With nothing selected the header names are still passed on, with no rows.
QString AlbumWindow::selectedtext() const {
    std::vector<int> shown;
    for (const QModelIndex& index : Table->selectionModel()->selectedRows()) shown.push_back(index.row());
    // Qt gives the selected rows in no promised order; sorting them by table row makes the copy
    // follow the screen.
    std::sort(shown.begin(), shown.end());
    ondulo::ListRow head;
    for (int c = 0; c < columncount(); ++c) head.push_back(header(c).toStdString());
    std::vector<ondulo::ListRow> cells;
    for (const int s : shown) {
        // cell takes a row of the listing. After sorting, the top table row may be track 7, and
        // mapToSource turns that 0 into index 6.
        const auto row = static_cast<std::size_t>(Sorted->mapToSource(Sorted->index(s, 0)).row());
        ondulo::ListRow line;
        for (int c = 0; c < columncount(); ++c) line.push_back(cell(row, c).toStdString());
        cells.push_back(std::move(line));
    }
    return QString::fromStdString(ondulo::tabseparated(head, cells));
}

void AlbumWindow::copyrows() { QGuiApplication::clipboard()->setText(selectedtext()); }

// Hands the current track to onopen, with the offset found against the second rip if there is one.
// Nothing happens without a current row or without a handler.
void AlbumWindow::openrow() {
    const QModelIndex current = Table->currentIndex();
    if (!current.isValid() || !onopen) return;
    const auto row = static_cast<std::size_t>(Sorted->mapToSource(current).row());
    const ondulo::AlbumRow& r = rows_[row];
    // A row with a listing error has nothing to open, so its path and error are reported instead.
    if (!r.entry.error.empty()) {
        platform::reporterror(QString::fromStdString(r.entry.path + ": " + r.entry.error));
        return;
    }
    ondulo::ReadOffset offset;
    // Without an offset search the handler gets a default ReadOffset.
    if (hascomparison(results_[row]) && results_[row]->comparison->offsetsearch)
        offset = *results_[row]->comparison->offsetsearch;
    // The handler answers false when it did not open the track, and a beep tells the user so.
    if (!onopen(r, offset)) platform::dialogs().beep();
}

// Asks for a file name and writes the text there. Empty text or a cancelled dialog ends it without
// a word; a failed write throws.
void AlbumWindow::exportto(const QString& caption, const QString& filter, const std::string& text) {
    if (text.empty()) return;
    const auto chosen = platform::dialogs().savefile(this, caption, filter, folder_);
    if (!chosen) return;
    std::ofstream out(platform::pathbytes(*chosen), std::ios::binary);
    out << text;
    // Closed before the test, because buffered bytes may reach the disk only now and a full disk
    // would show up here.
    out.close();
    if (!out) throw std::runtime_error("Cannot write " + platform::pathbytes(*chosen));
}

void AlbumWindow::exportcsv() {
    exportto(QStringLiteral("Export CSV"), QStringLiteral("CSV (*.csv)"), csvtext());
}

void AlbumWindow::exportjson() {
    exportto(QStringLiteral("Export JSON"), QStringLiteral("JSON Lines (*.jsonl *.json)"), jsontext());
}

void AlbumWindow::chooseFolder() {
    const auto chosen = platform::dialogs().openfolder(this, QStringLiteral("Album folder"), folder_);
    // A cancelled dialog leaves the album and its running check as they are; the other choosers do
    // the same.
    if (!chosen) return;
    checkpaths({*chosen});
}

void AlbumWindow::chooseFiles() {
    const QStringList chosen = platform::dialogs().openfiles(this, QStringLiteral("Album tracks"),
                                                             QStringLiteral("Soundfile or CUE sheet (*.WAV *.wav *.FLAC *.flac *.CUE *.cue)"), folder_);
    if (chosen.isEmpty()) return;
    checkpaths(chosen);
}

void AlbumWindow::chooseSecondFolder() {
    const auto chosen = platform::dialogs().openfolder(this, QStringLiteral("Second rip folder"), folder_);
    if (!chosen) return;
    setsecondrip({*chosen});
}

void AlbumWindow::chooseSecondFiles() {
    const QStringList chosen = platform::dialogs().openfiles(this, QStringLiteral("Second rip tracks"),
                                                             QStringLiteral("Soundfile or CUE sheet (*.WAV *.wav *.FLAC *.flac *.CUE *.cue)"), folder_);
    if (chosen.isEmpty()) return;
    setsecondrip(chosen);
}

// Sets both sources at once, an empty path meaning none. A caller that changes one must pass the
// present value of the other, or it is dropped.
void AlbumWindow::setverification(const QString& response, const QString& log) {
    response_ = response;
    log_ = log;
    if (!first_.isEmpty()) startcheck();
    else showrip();
}

void AlbumWindow::chooseResponse() {
    const QStringList chosen = platform::dialogs().openfiles(this, QStringLiteral("AccurateRip response"),
                                                             QStringLiteral("AccurateRip response (*.bin)"), folder_);
    if (chosen.isEmpty()) return;
    // The log chosen earlier is kept. Of several files picked, the first is used.
    setverification(chosen.front(), log_);
}

void AlbumWindow::chooseLog() {
    const QStringList chosen = platform::dialogs().openfiles(this, QStringLiteral("Ripping log"),
                                                             QStringLiteral("Ripping log (*.log *.LOG)"), folder_);
    if (chosen.isEmpty()) return;
    setverification(response_, chosen.front());
}

void AlbumWindow::noVerify() {
    // With nothing to remove, the check is left alone instead of being run again for the same
    // outcome.
    if (response_.isEmpty() && log_.isEmpty()) return;
    setverification({}, {});
}

void AlbumWindow::noSecond() {
    // As with the verification, no second rip means no reason to start over.
    if (second_.isEmpty()) return;
    setsecondrip({});
}

}  // namespace album
