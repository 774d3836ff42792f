#include "viewers/wavviewer.h"

#include "platform/ui.h"

TWavevieuwer::TWavevieuwer(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Wavevieuwer"));
    setWindowTitle(QStringLiteral("View the Wav. file"));
    setFont(platform::windowfont());
}

void TWavevieuwer::clean() {}
