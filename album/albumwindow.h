// The album window: a whole album (a folder, with or without its sub-folders, a set of files,
// or the files a CUE sheet names) checked as `ondulo-cli check` checks it, optionally against a second rip. The rows
// are listed at once and filled as each track's check ends; the checks run on worker threads,
// so the window answers throughout. A row opens its track (and its partner) in the main window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>

#include "core/reports/albumcheck.h"
#include "platform/form.h"
#include "viewers/listwindow.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTimer;

namespace album {

class AlbumWindow;

// The files a CUE sheet names, each relative to the sheet's folder. Throws when the sheet cannot
// be read or parsed, saying which line.
QStringList cuesheetfiles(const QString& cue);

// The rows of the album as far as they are checked; Qt::UserRole gives each cell's sort key.
class AlbumModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit AlbumModel(AlbumWindow* window);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void reset();
    void changed();

private:
    AlbumWindow* window_;
};

// The table: Enter opens the current row, Ctrl+C copies the selected rows.
// The list windows' table (Enter opens a row, Ctrl+C copies), sorted by any column.
class AlbumTable : public viewers::ListTable {
    Q_OBJECT
public:
    explicit AlbumTable(QWidget* parent);
};

class AlbumWindow : public platform::Form {
    Q_OBJECT
public:
    AlbumWindow();
    ~AlbumWindow() override;

    QLabel* LabelFirst;   // the album chosen
    QPushButton* ButtonFolder;
    QPushButton* ButtonFiles;
    QCheckBox* SubFolders;
    // The loudness figures (LUFS, LRA) and the true peak with its overs (dBTP, overs), as
    // check --loudness and --true-peak give them: taken by the next check.
    QCheckBox* Loudness;
    QCheckBox* TruePeak;
    QLabel* LabelSecond;  // the second rip chosen
    QPushButton* ButtonSecondFolder;
    QPushButton* ButtonSecondFiles;
    QPushButton* ButtonNoSecond;
    QLabel* LabelVerify;  // the AccurateRip response and the log chosen
    QPushButton* ButtonResponse;
    QPushButton* ButtonLog;
    QPushButton* ButtonNoVerify;
    QLabel* LabelTracks;
    AlbumTable* Table;
    QLabel* Summary;
    QProgressBar* ProgressBar1;
    QPushButton* ButtonCheck;
    QPushButton* ButtonStop;
    QPushButton* ButtonOpen;
    QPushButton* ButtonCopy;
    QPushButton* ButtonCsv;
    QPushButton* ButtonJson;
    AlbumModel* Model;
    QSortFilterProxyModel* Sorted;

    // Opens a row's track in the main window: the row (its track's path or CUE sheet range, its
    // partner's in the second rip), and the read offset the comparison found. False when the
    // main window cannot take it now (a pass runs there, a box is up).
    std::function<bool(const ondulo::AlbumRow& row, const ondulo::ReadOffset& offset)> onopen;
    // How the check opens a file of a track; empty: by its path. (Tests hold reads back here.)
    std::function<fileio::ByteSource(const std::string& path)> opensource;

    // Checks these paths (folders, files, CUE sheets: each track of a sheet a row), against the
    // second rip chosen. A sheet that cannot be read is refused whole, saying which line.
    void checkpaths(const QStringList& paths);
    void setsecondrip(const QStringList& paths);
    // Verifies the album's tracks, taken as the whole disc, against a saved AccurateRip
    // response and a ripping log (either may be empty: none), and checks it again.
    void setverification(const QString& response, const QString& log);
    // Checks the album chosen again from the start.
    void startcheck();
    void ButtonStopClick();
    // The CLI's `check --csv` and `check --json` output for this album; empty until every row
    // has been checked.
    std::string csvtext() const;
    std::string jsontext() const;
    // The selected rows as shown, tab-separated after a header line, in the order shown.
    QString selectedtext() const;
    void copyrows();
    void openrow();
    // Every row checked or left by Stop.
    bool finished() const;
    bool complete() const;  // finished, and no row left by Stop

    // What the model shows.
    std::size_t rowcount() const { return rows_.size(); }
    int columncount() const;
    QString header(int column) const;
    QString cell(std::size_t row, int column) const;
    QVariant sortkey(std::size_t row, int column) const;
    QColor verdictcolour(std::size_t row) const;
    int verdictcolumn() const { return columncount() - 2; }
    // The "Verified" column, -1 without a response or a log.
    int verifiedcolumn() const { return verified_ ? verdictcolumn() - 1 : -1; }
    QColor verifiedcolour(std::size_t row) const;
    QString verifiedtip(std::size_t row) const;

public slots:
    void reject() override;

private:
    void chooseFolder();
    void chooseFiles();
    void chooseSecondFolder();
    void chooseSecondFiles();
    void noSecond();
    void chooseResponse();
    void chooseLog();
    void noVerify();
    void exportcsv();
    void exportjson();
    void exportto(const QString& caption, const QString& filter, const std::string& text);
    void poll();
    void retire();
    void showrip();

    // The columns after the comparison's, for the figures asked for beyond the check's own.
    enum class Extra { Lufs, Lra, Dbtp, Overs };
    std::vector<Extra> extras() const;
    int extrabase() const;

    QStringList first_, second_;
    bool against_ = false;
    bool loudness_ = false, truepeak_ = false;  // as the boxes were when the check started
    QString response_, log_;  // chosen for the verification
    bool verified_ = false;   // the check in hand verifies
    std::string loginfo_;     // the log used, as JSON, for the export's summary
    QString notes_;           // what the listing passed over and why a verification is not made, under the counts
    std::vector<ondulo::PairRule> pairedby_;
    std::vector<ondulo::AlbumRow> rows_;
    std::vector<std::optional<ondulo::FrameIndex>> declared_;  // the header's length, shown at once
    std::vector<ondulo::AlbumCheck::State> states_;
    std::vector<std::optional<ondulo::TrackCheck>> results_;
    std::unique_ptr<ondulo::AlbumCheck> check_;
    // Checks replaced or stopped whose rows in flight still run; let go of once they end.
    std::vector<std::unique_ptr<ondulo::AlbumCheck>> retired_;
    QTimer* timer_;
    QString folder_;  // where the last dialog was left
};

}  // namespace album
