// Ondulo: checks audio taken from compact discs.
#include "app/hoofdscherm.h"
#include "app/startup.h"
#include "app/windows.h"
#include "platform/ui.h"

int main(int argc, char** argv) {
    ondulo::startup();
    platform::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Ondulo"));
    createwindows();
    Form1->show();
    const int result = app.exec();
    destroywindows();
    return result;
}
