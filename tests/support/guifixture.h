// A fresh set of windows per test, with scripted dialogs and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Chooses `path` in the next file dialog and runs the Open command from the menu.
    void openfile(const std::string& path);
    // The texts of the boxes shown so far of one kind ("message", "ok", "error").
    std::vector<QString> shown(const QString& kind) const;

    platform::ScriptedDialogs dialogs;
    TempDir dir;
};
