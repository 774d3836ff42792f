#include "platform/form.h"

#include <QTimer>

#include "platform/longloop.h"
#include "platform/ui.h"

namespace platform {

void PaintReport::failed(const std::exception& e) {
    if (failed_) return;
    failed_ = true;
    // A modal box inside a paint would paint the window again from within its paint.
    const QString text = QString::fromUtf8(e.what());
    QTimer::singleShot(0, [text] { reporterror(text); });
}

void Form::reject() {
    if (LongLoop::holdclose(this)) return;
    QDialog::reject();
}

}  // namespace platform
