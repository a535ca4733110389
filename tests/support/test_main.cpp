// Every test program runs Qt offscreen with a QApplication and never waits for
// a person: dialogs go through the scripted seam.
#include <gtest/gtest.h>
#include <QApplication>

#include "support/scripted_dialogs.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ScriptedDialogs scripted;
    setDialogs(&scripted);
    return RUN_ALL_TESTS();
}
