// Ondulo: checks audio taken from compact discs.
#include "app/hoofdscherm.h"
#include "app/startup.h"
#include "app/windows.h"
#include "platform/ui.h"

int main(int argc, char** argv) {
    platform::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Ondulo"));
    // After the application object, which takes the user's locale: numbers are then
    // written with a point from here on.
    ondulo::startup();
    // The main window hides while an analysis window is shown; closing that window must
    // not end the program. Only closing the main window does.
    app.setQuitOnLastWindowClosed(false);
    createwindows();
    QObject::connect(Form1, &TForm1::closed, &app, &QCoreApplication::quit);
    Form1->show();
    const int result = app.exec();
    destroywindows();
    return result;
}
