#include "viewers/differencelist.h"

#include <stdexcept>
#include <utility>

#include "platform/ui.h"
#include "viewers/comparisonviewer.h"

TDifferenceList::TDifferenceList(Tcompvieuwer* viewer)
    : viewers::ListWindow("Differencelist", QStringLiteral("Difference list"), QStringLiteral("&View range"),
                          ondulo::differencelistheader()),
      viewer_(viewer) {}

TDifferenceList::~TDifferenceList() = default;

void TDifferenceList::setpair(std::shared_ptr<ondulo::Pair> listed) { pair_ = std::move(listed); }

void TDifferenceList::preparescan() {
    if (!pair_) throw std::logic_error("no comparison to list");
    setWindowTitle(QStringLiteral("Difference list: ") + platform::pathfrombytes(pair_->first().path()) +
                   QStringLiteral(" compared with  ") + platform::pathfrombytes(pair_->second().path()));
    reader1_ = pair_->first().reader();
    reader2_ = pair_->second().reader();
    const ondulo::CompareRange whole = pair_->whole();
    list_ = ondulo::makedifferencelist(*reader1_, *reader2_, whole.samplecount, whole.offset1, whole.offset2);
}

void TDifferenceList::runscan(ondulo::ScanObserver& observer) {
    ondulo::scandifferencelist(*reader1_, *reader2_, list_, &observer);
}

void TDifferenceList::endscan() {
    reader1_.reset();
    reader2_.reset();
}

std::size_t TDifferenceList::rowcount() const { return list_.report.ranges.size(); }

ondulo::ListRow TDifferenceList::rowtext(std::size_t row) const {
    return ondulo::differencelistrow(list_.report.ranges[row], list_.report.rangepeaks[row]);
}

ondulo::FrameIndex TDifferenceList::rowframe(std::size_t row) const { return list_.report.ranges[row].first; }

const ondulo::Overview& TDifferenceList::overviewdata() const { return list_.overview; }

std::vector<ondulo::MarkedFrames> TDifferenceList::markeddata() const { return ondulo::differencelistmarks(list_); }

QString TDifferenceList::totalstext() const { return QString::fromStdString(ondulo::differencelisttotals(list_)); }

ondulo::FrameIndex TDifferenceList::scanlength() const { return list_.range.samplecount; }

void TDifferenceList::openrow(std::size_t row) {
    viewer_->findtoshow = list_.report.ranges[row].first;
    platform::showmodalhiding(this, viewer_);
}
