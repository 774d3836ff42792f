#include "tests/support/guifixture.h"

#include <QAction>

#include "app/hoofdscherm.h"
#include "app/startup.h"
#include "app/windows.h"

void WindowsTest::SetUp() {
    ondulo::startup();
    platform::setdialogs(&dialogs);
    createwindows();
    Form1->show();
}

void WindowsTest::TearDown() {
    destroywindows();
    platform::setdialogs(nullptr);
}

void WindowsTest::openfile(const std::string& path) {
    dialogs.files.push_back(QString::fromStdString(path));
    Form1->Open1->trigger();
}

std::vector<QString> WindowsTest::shown(const QString& kind) const {
    std::vector<QString> texts;
    for (const auto& s : dialogs.shown)
        if (s.kind == kind) texts.push_back(s.text);
    return texts;
}
