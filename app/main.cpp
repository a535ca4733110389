/*
 * Registers the Qt dialogs before startProgram, which may already need a message box.
 */
#include "app/QuorvelApplication.h"
#include "app/qt_dialogs.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    QuorvelApplication app(argc, argv);
    prepareApplication(app);
    QtDialogs qtDialogs;
    setDialogs(&qtDialogs);
    return startProgram(app);
}
