// A fresh set of windows per test, with scripted dialogs and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

class QAction;
class QDialog;
class QLineEdit;
class TAboutform;
class TClipList;
class TDifferenceList;
class TForm1;
class THistogram;
class TWavevieuwer;
class Tcompvieuwer;

// The running test's main window and the windows it owns.
TForm1* mainwindow();
THistogram* histogramwindow();
TWavevieuwer* waveformviewer();
Tcompvieuwer* comparisonviewer();
TAboutform* aboutbox();
TClipList* cliplist();
TDifferenceList* differencelist();
// Whether the main window's current track holds a level analysis (false without a track).
bool trackanalysed();
// Gives the current track, if any, an empty analysis, as if its pass had run.
void pretendanalysed();

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Chooses `path` in the next file dialog and runs the Open command from the menu.
    void openfile(const std::string& path);
    // The texts of the boxes shown so far of one kind ("message", "ok", "error").
    std::vector<QString> shown(const QString& kind) const;
    // Types `text` over what `field` shows, as a user does, while the event loop runs: the
    // window made active, a click into the field, Ctrl+A, the keys 100 ms apart with the
    // caret blinking every 20 ms (the flash time is put back at TearDown), and a pause of a
    // few blinks after the last key. Presses nothing after it.
    void typeinto(QLineEdit* field, const QString& text);
    // Writes `frames` as a CD-audio WAV named `name` in the scratch folder; its path.
    std::string write(const std::string& name, const std::vector<wavgen::TStereoFrame>& frames);
    // Runs `command`; `inside` runs while the window it shows is up (a list's scan has ended).
    void run(QAction* command, std::function<void(QDialog*)> inside);

    platform::ScriptedDialogs dialogs;
    TempDir dir;
};
