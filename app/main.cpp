// Ondulo: checks audio taken from compact discs.
#include <memory>

#include <QTimer>

#include "app/mainwindow.h"
#include "app/startup.h"
#include "platform/ui.h"

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("Ondulo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ONDULO_VERSION));
    ondulo::answerwithoutdisplay(argc, argv);
    platform::Application app(argc, argv);
    // The installed desktop entry, for the window system to find the program's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("ondulo"));
    const QString file = ondulo::fileargument(app, argc, argv);
    // After the application object, which takes the user's locale: numbers are then
    // written with a point from here on.
    ondulo::startup();
    // The main window hides while an analysis window is shown; closing that window must
    // not end the program. Only closing the main window does.
    app.setQuitOnLastWindowClosed(false);
    // The main window owns every other window of the program.
    auto form = std::make_unique<TForm1>();
    QObject::connect(form.get(), &TForm1::closed, &app, &QCoreApplication::quit);
    form->show();
    // The file named on the command line is opened as Open opens it, once the main
    // window is up to own its boxes; a folder is checked as an album.
    if (!file.isEmpty())
        QTimer::singleShot(0, form.get(), [&form, file] { platform::handle([&] { form->openfileorfolder(file); }); });
    const int result = app.exec();
    form.reset();
    return result;
}
