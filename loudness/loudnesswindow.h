// The loudness window: the current file's integrated loudness, loudness range, sample and
// true peak per channel, ReplayGain 2 gain and peak, and its overs above a threshold, all
// from one read of the track that the track then keeps. It measures when shown and when the
// threshold changes, with progress and Stop; the overs list opens from it.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "core/track.h"
#include "platform/form.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TOversList;

class TLoudness : public platform::Form {
    Q_OBJECT
public:
    explicit TLoudness(TOversList* overslist);
    ~TLoudness() override;

    QLabel* Integrated;
    QLabel* Range;
    QLabel* SamplePeak;
    QLabel* TruePeak;
    QLabel* ReplayGain;
    QLabel* ReplayGainPeak;
    QLabel* ThresholdLabel;  // "Over &threshold (dBTP)"
    QLineEdit* Threshold;    // an expression, like the other numeric fields
    QLabel* Overs;
    QLabel* Status;          // why a figure is missing or of part of the track
    QProgressBar* ProgressBar1;
    QPushButton* ButtonMeasure;
    QPushButton* ButtonOvers;
    QPushButton* ButtonStop;
    std::uint8_t stopflag = 0;

    // The track measured, set before the window is shown; a new track starts from the
    // default threshold.
    void settrack(std::shared_ptr<ondulo::Track> measured);
    double overthreshold = 0.0;  // dBTP, as last taken from the field

    // Takes the threshold from the field and measures unless the track holds a measure at
    // it; shows the figures either way.
    void ButtonMeasureClick();
    void ButtonOversClick();
    void ButtonStopClick() { stopflag = 1; }
    bool measuring() const;
    // The figures of the track's measure, or what stands for them.
    void showfigures();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TOversList* overslist_;
    std::shared_ptr<ondulo::Track> track_;
};
