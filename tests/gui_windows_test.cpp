// What holds for every window alike: greyed text that can be read, and access keys that
// belong to one control each.
#include <cmath>
#include <map>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "app/about.h"
#include "app/mainwindow.h"
#include "histogram/histogramwindow.h"
#include "viewers/waveformviewer.h"
#include "tests/support/guifixture.h"

namespace {

using Windows = WindowsTest;

// WCAG 2 contrast ratio, worked out here from its definition.
double contrast(const QColor& a, const QColor& b) {
    auto lum = [](const QColor& c) {
        auto lin = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
    };
    const double x = lum(a.toRgb()) + 0.05, y = lum(b.toRgb()) + 0.05;
    return x > y ? x / y : y / x;
}

TEST_F(Windows, greyedTextIsReadableOnItsBackgroundAndStillLooksGreyed) {
    const struct {
        const char* what;
        QWidget* widget;
        QPalette::ColorRole text, background;
    } cases[] = {
        {"main menu bar", mainwindow()->MainMenu1, QPalette::ButtonText, QPalette::Window},
        {"main window label", mainwindow()->Label1, QPalette::WindowText, QPalette::Window},
        {"Stop button", mainwindow()->Button1, QPalette::ButtonText, QPalette::Button},
        {"histogram button", histogramwindow()->Button1, QPalette::ButtonText, QPalette::Button},
        {"histogram check box", histogramwindow()->CheckBox1, QPalette::WindowText, QPalette::Window},
        {"About button", aboutbox()->Button1, QPalette::ButtonText, QPalette::Button},
    };
    for (const auto& c : cases) {
        const QPalette p = c.widget->palette();
        const QColor greyed = p.color(QPalette::Disabled, c.text);
        EXPECT_GT(contrast(greyed, p.color(QPalette::Disabled, c.background)), 4.4) << c.what;
        // Greyed, not the enabled colour: clearly apart from the enabled text.
        EXPECT_GT(contrast(greyed, p.color(QPalette::Active, c.text)), 1.5) << c.what;
    }
    // The main window is silver; the application's own background is another grey.
    EXPECT_NE(mainwindow()->MainMenu1->palette().color(QPalette::Disabled, QPalette::Window),
              QApplication::palette().color(QPalette::Disabled, QPalette::Window));
}

// The letters that work with Alt in `window` as it stands, each with the captions of the
// enabled controls and menu commands that answer it.
std::map<char, QStringList> accesskeys(QWidget* window) {
    std::map<char, QStringList> keys;
    auto add = [&](const QKeySequence& key, const QString& caption) {
        if (key.isEmpty()) return;
        keys[key.toString(QKeySequence::PortableText).back().toUpper().toLatin1()] << caption;
    };
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isEnabled() && b->isVisibleTo(window)) add(b->shortcut(), b->text());
    for (QGroupBox* g : window->findChildren<QGroupBox*>())
        if (g->isEnabled()) add(QKeySequence::mnemonic(g->title()), g->title());
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->buddy() && l->buddy()->isEnabled()) add(QKeySequence::mnemonic(l->text()), l->text());
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        if (bar->isEnabled())
            for (QAction* a : bar->actions())
                if (a->isEnabled() && a->isVisible()) add(QKeySequence::mnemonic(a->text()), a->text());
    return keys;
}

TEST_F(Windows, noLetterWorksTwoControlsOfAWindow) {
    auto table = [](QWidget* window, const char* state) {
        const auto keys = accesskeys(window);
        for (const auto& [letter, owners] : keys)
            EXPECT_EQ(owners.size(), 1) << state << ": Alt+" << letter << " for "
                                        << owners.join(", ").toStdString();
        return keys;
    };
    table(mainwindow(), "main window at start");
    table(histogramwindow(), "histogram window");
    table(aboutbox(), "About box");

    // The menu has S while it is enabled; Stop has it while a pass runs with the menu greyed.
    wavgen::writecdwav(dir.file("long.wav"), std::vector<wavgen::TStereoFrame>(10000, {7, 7}));
    openfile(dir.file("long.wav"));
    EXPECT_EQ(table(mainwindow(), "file accepted")['S'].join(", ").toStdString(), "&Search Clipping");
    std::map<char, QStringList> duringpass;
    QTimer::singleShot(0, [&] {
        duringpass = table(mainwindow(), "pass running");
        mainwindow()->Button1->click();
    });
    mainwindow()->Histogram1->trigger();
    EXPECT_EQ(duringpass['S'].join(", ").toStdString(), "&Stop");
    EXPECT_EQ(duringpass.count('H'), 0u);
    EXPECT_EQ(table(mainwindow(), "after the pass")['S'].join(", ").toStdString(), "&Search Clipping");
}

// Alt+S pressed as the user presses it, through the window system's shortcut handling.
void altS() {
    QApplication::setActiveWindow(mainwindow());
    QTest::keyClick(mainwindow(), Qt::Key_S, Qt::AltModifier);
}

TEST_F(Windows, altSWorksTheMenuWhenEnabledAndStopDuringThePass) {
    wavgen::writecdwav(dir.file("long.wav"), std::vector<wavgen::TStereoFrame>(10000, {7, 7}));
    openfile(dir.file("long.wav"));
    bool stoppressed = false;
    QTimer::singleShot(0, [&] {  // during the pass that the first Alt+S starts
        altS();
        // A button's access key presses it at once and lets it go a moment later.
        stoppressed = mainwindow()->Button1->isDown();
    });
    altS();
    EXPECT_TRUE(stoppressed);
    // Search Clipping ran once: its pass, then its window.
    EXPECT_TRUE(trackanalysed());
    ASSERT_EQ(dialogs.modals.size(), 1u);
    EXPECT_EQ(dialogs.modals[0], static_cast<QDialog*>(waveformviewer()));
}

}  // namespace
