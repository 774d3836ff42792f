// Going from window to window with the keyboard, as a user does: the main window's menu, a
// list, the viewer of one of its rows and back, each window shown modally by Qt itself (not
// by the scripted stand-in), the keys delivered through the window system's path, where a
// window that a modal window blocks takes none.
#include <functional>
#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include "app/about.h"
#include "app/mainwindow.h"
#include "tests/support/guifixture.h"
#include "viewers/cliplist.h"
#include "viewers/comparisonviewer.h"
#include "viewers/differencelist.h"
#include "viewers/waveformviewer.h"

namespace {

using wavgen::TStereoFrame;
using Frames = std::vector<TStereoFrame>;

// Boxes and the file dialog answer from the script; windows are shown modally for real.
class RealModals : public platform::ScriptedDialogs {
public:
    void showmodal(QDialog* window) override {
        modals.push_back(window);
        platform::QtDialogs().showmodal(window);
    }
};

Frames music(ondulo::FrameIndex frames, double loudness, std::int32_t clipat, std::uint32_t seed = 5) {
    wavgen::MusicOptions o;
    o.frames = frames;
    o.seed = seed;
    o.loudness = loudness;
    o.clipat = clipat;
    return wavgen::music(o);
}

// A key typed into a window as the window system delivers it.
void key(QWidget* window, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window->windowHandle(), k, modifiers);
}

class RoundTrip : public WindowsTest {
protected:
    // One step of a user: once `window` is up and active (a list with its scan ended), `act`.
    struct Step {
        QWidget* window;
        std::function<void()> act;
    };

    void SetUp() override {
        WindowsTest::SetUp();
        platform::setdialogs(&real);
    }

    void open(const std::string& path) {
        real.files.push_back(QString::fromStdString(path));
        mainwindow()->Open1->trigger();
    }

    // Plays the steps in order and waits for the last one. Each step waits from whatever
    // event loop runs at that time (a key may start a modal window that runs its own loop);
    // a window that never comes up fails the step after `timeoutms`, and every window still
    // shown is then closed so that the loops end.
    bool play(std::vector<Step> steps, int timeoutms = 20000) {
        steps_ = std::move(steps);
        next_ = 0;
        failedat_ = -1;
        arm();
        const bool done = QTest::qWaitFor([this] { return next_ >= steps_.size() || failedat_ >= 0; }, timeoutms + 5000);
        EXPECT_TRUE(done && failedat_ < 0) << "step " << (failedat_ >= 0 ? failedat_ : static_cast<int>(next_))
                                           << " did not come up";
        return done && failedat_ < 0;
    }

    RealModals real;

private:
    // A timer of its own for each step: a step's key may not return until its window is
    // closed, and a timer does not fire again inside its own handler.
    void arm() {
        if (next_ >= steps_.size()) return;
        auto* timer = new QTimer;
        auto waited = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, [this, timer, waited] {
            const Step& step = steps_[next_];
            const auto* list = dynamic_cast<const viewers::ListWindow*>(step.window);
            const bool ready = step.window->isVisible() && step.window->isActiveWindow() && (!list || list->scanned());
            if (!ready) {
                // The window manager activates a window that is shown; the offscreen platform
                // needs asking. A window that a modal window blocks stays inactive.
                if (step.window->isVisible()) step.window->activateWindow();
                if ((*waited += 10) < 20000) return;
                timer->deleteLater();
                timer->stop();
                failedat_ = static_cast<int>(next_);
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->done(0);
                return;
            }
            timer->stop();
            timer->deleteLater();
            const std::function<void()> act = step.act;
            ++next_;
            arm();
            act();
        });
        timer->start(10);
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int failedat_ = -1;
};

// The list's round trip as often as a user likes, then the main window's menu: each time
// the viewer shows alone and the list comes back where it was.
TEST_F(RoundTrip, aListHandsControlBackAfterItsViewerAndTheMainWindowTakesItsMenuAfterwards) {
    struct Case {
        const char* what;
        Qt::Key listkey;  // the list's access key in the main window's menu
        viewers::ListWindow* list;
        QDialog* viewer;
    };
    const Frames a = music(441000, 1.3, 30000);
    Frames b = a;
    for (std::size_t k = 1000; k < 441000; k += 50000) b[k].left = static_cast<ondulo::SampleValue>(b[k].left ^ 0x40);
    const std::string first = write("clipped.wav", a), second = write("changed.wav", b);

    for (const Case& c : {Case{"clip list", Qt::Key_L, cliplist(), waveformviewer()},
                          Case{"difference list", Qt::Key_D, differencelist(), comparisonviewer()}}) {
        SCOPED_TRACE(c.what);
        open(first);
        if (c.list == differencelist()) {
            real.files.push_back(QString::fromStdString(second));
            ASSERT_TRUE(play({{mainwindow(), [] { key(mainwindow(), Qt::Key_C, Qt::AltModifier); }},
                              {comparisonviewer(), [] { key(comparisonviewer(), Qt::Key_Escape); }}}));
            ASSERT_TRUE(mainwindow()->DifferenceList1->isEnabled());
        }
        QPoint listat;
        std::vector<QPoint> listback;
        int viewersalone = 0;
        std::vector<Step> steps;
        steps.push_back({mainwindow(), [&] { key(mainwindow(), c.listkey, Qt::AltModifier); }});
        for (int round = 0; round < 3; ++round) {
            steps.push_back({c.list, [&, round] {
                                 if (round == 0) listat = c.list->pos();
                                 else listback.push_back(c.list->pos());
                                 c.list->Table->setFocus();
                                 key(c.list, Qt::Key_Down);
                                 key(c.list, Qt::Key_Return);
                             }});
            steps.push_back({c.viewer, [&] {
                                 viewersalone += !mainwindow()->isVisible() && !c.list->isVisible();
                                 key(c.viewer, Qt::Key_Escape);
                             }});
        }
        steps.push_back({c.list, [&] {
                             listback.push_back(c.list->pos());
                             key(c.list, Qt::Key_Escape);
                         }});
        bool aboutshown = false;
        steps.push_back({mainwindow(), [] { key(mainwindow(), Qt::Key_A, Qt::AltModifier); }});
        steps.push_back({aboutbox(), [&] {
                             aboutshown = true;
                             key(aboutbox(), Qt::Key_Escape);
                         }});
        steps.push_back({mainwindow(), [] {}});
        EXPECT_TRUE(play(std::move(steps)));
        EXPECT_TRUE(aboutshown);
        EXPECT_EQ(viewersalone, 3);
        EXPECT_EQ(listback, std::vector<QPoint>(3, listat));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(c.list->isVisible());
        EXPECT_FALSE(c.viewer->isVisible());
        EXPECT_TRUE(mainwindow()->isVisible());
    }
}

// Open drops the comparison (its offsets are gone): the difference list waits for the next
// Compare files instead of listing the old pair unaligned.
TEST_F(RoundTrip, openAfterACompareGreysTheDifferenceListUntilTheNextCompare) {
    const Frames m = music(60000, 1.0, 0);
    Frames shifted(300, {0, 0});
    shifted.insert(shifted.end(), m.begin(), m.end());
    const std::string current = write("music.wav", m), other = write("shifted.wav", shifted),
                      third = write("other.wav", music(50000, 1.3, 30000, 9));
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "Open cancelled" : "another file opened");
        open(current);
        real.files.push_back(QString::fromStdString(other));
        real.answers = {platform::Answer::Ok};  // compare them lined up
        ASSERT_TRUE(play({{mainwindow(), [] { key(mainwindow(), Qt::Key_C, Qt::AltModifier); }},
                          {comparisonviewer(), [] { key(comparisonviewer(), Qt::Key_Escape); }}}));
        ASSERT_NE(comparisonviewer()->offset2(), 0);
        ASSERT_TRUE(mainwindow()->DifferenceList1->isEnabled());

        if (cancelled) {
            real.files.push_back(std::nullopt);
            mainwindow()->Open1->trigger();
        } else {
            open(third);
        }
        EXPECT_TRUE(play({{mainwindow(), [] {}}}));
        EXPECT_FALSE(mainwindow()->DifferenceList1->isEnabled());
        const std::size_t modals = real.modals.size();
        key(mainwindow(), Qt::Key_D, Qt::AltModifier);
        EXPECT_EQ(real.modals.size(), modals);  // nothing shown
        EXPECT_FALSE(differencelist()->isVisible());
    }
}

}  // namespace
