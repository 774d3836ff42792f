#include "viewers/compvieuw.h"

#include "platform/ui.h"

Tcompvieuwer::Tcompvieuwer(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("compvieuwer"));
    setWindowTitle(QStringLiteral("Compare Files"));
    setFont(platform::windowfont());
}

void Tcompvieuwer::clean() {}
