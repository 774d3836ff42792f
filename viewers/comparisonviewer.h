// The comparison viewer: the same stretch of two files over each other, the second in red
// and the first in black over it, so that every difference shows red; and the search for the
// first common frame at which the two files differ.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "core/scans/comparison.h"
#include "core/intake/framereader.h"
#include "core/views/page.h"
#include "core/views/zoom.h"
#include "core/scans/readoffset.h"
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

class Tcompvieuwer : public viewers::PageViewer {
    Q_OBJECT
public:
    explicit Tcompvieuwer(QWidget* parent = nullptr);
    ~Tcompvieuwer() override;

    QLabel* Label3;
    QLineEdit* Edit1;      // the page start in seconds
    QPushButton* Button3;  // Goto
    QLabel* Label4;
    QLabel* Label5;        // the page's amplification
    QPushButton* Button4;  // Next page
    QPushButton* Button5;  // one page back
    QGroupBox* GroupBox1;
    QPushButton* Button1;  // Search Difference
    QPushButton* Button2;  // Stop search
    QLabel* FindLabel;     // the samples of both files at the difference shown
    QScrollArea* ScrollBox1;
    platform::PaintBox* Image1;  // left channel of both files
    platform::PaintBox* Image2;  // right channel of both files

    QString filename1;              // the current file
    QString filename2;              // the file it is compared with
    ondulo::PageStart pagestart = 0;  // common frame index of the page's first frame; 0 at every show
    std::uint8_t stopflag = 0;
    // The pair's range as it stands (0 without a pair): the common frames to compare, and the
    // frames added to every position read from the first and the second file.
    ondulo::FrameCount samplecount() const;
    ondulo::FrameOffset offset1() const;
    ondulo::FrameOffset offset2() const;
    std::unique_ptr<ondulo::FrameReader> stream1;  // from show to hide
    std::unique_ptr<ondulo::FrameReader> stream2;
    // A difference to show at the next showing, as the search shows one (-1: none); the
    // difference list sets it.
    ondulo::FrameIndex findtoshow = -1;

    // The pair's offsets back to 0, on every Open and before a new comparison.
    void clean();
    // The pair compared from now on: every reader of the viewer comes from its tracks, the
    // page draws its range and Search Difference asks it for the next difference.
    void setpair(std::shared_ptr<ondulo::Pair> compared);
    const std::shared_ptr<ondulo::Pair>& pair() const { return pair_; }
    // The pair's range changed (it was lined up): the columns read before are of other frames.
    void takerange();

    void FormShow() override;
    void FormHide() override;
    void FormPaint() override;
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button1Click();
    void Button2Click();

    // Shows the page of a difference at common frame k: k at x = 150, scrolled into view.
    void showdifference(ondulo::FrameIndex k);

    // The difference that the page marks with a line at its column, its samples told under
    // the buttons; -1 when none. A page turn or Goto drops it.
    ondulo::FrameIndex markedfind = -1;

protected:
    ondulo::FrameIndex zoomframes() const override { return samplecount(); }
    ondulo::PageStart& startframe() override { return pagestart; }
    QString readout(int column) const override;

private:
    // The page as last painted: the read-out tells its samples without reading the files.
    ondulo::PageTrace trace1_, trace2_;
    ondulo::Overview columns1_, columns2_;
    std::vector<char> differing_;
    ondulo::FrameIndex paintedstart_ = 0;
    ondulo::FramesPerColumn paintedzoom_ = 0;  // 0: nothing painted
    std::shared_ptr<ondulo::Pair> pair_;
    ondulo::FrameIndex dataframes1_ = 0, dataframes2_ = 0;  // of the files as they were at show time
};
