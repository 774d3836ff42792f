#include "loudness/loudnesswindow.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "core/views/loudnessview.h"
#include "evaluator/parser.h"
#include "platform/longloop.h"
#include "platform/ui.h"
#include "viewers/overslist.h"

namespace {

QLabel* figure(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QPushButton* pushbutton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// The window's side of the read: the bar at most 25 times a second, pending messages (Stop, a
// close request) and the stop flag at every progress point.
class MeasureProgress : public ondulo::ScanObserver {
public:
    MeasureProgress(TLoudness* window, ondulo::FrameIndex frames) : window_(window), frames_(frames) {}
    bool progresspoint(ondulo::FrameIndex frame) override {
        const auto now = std::chrono::steady_clock::now();
        if (!drawn_ || now - lastdrawn_ >= std::chrono::milliseconds(40)) {
            window_->ProgressBar1->setValue(frames_ > 0 ? static_cast<int>(frame * 1000 / frames_) : 0);
            lastdrawn_ = now;
            drawn_ = true;
        }
        platform::processmessages();
        return window_->stopflag == 1;
    }

private:
    TLoudness* window_;
    ondulo::FrameIndex frames_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastdrawn_;
};

}  // namespace

TLoudness::TLoudness(TOversList* overslist) : overslist_(overslist) {
    setObjectName(QStringLiteral("Loudness"));
    setWindowTitle(QStringLiteral("Loudness"));
    setFont(platform::windowfont());

    Integrated = figure(this, "Integrated");
    Range = figure(this, "Range");
    SamplePeak = figure(this, "SamplePeak");
    TruePeak = figure(this, "TruePeak");
    ReplayGain = figure(this, "ReplayGain");
    ReplayGainPeak = figure(this, "ReplayGainPeak");
    ThresholdLabel = new QLabel(QStringLiteral("Over &threshold (dBTP)"), this);
    ThresholdLabel->setObjectName(QStringLiteral("ThresholdLabel"));
    Threshold = new QLineEdit(QString::fromStdString(ondulo::thresholdtext(0.0)), this);
    Threshold->setObjectName(QStringLiteral("Threshold"));
    Threshold->setMaximumWidth(platform::scaled(80));
    ThresholdLabel->setBuddy(Threshold);
    Overs = figure(this, "Overs");
    Status = figure(this, "Status");
    Status->setWordWrap(true);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setTextVisible(false);
    ButtonMeasure = pushbutton(this, "ButtonMeasure", QStringLiteral("&Measure"));
    ButtonOvers = pushbutton(this, "ButtonOvers", QStringLiteral("&Overs list..."));
    ButtonStop = pushbutton(this, "ButtonStop", QStringLiteral("&Stop"));
    ButtonStop->setEnabled(false);

    auto* grid = new QGridLayout;
    int row = 0;
    const auto line = [&](const QString& caption, QWidget* value) {
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(value, row++, 1);
    };
    line(QStringLiteral("Integrated loudness"), Integrated);
    line(QStringLiteral("Loudness range"), Range);
    line(QStringLiteral("Sample peak"), SamplePeak);
    line(QStringLiteral("True peak"), TruePeak);
    line(QStringLiteral("ReplayGain 2 gain"), ReplayGain);
    line(QStringLiteral("ReplayGain 2 peak"), ReplayGainPeak);
    grid->addWidget(ThresholdLabel, row, 0);
    grid->addWidget(Threshold, row++, 1);
    line(QStringLiteral("Overs"), Overs);
    grid->setColumnStretch(1, 1);
    auto* run = new QHBoxLayout;
    run->addWidget(ButtonMeasure);
    run->addWidget(ProgressBar1, 1);
    run->addWidget(ButtonStop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Status);
    layout->addLayout(run);
    layout->addWidget(ButtonOvers, 0, Qt::AlignLeft);

    setTabOrder(Threshold, ButtonMeasure);
    setTabOrder(ButtonMeasure, ButtonStop);
    setTabOrder(ButtonStop, ButtonOvers);

    platform::wire(ButtonMeasure, &QPushButton::clicked, this, &TLoudness::ButtonMeasureClick);
    platform::wire(Threshold, &QLineEdit::returnPressed, this, &TLoudness::ButtonMeasureClick);
    platform::wire(ButtonOvers, &QPushButton::clicked, this, &TLoudness::ButtonOversClick);
    platform::wire(ButtonStop, &QPushButton::clicked, this, &TLoudness::ButtonStopClick);

    showfigures();
    platform::placewindow(this, 440, 300);
}

TLoudness::~TLoudness() = default;

void TLoudness::settrack(std::shared_ptr<ondulo::Track> measured) {
    if (measured != track_) {
        overthreshold = 0.0;
        Threshold->setText(QString::fromStdString(ondulo::thresholdtext(overthreshold)));
    }
    track_ = std::move(measured);
    showfigures();
}

bool TLoudness::measuring() const { return platform::LongLoop::running(this); }

void TLoudness::showfigures() {
    // A measure at another threshold than the field's is not this window's answer.
    const std::optional<ondulo::LoudnessMeasure> none;
    const bool current = track_ && track_->loudness() && track_->loudness()->overthreshold == overthreshold;
    const ondulo::LoudnessTexts t = ondulo::loudnesstexts(current ? track_->loudness() : none);
    const auto set = [](QLabel* l, const std::string& s) { l->setText(QString::fromStdString(s)); };
    set(Integrated, t.integrated);
    set(Range, t.range);
    set(SamplePeak, t.samplepeak);
    set(TruePeak, t.truepeak);
    set(ReplayGain, t.replaygain);
    set(ReplayGainPeak, t.replaygainpeak);
    set(Overs, t.overs);
    set(Status, t.status);
    ButtonOvers->setEnabled(t.figures);
    QString title = QStringLiteral("Loudness");
    if (track_) title += QStringLiteral(": ") + platform::pathfrombytes(track_->path());
    setWindowTitle(title);
}

void TLoudness::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    if (event->spontaneous()) return;
    showfigures();
    // Once the window is up, so that it shows while the read runs.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && track_ && !track_->loudnessmeasured(overthreshold)) platform::handle([this] { ButtonMeasureClick(); });
    });
}

void TLoudness::ButtonMeasureClick() {
    if (measuring() || !track_) return;
    // A threshold that is no number leaves the figures as they are.
    const long double threshold = ondulo::exprtofloat(Threshold->text().toStdString());
    if (!std::isfinite(static_cast<double>(threshold))) throw std::runtime_error("The threshold is no number");
    overthreshold = static_cast<double>(threshold);
    Threshold->setText(QString::fromStdString(ondulo::thresholdtext(overthreshold)));
    if (track_->loudnessmeasured(overthreshold)) {
        showfigures();
        return;
    }
    // The figures once the guard has put the controls back, by any way out, and the focus
    // where it was (the guard greys the control that had it: Enter in the field stays there).
    struct Ending {
        TLoudness* window;
        QPointer<QWidget> focus;
        ~Ending() {
            window->ProgressBar1->setValue(0);
            window->showfigures();
            if (focus && focus->isEnabled() && window->isVisible()) focus->setFocus();
        }
    } ending{this, focusWidget()};
    platform::LongLoop loop(this, {ButtonMeasure, ButtonStop, {ButtonOvers, Threshold}, {}, [this] { stopflag = 1; }});
    stopflag = 0;
    Status->setText(QStringLiteral("Measuring..."));
    ProgressBar1->setValue(0);
    MeasureProgress progress(this, track_->declaredframes());
    track_->measureloudness(overthreshold, &progress);
}

void TLoudness::ButtonOversClick() {
    if (measuring() || !track_ || !track_->loudnessmeasured(overthreshold)) return;
    overslist_->settrack(track_, overthreshold);
    overslist_->newscan();
    platform::showmodalhiding(this, overslist_);
}
