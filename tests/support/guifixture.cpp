#include "tests/support/guifixture.h"

#include <memory>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QtTest/QTest>

#include "app/mainwindow.h"
#include "viewers/listwindow.h"
#include "app/startup.h"

namespace {
int defaultflashtime = -1;
std::unique_ptr<TForm1> form;
}  // namespace

TForm1* mainwindow() { return form.get(); }
THistogram* histogramwindow() { return form->histogramwindow(); }
TWavevieuwer* waveformviewer() { return form->waveformviewer(); }
Tcompvieuwer* comparisonviewer() { return form->comparisonviewer(); }
TAboutform* aboutbox() { return form->aboutbox(); }
TClipList* cliplist() { return form->cliplist(); }
TDifferenceList* differencelist() { return form->differencelist(); }

bool trackanalysed() { return form->track && form->track->analysed(); }

void pretendanalysed() {
    if (form->track) form->track->setanalysis({});
}

void WindowsTest::SetUp() {
    ondulo::startup();
    platform::setdialogs(&dialogs);
    form = std::make_unique<TForm1>();
    form->show();
}

void WindowsTest::TearDown() {
    if (defaultflashtime >= 0) QApplication::setCursorFlashTime(defaultflashtime);
    form.reset();
    platform::setdialogs(nullptr);
}

void WindowsTest::openfile(const std::string& path) {
    dialogs.files.push_back(QString::fromStdString(path));
    form->Open1->trigger();
}

std::vector<QString> WindowsTest::shown(const QString& kind) const {
    std::vector<QString> texts;
    for (const auto& s : dialogs.shown)
        if (s.kind == kind) texts.push_back(s.text);
    return texts;
}

void WindowsTest::typeinto(QLineEdit* field, const QString& text) {
    if (defaultflashtime < 0) defaultflashtime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(40);  // the caret turns on or off every 20 ms
    QWidget* window = field->window();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text, Qt::NoModifier, 100);
    QTest::qWait(150);
}

std::string WindowsTest::write(const std::string& name, const std::vector<wavgen::TStereoFrame>& frames) {
    const auto path = dir.file(name);
    wavgen::writecdwav(path, frames);
    return path;
}

void WindowsTest::run(QAction* command, std::function<void(QDialog*)> inside) {
    dialogs.onmodal = [inside](QDialog* w) {
        if (auto* list = dynamic_cast<viewers::ListWindow*>(w)) {
            EXPECT_TRUE(QTest::qWaitFor([list] { return list->scanned(); }, 20000));
        }
        inside(w);
    };
    command->trigger();
}
