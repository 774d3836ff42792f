// The histogram window: the level histograms of the track it is given, with their clip and
// extreme levels, as two bar charts with zoom and scroll. It keeps no counts of its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/form.h"

#include "core/views/histogramview.h"
#include "core/scans/levelhistogram.h"
#include "core/track.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
namespace platform {
class PaintBox;
class ScrollBar;
}

class THistogram : public platform::Form {
    Q_OBJECT
public:
    explicit THistogram(QWidget* parent = nullptr);

    platform::PaintBox* PaintBox2;  // left channel, upper chart
    platform::PaintBox* PaintBox1;  // right channel, lower chart
    QLabel *Label7, *Label9, *Label8, *Label10;
    QLabel *Label1, *Label2, *Label3, *Label4;  // scale: top and bottom of each chart
    QLabel *Label5, *Label6;                    // lowest and highest level in view
    platform::ScrollBar* ScrollBar1;
    QPushButton* BitBtn1;  // Zoomin
    QPushButton* BitBtn2;  // Zoomout
    QCheckBox* CheckBox1;  // floating baseline
    QPushButton* Button1;  // Watch Low Levels
    QPushButton* Button2;  // Watch Clipping Zone
    QGroupBox* GroupBox1;
    QLabel *Label11, *Label13, *Label12, *Label14;
    // Under each clip level found: its clipped samples per channel and their share.
    QLabel *MinClipLeft, *MinClipRight, *MaxClipLeft, *MaxClipRight;
    QGroupBox* GroupBox2;
    QLabel *Label15, *Label16, *Label17, *Label18;
    // Under the boxes: the track's DR ("DR8"; its tooltip gives each channel's figure with one
    // decimal, or why there is no figure) and its sample peak, left / right.
    QLabel *DrLabel, *PeakLabel;

    std::int32_t scrollstart = 0;
    std::int32_t binsize = ondulo::kCoarsestBin;
    bool zoomout = false;

    void clean();
    // The track shown: the charts draw its counts (none until it is analysed), and once it
    // holds an analysis its detections are shown (takedetections).
    void settrack(std::shared_ptr<ondulo::Track> shown);
    const std::shared_ptr<ondulo::Track>& track() const { return track_; }
    // Shows the detections of the track's analysis, with the clipped samples at each level
    // found.
    void takedetections(const ondulo::LevelAnalysis& found);
    // The clip levels shown: the track's analysis has them (none found before it has one).
    ondulo::ClipLevels shownclip() const;
    // Writes a level in its box ("no" for none).
    void mincliplevelp(std::int32_t level);
    void maxcliplevelp(std::int32_t level);

    void FormCreate();
    void FormPaint();
    void PaintBox2MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void BitBtn1Click();
    void BitBtn2Click();
    void Button1Click();
    void Button2Click();
    void ScrollBar1Change();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Takes the bin size and sets the scroll bar as a zoom or a jump asks, then repaints.
    void moveview(const ondulo::ViewMove& move);
    // The track's DR as it holds it, or nothing.
    void showdr();
    // The counts the charts draw: the track's, or all zero before there is an analysis.
    const ondulo::LevelCounts& leftcounts() const;
    const ondulo::LevelCounts& rightcounts() const;
    platform::PaintReport paintreport_;
    std::shared_ptr<ondulo::Track> track_;
};
