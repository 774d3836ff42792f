// Modal interaction with the user: message boxes, the file open dialog, the default
// error report and modal windows. The program talks to the user only through
// dialogs(), so tests can install ScriptedDialogs and answer without blocking.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

class QDialog;
class QMessageBox;
class QWidget;

namespace platform {

enum class Answer { Ok, Cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A box with the buttons OK and Cancel and no icon.
    virtual Answer messagebox(const QString& text, const QString& caption) = 0;
    // A task-modal box without owner, with only OK and no icon.
    virtual void okbox(const QString& text, const QString& caption) = 0;
    // The application's default report of an error that ended a command.
    virtual void errorreport(const QString& text) = 0;
    // The system's default message beep.
    virtual void beep() = 0;
    // A file open dialog; nothing when the user cancels. `filename` is the file chosen last.
    virtual std::optional<QString> openfile(QWidget* parent, const QString& filter, const QString& initialdir,
                                            const QString& filename) = 0;
    // Shows a window modally and returns when it is closed.
    virtual void showmodal(QDialog* window) = 0;
    // A folder chosen, a set of files chosen (none when cancelled), a file name to save to.
    virtual std::optional<QString> openfolder(QWidget* parent, const QString& caption, const QString& initialdir) = 0;
    virtual QStringList openfiles(QWidget* parent, const QString& caption, const QString& filter,
                                  const QString& initialdir) = 0;
    virtual std::optional<QString> savefile(QWidget* parent, const QString& caption, const QString& filter,
                                            const QString& initialdir) = 0;
};

// The real thing, on Qt's widgets.
class QtDialogs : public Dialogs {
public:
    Answer messagebox(const QString& text, const QString& caption) override;
    void okbox(const QString& text, const QString& caption) override;
    void errorreport(const QString& text) override;
    void beep() override;
    std::optional<QString> openfile(QWidget* parent, const QString& filter, const QString& initialdir,
                                    const QString& filename) override;
    void showmodal(QDialog* window) override;
    std::optional<QString> openfolder(QWidget* parent, const QString& caption, const QString& initialdir) override;
    QStringList openfiles(QWidget* parent, const QString& caption, const QString& filter,
                          const QString& initialdir) override;
    std::optional<QString> savefile(QWidget* parent, const QString& caption, const QString& filter,
                                    const QString& initialdir) override;
};

// Answers from a script and records what was shown, for tests.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString kind;  // "message", "ok", "error"
        QString text;
        QString caption;
    };
    std::deque<std::optional<QString>> files;  // answers of the file dialog; nullopt cancels
    std::deque<Answer> answers;                // answers of message boxes; Ok when empty
    std::vector<Shown> shown;
    int beeps = 0;
    int filedialogs = 0;
    QString lastfilter, lastinitialdir, lastfilename;
    // Runs while a window is "shown modally"; the window is visible meanwhile. When
    // unset, the window is shown, events are processed once and it is closed again.
    std::function<void(QDialog*)> onmodal;
    std::vector<QDialog*> modals;
    // The folder and save dialogs answer from `files` as the open dialog does; the dialog for
    // a set of files from `filelists` (empty: cancelled).
    std::deque<QStringList> filelists;
    QString lastcaption;

    Answer messagebox(const QString& text, const QString& caption) override;
    void okbox(const QString& text, const QString& caption) override;
    void errorreport(const QString& text) override;
    void beep() override { ++beeps; }
    std::optional<QString> openfile(QWidget* parent, const QString& filter, const QString& initialdir,
                                    const QString& filename) override;
    void showmodal(QDialog* window) override;
    std::optional<QString> openfolder(QWidget* parent, const QString& caption, const QString& initialdir) override;
    QStringList openfiles(QWidget* parent, const QString& caption, const QString& filter,
                          const QString& initialdir) override;
    std::optional<QString> savefile(QWidget* parent, const QString& caption, const QString& filter,
                                    const QString& initialdir) override;
};

// The box that messagebox() shows: OK and Cancel, no icon.
QMessageBox* makemessagebox(const QString& text, const QString& caption, QWidget* parent);

Dialogs& dialogs();
// Installs `d` (not owned); nullptr puts the Qt implementation back.
void setdialogs(Dialogs* d);

}  // namespace platform
