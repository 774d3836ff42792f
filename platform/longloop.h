// The one guard for a loop that runs in a window and lets pending messages be processed
// (the level pass, the searches). While it lives: the hourglass over the window, the
// start control disabled and the stop control enabled, whatever else must not run
// meanwhile disabled, and any request to close the window (close box, Escape, Alt+F4)
// held back. When it ends, by any way out, exceptions included, everything is put back
// as it was and a held close request is carried out.
#pragma once

#include <functional>
#include <vector>

class QAction;
class QWidget;

namespace platform {

class LongLoop {
public:
    struct Controls {
        QWidget* start = nullptr;        // disabled while the loop runs
        QWidget* stop = nullptr;         // enabled while the loop runs
        std::vector<QWidget*> widgets;   // further controls to disable
        std::vector<QAction*> actions;   // menu commands to disable
        std::function<void()> onclose;   // told when a close request is held (to stop the loop early)
    };

    LongLoop(QWidget* window, Controls controls);
    ~LongLoop();
    LongLoop(const LongLoop&) = delete;
    LongLoop& operator=(const LongLoop&) = delete;

    // A request to close the window came while the loop ran.
    bool closerequested() const { return closerequested_; }

    // For a window's close handling: true when a loop runs in `window`; the request is
    // then remembered and carried out when the loop has ended, and the caller must not
    // close the window now.
    static bool holdclose(QWidget* window);
    static bool running(const QWidget* window);

private:
    QWidget* window_;
    Controls controls_;
    std::vector<bool> widgetsenabled_, actionsenabled_;
    bool startenabled_ = false, stopenabled_ = false;
    bool closerequested_ = false;
};

}  // namespace platform
