// The difference list: every range of frames at which the two files of the comparison
// differ, with the peak difference of each, the read offset, the frames only in one file and
// an overview of the whole comparison; a range opens in the comparison viewer.
#pragma once

#include <memory>

#include <QString>

#include "core/intake/framereader.h"
#include "core/track.h"
#include "core/views/lists.h"
#include "viewers/listwindow.h"

class Tcompvieuwer;

class TDifferenceList : public viewers::ListWindow {
    Q_OBJECT
public:
    // A range opens in `viewer`, which shows the same pair.
    explicit TDifferenceList(Tcompvieuwer* viewer);
    ~TDifferenceList() override;

    // The pair listed, set before the window is shown (newscan() makes it scan again): the
    // scan lists its whole range as the pair has it lined up.
    void setpair(std::shared_ptr<ondulo::Pair> listed);
    const std::shared_ptr<ondulo::Pair>& pair() const { return pair_; }

    const ondulo::DifferenceList& list() const { return list_; }

protected:
    void preparescan() override;
    void runscan(ondulo::ScanObserver& observer) override;
    void endscan() override;
    std::size_t rowcount() const override;
    ondulo::ListRow rowtext(std::size_t row) const override;
    ondulo::FrameIndex rowframe(std::size_t row) const override;
    const ondulo::Overview& overviewdata() const override;
    std::vector<ondulo::MarkedFrames> markeddata() const override;
    QString totalstext() const override;
    ondulo::FrameIndex scanlength() const override;
    void openrow(std::size_t row) override;

private:
    Tcompvieuwer* viewer_;
    std::shared_ptr<ondulo::Pair> pair_;
    ondulo::DifferenceList list_;
    std::unique_ptr<ondulo::FrameReader> reader1_, reader2_;  // while the scan runs
};
