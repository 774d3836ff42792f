/*
 * Keeps a list of the running loops, which the constructor joins and the destructor leaves, so
 * that a window's close handling can find the loops running in it. The constructor saves each
 * control's enabled state before changing it, and the destructor puts these states back by index
 * before it carries out a held close.
 */
#include "platform/longloop.h"

#include <algorithm>

#include <QAction>
#include <QWidget>

#include "platform/ui.h"

namespace platform {

namespace {
std::vector<LongLoop*>& active() {
    static std::vector<LongLoop*> loops;
    return loops;
}
}  // namespace

LongLoop::LongLoop(QWidget* window, Controls controls) : window_(window), controls_(std::move(controls)) {
    hourglass(window_);
    if (controls_.start) {
        startenabled_ = controls_.start->isEnabled();
        controls_.start->setEnabled(false);
    }
    if (controls_.stop) {
        stopenabled_ = controls_.stop->isEnabled();
        controls_.stop->setEnabled(true);
    }
    for (QWidget* w : controls_.widgets) {
        widgetsenabled_.push_back(w->isEnabled());
        w->setEnabled(false);
    }
    for (QAction* a : controls_.actions) {
        actionsenabled_.push_back(a->isEnabled());
        a->setEnabled(false);
    }
    active().push_back(this);
}

LongLoop::~LongLoop() {
    auto& loops = active();
    // Leaves the list first, so that running() below sees only the other loops and close() is not
    // held by this one.
    loops.erase(std::remove(loops.begin(), loops.end(), this), loops.end());
    for (std::size_t i = 0; i < controls_.actions.size(); ++i) controls_.actions[i]->setEnabled(actionsenabled_[i]);
    for (std::size_t i = 0; i < controls_.widgets.size(); ++i) controls_.widgets[i]->setEnabled(widgetsenabled_[i]);
    if (controls_.stop) controls_.stop->setEnabled(stopenabled_);
    if (controls_.start) controls_.start->setEnabled(startenabled_);
    arrow(window_);
    // With nested loops in one window, holdclose() marks each of them; the inner one skips the
    // close here and the last to end performs it.
    if (closerequested_ && !running(window_)) {
        // An exception that left a destructor would end the program.
        try {
            window_->close();
        } catch (const std::exception& e) {
            reportexception(e);
        } catch (...) {
        }
    }
}

bool LongLoop::running(const QWidget* window) {
    return std::any_of(active().begin(), active().end(), [window](const LongLoop* l) { return l->window_ == window; });
}

bool LongLoop::holdclose(QWidget* window) {
    bool held = false;
    for (LongLoop* loop : active()) {
        if (loop->window_ != window) continue;
        held = true;
        // Repeated requests call onclose only once for each loop.
        if (!loop->closerequested_) {
            loop->closerequested_ = true;
            if (loop->controls_.onclose) loop->controls_.onclose();
        }
    }
    return held;
}

}  // namespace platform
