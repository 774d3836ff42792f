#include "viewers/overslist.h"

#include <stdexcept>

#include "core/views/loudnessview.h"
#include "platform/ui.h"
#include "viewers/waveformviewer.h"

TOversList::TOversList(TWavevieuwer* viewer)
    : viewers::ListWindow("Overslist", QStringLiteral("Overs list"), QStringLiteral("&View over"),
                          ondulo::overslistheader()),
      viewer_(viewer) {}

TOversList::~TOversList() = default;

void TOversList::settrack(std::shared_ptr<ondulo::Track> listed, double threshold) {
    track_ = std::move(listed);
    overthreshold = threshold;
    filename = track_ ? platform::pathfrombytes(track_->path()) : QString();
}

const ondulo::LoudnessMeasure* TOversList::measure() const {
    return track_ && track_->loudnessmeasured(overthreshold) ? &*track_->loudness() : nullptr;
}

void TOversList::preparescan() {
    setWindowTitle(QStringLiteral("Overs list: ") + filename);
    if (!track_) throw std::logic_error("no file to list");
}

void TOversList::runscan(ondulo::ScanObserver& observer) { track_->measureloudness(overthreshold, &observer); }

std::size_t TOversList::rowcount() const {
    const ondulo::LoudnessMeasure* m = measure();
    return m ? m->result.overs.size() : 0;
}

ondulo::ListRow TOversList::rowtext(std::size_t row) const { return ondulo::overslistrow(measure()->result.overs[row]); }

ondulo::FrameIndex TOversList::rowframe(std::size_t row) const { return measure()->result.overs[row].frame; }

const ondulo::Overview& TOversList::overviewdata() const {
    static const ondulo::Overview none;
    const ondulo::LoudnessMeasure* m = measure();
    return m ? m->overview : none;
}

std::vector<ondulo::MarkedFrames> TOversList::markeddata() const {
    const ondulo::LoudnessMeasure* m = measure();
    return m ? ondulo::overslistmarks(m->result.overs) : std::vector<ondulo::MarkedFrames>{};
}

QString TOversList::totalstext() const {
    // While it measures, what the track held before is not this threshold's list.
    if (!track_ || (!measure() && scanning())) return QStringLiteral("Measuring...");
    return QString::fromStdString(ondulo::overslisttotals(track_->loudness()));
}

ondulo::FrameIndex TOversList::scanlength() const { return track_ ? track_->declaredframes() : 0; }

void TOversList::openrow(std::size_t row) {
    // The viewer shows the over as its search shows a find.
    viewer_->settrack(track_);
    viewer_->findtoshow = measure()->result.overs[row].frame;
    platform::showmodalhiding(this, viewer_);
}
