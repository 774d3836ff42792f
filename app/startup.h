#pragma once

#include <QString>

class QCoreApplication;

namespace ondulo {
// Runs once before the windows exist: seeds the evaluator's generator, sets the point as
// decimal separator and installs the evaluator's error report.
void startup();

// The program's command line: ondulo [--help] [--version] [FILE].
// answerversion() runs before the application object exists, so that --version needs no
// display: it prints the name and version and ends the program.
void answerversion(int argc, char** argv);
// The file to open at start, empty for none. --help, and a command line that cannot be
// read, print to the terminal and end the program.
QString fileargument(const QCoreApplication& app, int argc, char** argv);
}  // namespace ondulo
