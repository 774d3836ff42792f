#include "histogram/hoofdschHist.h"

#include "platform/ui.h"

THistogram::THistogram(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Histogram"));
    setWindowTitle(QStringLiteral("Histogram"));
    setFont(platform::windowfont());
    platform::placewindow(this, 800, 600);
}

void THistogram::clean() {}
