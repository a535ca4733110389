// The main of every test program below the window: a QCoreApplication (for
// event loops, threads and timers), the scripted dialog seam, no widget.
#include <gtest/gtest.h>
#include <QCoreApplication>

#include "support/scripted_dialogs.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    ScriptedDialogs scripted;
    setDialogs(&scripted);
    return RUN_ALL_TESTS();
}
