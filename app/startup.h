#pragma once

#include <QString>

class QCoreApplication;

namespace ondulo {
// Runs once before the windows exist: seeds the evaluator's generator, sets the point as
// decimal separator and installs the evaluator's error report.
void startup();

// The program's command line: ondulo [--help] [--version] [FILE].
// FILE may be a folder: it is checked as an album.
// answerwithoutdisplay() runs before the application object exists, so that --help and
// --version need no display: it prints the help or the name and version and ends the
// program.
void answerwithoutdisplay(int argc, char** argv);
// The file to open at start, empty for none. --help-all, and a command line that cannot be
// read, print to the terminal and end the program.
QString fileargument(const QCoreApplication& app, int argc, char** argv);
}  // namespace ondulo
