// The overs list: every stretch of the current file whose true peak exceeds the over
// threshold, in a table with an overview of the whole file; an over opens in the waveform
// viewer. The list is the track's loudness measure: the window measures it (with progress and
// Stop) only when the track holds none at the threshold.
#pragma once

#include <memory>

#include <QString>

#include "core/track.h"
#include "viewers/listwindow.h"

class TWavevieuwer;

class TOversList : public viewers::ListWindow {
    Q_OBJECT
public:
    explicit TOversList(TWavevieuwer* viewer);
    ~TOversList() override;

    // The file listed and the threshold, set before the window is shown (newscan() makes it
    // list again).
    void settrack(std::shared_ptr<ondulo::Track> listed, double overthreshold);
    QString filename;  // the track's path, for the user
    double overthreshold = 0.0;

    // The track's measure when it holds one at the threshold that was not stopped.
    const ondulo::LoudnessMeasure* measure() const;

protected:
    void preparescan() override;
    void runscan(ondulo::ScanObserver& observer) override;
    void endscan() override {}
    std::size_t rowcount() const override;
    ondulo::ListRow rowtext(std::size_t row) const override;
    ondulo::FrameIndex rowframe(std::size_t row) const override;
    const ondulo::Overview& overviewdata() const override;
    std::vector<ondulo::MarkedFrames> markeddata() const override;
    QString totalstext() const override;
    ondulo::FrameIndex scanlength() const override;
    void openrow(std::size_t row) override;

private:
    TWavevieuwer* viewer_;
    std::shared_ptr<ondulo::Track> track_;
};
