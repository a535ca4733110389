// The main of the window's test program: Qt offscreen with a QApplication
// prepared as the program's own, and dialogs through the scripted seam, so no
// test waits for a person.
#include <gtest/gtest.h>
#include <QApplication>

#include "app/startup.h"
#include "support/scripted_dialogs.h"
#include "support/secret_service.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test, nor a program a test starts, reaches the desktop's session
    // bus: the keyring there is the user's. A test that needs a bus brings one.
    const NoSessionBus noDesktopBus;
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    prepareApplication(app);
    ScriptedDialogs scripted;
    setDialogs(&scripted);
    return RUN_ALL_TESTS();
}
