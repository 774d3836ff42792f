// The main window: the current file, the menu of commands, progress and Stop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QString>

#include "core/reports/albumcheck.h"
#include "core/track.h"
#include "core/intake/wavfile.h"
#include "core/scans/readoffset.h"

class QAction;
class QCloseEvent;
class TAboutform;
class TClipList;
class TDifferenceList;
class TLoudness;
class TOversList;
class THistogram;
class TWavevieuwer;
class Tcompvieuwer;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
namespace platform {
class PathLabel;
}
namespace album {
class AlbumWindow;
}

// The file open dialog of the main window; it remembers the file chosen last.
struct TOpenDialog {
    QString filter;
    QString initialdir;
    QString filename;
    bool execute(QWidget* parent);
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The windows this window opens, hidden until a command shows them; each lives as long as
    // this window. Each works on the Track or Pair this window hands it, never on another
    // window's state.
    THistogram* histogramwindow() const { return histogram_.get(); }
    TWavevieuwer* waveformviewer() const { return waveformviewer_.get(); }
    Tcompvieuwer* comparisonviewer() const { return comparisonviewer_.get(); }
    TAboutform* aboutbox() const { return about_.get(); }
    TClipList* cliplist() const { return cliplist_.get(); }
    TDifferenceList* differencelist() const { return differencelist_.get(); }
    TLoudness* loudnesswindow() const { return loudness_.get(); }
    TOversList* overslist() const { return overslist_.get(); }

    QLabel* Label2;
    platform::PathLabel* filenamelabel;
    QLabel* samples;
    QLabel* sampleslabel;
    QLabel* Label1;
    QLabel* ProgressLabel;
    QPushButton* Button1;
    QProgressBar* ProgressBar1;
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* Open1;
    QAction* Histogram1;
    QAction* Oscilloscoop1;
    QAction* ClipList1;
    QAction* Loudness1;
    QAction* Compare2;
    QAction* DifferenceList1;
    QAction* About1;
    QAction* Album1;
    TOpenDialog OpenDialog1;

    ondulo::FrameCount samplecount = 0;  // frames in the current file
    std::uint8_t stopflag = 0;           // 1 once Stop was pressed
    QString filename;                    // path of the current file
    // The current file, opened once by Open: the pass, the waveform viewer and the clip list
    // read it through this, and take its clip levels and minimum length from it.
    std::shared_ptr<ondulo::Track> track;
    // The comparison that Compare files set up last, of `track` as it was then: the
    // comparison viewer and the difference list work on it.
    std::shared_ptr<ondulo::Pair> pair;

    void Open1Click();
    // Opens `path` as Open does with that file chosen in its dialog (refusal boxes
    // included): the file named at start and a file dropped on the window. Throws the
    // file layer's errors.
    void openpath(const QString& path);
    // A folder or a CUE sheet (dropped, or named at start) is checked as an album; a file is opened.
    void openfileorfolder(const QString& path);
    void About1Click();
    // The album window, with the folders and files of `paths` being checked when not empty.
    void Album1Click();
    void openalbum(const QStringList& paths);
    album::AlbumWindow* albumwindow() const { return album_.get(); }  // none before Album is first used
    // A row of the album window: its track made the current file as Open makes it, and with
    // a partner the pair set up for Compare files and the difference list, lined up at the
    // read offset found. False when no file can be opened now.
    // A CUE sheet's track opens as its frame range of the image: every window works on the
    // track's frames, times from its start, and the title names the image and the track.
    bool openfromalbum(const ondulo::AlbumRow& row, const ondulo::ReadOffset& offset);
    void Button1Click();
    void Histogram1Click();
    void Oscilloscoop1Click();
    void Compare2Click();
    // Every clipped run of the current file, after the pass when there are no histograms yet.
    void ClipList1Click();
    // The loudness, true peak and overs of the current file, measured once and kept by it.
    void Loudness1Click();
    // Every difference of the comparison that Compare files set up last.
    void DifferenceList1Click();

    // Runs the level pass of the current track, with progress and Stop, unless the track holds
    // an analysis already. Throws the file layer's errors.
    void calchistogram();

    // Advances the progress bar by its step; past its maximum it starts again from 0.
    void progressstep();

signals:
    // The main window was closed: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The steps of Open around its dialog: reset the analysis windows before it; read,
    // test and take the file chosen in it (OpenDialog1.filename) after it.
    void cleanwindows();
    void openchosen();
    // Takes `source` in as the current file, shown as `shown` (Open's file: its path); a
    // `range` of an image (a CUE sheet's track) is named in the window's title as well.
    void opensource(const fileio::ByteSource& source, const QString& shown, bool range = false);
    // Nothing may open a file while a pass runs with the menu greyed, nor under a modal box.
    bool canopen() const;
    // Runs the pass when the track holds no analysis; false when the command must end.
    bool ensurehistogram();
    bool closedduringpass_ = false;
    // Compare files has set up the comparison that the viewer holds: both files chosen and
    // lined up.
    bool comparisonsetup_ = false;
    // Destroyed in the reverse order: the lists before the viewers they open.
    std::unique_ptr<THistogram> histogram_;
    std::unique_ptr<TWavevieuwer> waveformviewer_;
    std::unique_ptr<Tcompvieuwer> comparisonviewer_;
    std::unique_ptr<TAboutform> about_;
    std::unique_ptr<TClipList> cliplist_;
    std::unique_ptr<TDifferenceList> differencelist_;
    std::unique_ptr<TOversList> overslist_;
    std::unique_ptr<TLoudness> loudness_;
    std::unique_ptr<album::AlbumWindow> album_;
};
