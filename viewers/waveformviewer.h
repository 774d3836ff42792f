// The waveform viewer: the current file a page at a time, both channels, samples on or
// beyond the clip levels in red, and the search for the first clipped run.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "core/intake/framereader.h"
#include "core/views/page.h"
#include "core/track.h"
#include "viewers/pageviewer.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
namespace platform {
class PaintBox;
}

class TWavevieuwer : public viewers::PageViewer {
    Q_OBJECT
public:
    explicit TWavevieuwer(QWidget* parent = nullptr);
    ~TWavevieuwer() override;

    QLabel* Label1;
    QLineEdit* Edit1;  // the page start in seconds
    QPushButton* Button3;  // Goto
    QLabel* Label2;
    QLabel* Label3;  // the page's amplification
    QPushButton* Button4;  // Next page
    QPushButton* Button5;  // one page back
    QGroupBox* GroupBox1;
    QLabel *Label4, *Label5;
    QLineEdit* Edit2;  // minimum length of a clipping zone, in samples
    QLabel* Label6;
    QPushButton* Button1;  // Search for Clipping
    QPushButton* Button2;  // Stop search
    QScrollArea* ScrollBox1;
    platform::PaintBox* Image1;  // left channel
    platform::PaintBox* Image2;  // right channel

    ondulo::PageStart pagestart = 0;     // first frame of the page
    ondulo::FrameCount samplecount = 0;  // frames in the file, from its header at every search
    // The levels drawn red: the track's clip levels, taken at every showing.
    std::int32_t maxclip = 32768;        // 32768: no upper clip level
    std::int32_t minclip = -32769;       // -32769: no lower clip level
    QString filename;                    // the track's path, for the user
    // The file shown: every reader of the viewer comes from it, and its searches leave the
    // minimum length they took in it.
    std::shared_ptr<ondulo::Track> track;
    void settrack(std::shared_ptr<ondulo::Track> shown);
    std::uint8_t stopflag = 0;
    std::unique_ptr<ondulo::FrameReader> stream;  // from show to hide
    // A find to show at the next showing, as the search shows one (-1: none); the clip list
    // sets it.
    ondulo::FrameIndex findtoshow = -1;

    // Back to the first page and a minimum length of 3 samples, for a new file.
    void clean();

    void FormShow() override;
    void FormHide() override;
    void FormPaint() override;
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button1Click();
    void Button2Click();

    // Shows the page of a find at `frame` of a file of `fileframes` frames: the find at
    // x = 100, scrolled into view.
    void showfind(ondulo::FrameIndex frame, ondulo::FrameIndex fileframes);

    // The find that the page marks with a line at its column; -1 when none. A page turn or
    // Goto drops it.
    ondulo::FrameIndex markedfind = -1;

protected:
    ondulo::FrameIndex zoomframes() const override;
    ondulo::PageStart& startframe() override { return pagestart; }
    QString readout(int column) const override;

private:
    // The page as last painted: the read-out tells its samples without reading the file.
    ondulo::PageTrace trace_;
    ondulo::Overview columns_;
    ondulo::FrameIndex paintedstart_ = 0;
    ondulo::FramesPerColumn paintedzoom_ = 0;  // 0: nothing painted
    ondulo::FrameIndex paintedframes_ = -1;    // the file's frames when the columns were read
};
