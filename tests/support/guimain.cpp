// Runs the window tests offscreen on one application object.
#include <gtest/gtest.h>

#include <QByteArray>

#include "platform/ui.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    platform::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Ondulo"));
    app.setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
