#include "app/QuorvelApplication.h"
#include "app/startup.h"
#include "app/qt_dialogs.h"

int main(int argc, char** argv) {
    QuorvelApplication app(argc, argv);
    QuorvelApplication::applyDarkTheme();
    QtDialogs qtDialogs;
    setDialogs(&qtDialogs);
    return startProgram(app);
}
