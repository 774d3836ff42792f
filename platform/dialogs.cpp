/*
 * Routes boxes, file dialogs and modal windows through one replaceable object, the one that
 * dialogs() returns. The Qt methods that ask something block until the user answers, and the
 * single-choice file dialogs turn Qt's empty string into nullopt. The scripted methods take the
 * front entry of a queue instead, fall back to a fixed answer when it is empty, and leave what
 * they were asked in public fields. The scripted open, folder and save dialogs share one queue and
 * one counter, so a script lists their answers in the order of the calls.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>

#include <memory>

#include "platform/ui.h"

namespace platform {

namespace {
QtDialogs qtdialogs;
// Never null, because setdialogs() maps nullptr to the Qt object; dialogs() relies on that. An
// installed object must stay alive until another one is installed.
Dialogs* current = &qtdialogs;
}  // namespace

Dialogs& dialogs() { return *current; }
void setdialogs(Dialogs* d) { current = d ? d : &qtdialogs; }

namespace {

// A window manager elides a title that is wider than the room its title bar leaves beside
// its buttons, and a box sizes itself to its text alone: the box is made as wide as its
// title in a bold face (most title bars use one) with room for those buttons.
void roomfortitle(QMessageBox* box) {
    QFont bold = box->font();
    bold.setBold(true);
    // The product is taken before the division, so little is lost to rounding: a bold title 200
    // pixels wide asks for 200 * 5 / 4 = 250 pixels plus scaled(120).
    const int width = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) * 5 / 4 + scaled(120);
    // The spacer goes into a new row below the others and spans all columns, so it widens the box
    // without adding height of its own. With any other layout the box keeps its own width.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

}  // namespace

QMessageBox* makemessagebox(const QString& text, const QString& caption, QWidget* parent) {
    // A parent owns the box; without one the caller must delete it.
    auto* box = new QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    roomfortitle(box);
    return box;
}

Answer QtDialogs::messagebox(const QString& text, const QString& caption) {
    // Deleting the box here also takes it off its parent's list of children, so the parent does
    // not delete it again.
    std::unique_ptr<QMessageBox> box(makemessagebox(text, caption, QApplication::activeWindow()));
    // Escape and the close box count as Cancel, since anything but OK does.
    return box->exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

void QtDialogs::okbox(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    roomfortitle(&box);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void QtDialogs::errorreport(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void QtDialogs::beep() { QApplication::beep(); }

std::optional<QString> QtDialogs::openfile(QWidget* parent, const QString& filter, const QString& initialdir,
                                           const QString& filename) {
    // The file chosen last wins over the folder: Qt opens the folder of that file and selects it.
    const QString start = filename.isEmpty() ? initialdir : filename;
    const QString chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), start, filter);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

std::optional<QString> QtDialogs::openfolder(QWidget* parent, const QString& caption, const QString& initialdir) {
    const QString chosen = QFileDialog::getExistingDirectory(parent, caption, initialdir);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

QStringList QtDialogs::openfiles(QWidget* parent, const QString& caption, const QString& filter, const QString& initialdir) {
    return QFileDialog::getOpenFileNames(parent, caption, initialdir, filter);
}

std::optional<QString> QtDialogs::savefile(QWidget* parent, const QString& caption, const QString& filter,
                                           const QString& initialdir) {
    const QString chosen = QFileDialog::getSaveFileName(parent, caption, initialdir, filter);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

void QtDialogs::showmodal(QDialog* window) {
    // Not QDialog::exec(): its loop ends when the window is hidden, and a window hides while
    // a window it opens is shown (a list while its viewer is up). Returning then would leave
    // the hidden window registered as modal, and every other window blocked for good. This
    // loop ends only when the window is done with (accepted, rejected, closed) or destroyed.
    QEventLoop loop;
    // Becomes null if the window is destroyed while the loop runs; the last line of this method
    // depends on it.
    const QPointer<QDialog> guard(window);
    const QMetaObject::Connection done = QObject::connect(window, &QDialog::finished, &loop, &QEventLoop::quit);
    const QMetaObject::Connection gone = QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    const Qt::WindowModality before = window->windowModality();
    // Set before show(), as a change of modality has no effect on a window that is already
    // visible.
    window->setWindowModality(Qt::ApplicationModal);
    // Clears the result of an earlier showing, so that it can't be taken for this one.
    window->setResult(0);
    window->show();
    // A window closed from within its own show has already sent finished(), and quit() does
    // nothing to a loop that has not started. Waiting then would never end.
    if (window->isVisible()) loop.exec(QEventLoop::DialogExec);
    QObject::disconnect(done);
    QObject::disconnect(gone);
    if (guard && !guard->isVisible()) guard->setWindowModality(before);
}

Answer ScriptedDialogs::messagebox(const QString& text, const QString& caption) {
    shown.push_back({QStringLiteral("message"), text, caption});
    // With Cancel and OK queued, the first box gets Cancel, the second OK, and later ones OK from
    // this fallback.
    if (answers.empty()) return Answer::Ok;
    const Answer a = answers.front();
    answers.pop_front();
    return a;
}

void ScriptedDialogs::okbox(const QString& text, const QString& caption) {
    shown.push_back({QStringLiteral("ok"), text, caption});
}

void ScriptedDialogs::errorreport(const QString& text) { shown.push_back({QStringLiteral("error"), text, {}}); }

std::optional<QString> ScriptedDialogs::openfile(QWidget*, const QString& filter, const QString& initialdir,
                                                 const QString& filename) {
    ++filedialogs;
    lastfilter = filter;
    lastinitialdir = initialdir;
    lastfilename = filename;
    if (files.empty()) return std::nullopt;
    // The entry is read in full before pop_front() destroys it. Only nullopt cancels; an empty
    // string in the script is returned as a choice.
    const bool cancelled = !files.front().has_value();
    const QString chosen = files.front().value_or(QString());
    files.pop_front();
    if (cancelled) return std::nullopt;
    return chosen;
}

std::optional<QString> ScriptedDialogs::openfolder(QWidget* parent, const QString& caption, const QString& initialdir) {
    lastcaption = caption;
    // Goes through openfile() for the queue and the counter, which also resets lastfilter and
    // lastfilename to empty.
    return openfile(parent, QString(), initialdir, QString());
}

QStringList ScriptedDialogs::openfiles(QWidget*, const QString& caption, const QString& filter, const QString& initialdir) {
    ++filedialogs;
    lastcaption = caption;
    lastfilter = filter;
    lastinitialdir = initialdir;
    if (filelists.empty()) return {};
    QStringList chosen = filelists.front();
    filelists.pop_front();
    return chosen;
}

std::optional<QString> ScriptedDialogs::savefile(QWidget* parent, const QString& caption, const QString& filter,
                                                 const QString& initialdir) {
    lastcaption = caption;
    return openfile(parent, filter, initialdir, QString());
}

void ScriptedDialogs::showmodal(QDialog* window) {
    modals.push_back(window);
    window->show();
    // Delivers the pending show and paint events, so that onmodal meets a window that is already
    // up.
    QCoreApplication::processEvents();
    if (onmodal) onmodal(window);
    // onmodal must leave the window alive, as it is still used here. Hiding does not emit
    // finished(), unlike closing.
    window->hide();
    QCoreApplication::processEvents();
}

}  // namespace platform
