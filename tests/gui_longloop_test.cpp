/*
 * Exercises two guards around window work. The first is a scope object that swaps a window's
 * buttons for the length of a long loop and holds close requests until it is destroyed, so those
 * tests build it in an inner scope and check the window after that scope ends. The second catches
 * a failing paint and shows its message later from the event loop, so that test pumps events
 * before it looks at the dialogs shown.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <QAction>
#include <QCloseEvent>
#include <QPushButton>
#include <QTest>

#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/longloop.h"

namespace {

struct Window {
    platform::Form form;
    // The form is the parent of the buttons and the action, so it deletes them; none may be
    // deleted by hand.
    QPushButton* start = new QPushButton(QStringLiteral("&Go"), &form);
    QPushButton* stop = new QPushButton(QStringLiteral("S&top"), &form);
    QPushButton* other = new QPushButton(QStringLiteral("&Other"), &form);
    QAction* command = new QAction(QStringLiteral("&Command"), &form);
    Window() {
        // Stop begins disabled so that the tests can tell a restored state from one where
        // everything was simply enabled.
        stop->setEnabled(false);
        form.show();
    }
    platform::LongLoop::Controls controls(std::function<void()> onclose = {}) {
        return {start, stop, {other}, {command}, std::move(onclose)};
    }
};

TEST(LongLoop, swapsStartAndStopAndPutsEverythingBackOnEveryWayOut) {
    for (const bool throws : {false, true}) {
        Window w;
        try {
            platform::LongLoop loop(&w.form, w.controls());
            EXPECT_FALSE(w.start->isEnabled());
            EXPECT_TRUE(w.stop->isEnabled());
            EXPECT_FALSE(w.other->isEnabled());
            EXPECT_FALSE(w.command->isEnabled());
            EXPECT_EQ(w.form.cursor().shape(), Qt::WaitCursor);
            // Unwinding destroys the loop before the handler is entered, so the checks below cover
            // both ways out with the same expectations.
            if (throws) throw std::runtime_error("read error");
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(w.start->isEnabled()) << throws;
        EXPECT_FALSE(w.stop->isEnabled()) << throws;
        EXPECT_TRUE(w.other->isEnabled()) << throws;
        EXPECT_TRUE(w.command->isEnabled()) << throws;
        EXPECT_EQ(w.form.cursor().shape(), Qt::ArrowCursor) << throws;
    }
}

TEST(LongLoop, holdsEscapeAndTheCloseBoxUntilTheLoopHasEnded) {
    enum Request { Escape, CloseBox };
    for (const Request request : {Escape, CloseBox}) {
        Window w;
        int told = 0;
        {
            platform::LongLoop loop(&w.form, w.controls([&] { ++told; }));
            if (request == Escape)
                QTest::keyClick(&w.form, Qt::Key_Escape);
            else
                w.form.close();
            QTest::keyClick(&w.form, Qt::Key_Escape);  // a second request changes nothing
            EXPECT_TRUE(w.form.isVisible()) << request;
            EXPECT_TRUE(loop.closerequested());
        }
        // Two requests were made while the loop lived, yet the callback ran once.
        EXPECT_EQ(told, 1) << request;
        EXPECT_FALSE(w.form.isVisible()) << request;
    }
}

TEST(LongLoop, leavesTheWindowOpenWhenNobodyAskedToCloseIt) {
    Window w;
    { platform::LongLoop loop(&w.form, w.controls()); }
    EXPECT_TRUE(w.form.isVisible());
    QTest::keyClick(&w.form, Qt::Key_Escape);
    EXPECT_FALSE(w.form.isVisible());
}

}  // namespace

namespace {

TEST(PaintReport, reportsAFailingPaintOnceAfterThePaintUntilRearmed) {
    platform::ScriptedDialogs dialogs;
    platform::setdialogs(&dialogs);
    platform::PaintReport report;
    int drawn = 0;
    auto failing = [&] {
        ++drawn;
        throw std::runtime_error("Stream read error");
    };
    report.run(failing);
    EXPECT_TRUE(dialogs.shown.empty());  // not from inside the paint
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Stream read error"));
    // This failure is swallowed without a box, so the count stays at 1 until the report is
    // rearmed.
    report.run(failing);  // the repaint after the box was closed
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    report.rearm();
    report.run(failing);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown.size(), 2u);
    // The paint itself runs on every call; only its report is held back.
    EXPECT_EQ(drawn, 3);
    // The dialogs object is local to this test, so the global pointer must be cleared before it
    // goes out of scope.
    platform::setdialogs(nullptr);
}

}  // namespace
