#include "platform/dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include <memory>

namespace platform {

namespace {
QtDialogs qtdialogs;
Dialogs* current = &qtdialogs;
}  // namespace

Dialogs& dialogs() { return *current; }
void setdialogs(Dialogs* d) { current = d ? d : &qtdialogs; }

QMessageBox* makemessagebox(const QString& text, const QString& caption, QWidget* parent) {
    return new QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
}

Answer QtDialogs::messagebox(const QString& text, const QString& caption) {
    std::unique_ptr<QMessageBox> box(makemessagebox(text, caption, QApplication::activeWindow()));
    return box->exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

void QtDialogs::okbox(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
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
    const QString start = filename.isEmpty() ? initialdir : filename;
    const QString chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), start, filter);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

void QtDialogs::showmodal(QDialog* window) { window->exec(); }

Answer ScriptedDialogs::messagebox(const QString& text, const QString& caption) {
    shown.push_back({QStringLiteral("message"), text, caption});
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
    const bool cancelled = !files.front().has_value();
    const QString chosen = files.front().value_or(QString());
    files.pop_front();
    if (cancelled) return std::nullopt;
    return chosen;
}

void ScriptedDialogs::showmodal(QDialog* window) {
    modals.push_back(window);
    window->show();
    QCoreApplication::processEvents();
    if (onmodal) onmodal(window);
    window->hide();
    QCoreApplication::processEvents();
}

}  // namespace platform
