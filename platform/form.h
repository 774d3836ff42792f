// A window of the program other than the main window: a dialog whose close requests wait
// while a long loop runs in it, and whose paint reports a failure once.
#pragma once

#include <exception>

#include <QDialog>

namespace platform {

// Runs a paint; a paint that fails is reported through the default error report once,
// after the paint has returned, and the picture keeps what was drawn. Repaints that fail
// again (the one that closing the report causes, for a start) report nothing until
// rearm() is called, on the user's next action.
class PaintReport {
public:
    template <typename Paint>
    void run(Paint&& paint) {
        try {
            paint();
            failed_ = false;
        } catch (const std::exception& e) {
            failed(e);
        }
    }
    void rearm() { failed_ = false; }

private:
    void failed(const std::exception& e);
    bool failed_ = false;
};

class Form : public QDialog {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr) : QDialog(parent) {}
    // Escape and the close box end up here; held while a long loop runs.
    void reject() override;
};

}  // namespace platform
