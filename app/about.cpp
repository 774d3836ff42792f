/*
 * Lays out the program's name, its version and an Ok button once, in the constructor; the main
 * window keeps the one dialog and shows it again at each About command.
 */
#include "app/about.h"

#include <QLabel>
#include <QPushButton>

#include "platform/ui.h"

TAboutform::TAboutform(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Aboutform"));
    setWindowTitle(QStringLiteral("About"));
    setFont(platform::windowfont());
    platform::placewindow(this, 243, 330);
    move(platform::scaled(192), platform::scaled(121));

    Label3 = new QLabel(QStringLiteral("Ondulo"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    platform::place(Label3, 16, 24);

    // The version the build was made as, the one that --version tells.
    Version = new QLabel(QStringLiteral("Version %1").arg(QStringLiteral(ONDULO_VERSION)), this);
    Version->setObjectName(QStringLiteral("Version"));
    platform::place(Version, 16, 48);

    Button1 = new QPushButton(QStringLiteral("&Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    platform::place(Button1, 56, 232, 105, 49);
    // Accepting hides the dialog without deleting it, so the main window can show the same object
    // again.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}
