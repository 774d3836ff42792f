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
    createwindows();
    Form1->show();
    const int result = app.exec();
    destroywindows();
    return result;
}
