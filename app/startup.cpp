#include "app/startup.h"

#include <cstdio>
#include <cstdlib>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "evaluator/parser.h"
#include "platform/dialogs.h"
#include "platform/ui.h"

namespace ondulo {

void startup() {
    parserstartup();
    // Evaluator errors: the default beep, then a task-modal box with only OK.
    seterrorreport([](const std::string& message, const std::string& caption) {
        platform::dialogs().beep();
        platform::dialogs().okbox(QString::fromStdString(message), QString::fromStdString(caption));
    });
}

namespace {

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("Checks audio taken from compact discs (CD-audio WAV and FLAC files)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A CD-audio WAV or FLAC file to open at start."),
                                 QStringLiteral("[FILE]"));
}

}  // namespace

void answerwithoutdisplay(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    // Qt's own options (-platform, -style, ...) are unknown here; fileargument() reads
    // the command line again once the application object has taken them out.
    parser.parse(arguments);
    if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
    if (parser.isSet(QStringLiteral("help"))) {
        // The help names the program as it was started; a core application, which needs no
        // display, tells it.
        QCoreApplication app(argc, argv);
        parser.showHelp(EXIT_SUCCESS);
    }
}

QString fileargument(const QCoreApplication& app, int argc, char** argv) {
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fputs("ondulo: one file at most\n\n", stderr);
        parser.showHelp(EXIT_FAILURE);
    }
    if (files.isEmpty()) return QString();
    // Qt decodes the command line as text and would lose the bytes of a name that is not
    // valid in it: take the name from argv itself, where the application object left it.
    const QStringList arguments = app.arguments();
    const qsizetype at = arguments.lastIndexOf(files.front());
    if (at > 0 && at < argc && arguments.size() == argc) return platform::pathfrombytes(argv[at]);
    return files.front();
}

}  // namespace ondulo
