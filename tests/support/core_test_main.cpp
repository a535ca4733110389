// The main of every test program below the window: a QCoreApplication (for
// event loops, threads and timers), the scripted dialog seam, no widget.
#include <gtest/gtest.h>
#include <QCoreApplication>

#include "support/scripted_dialogs.h"
#include "support/secret_service.h"

int main(int argc, char** argv) {
    // No test, nor a program a test starts, reaches the desktop's session
    // bus: the keyring there is the user's. A test that needs a bus brings one.
    const NoSessionBus noDesktopBus;
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    ScriptedDialogs scripted;
    setDialogs(&scripted);
    return RUN_ALL_TESTS();
}
