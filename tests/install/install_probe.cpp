// A start of the program as main.cpp makes it, installed beside Quorvel in
// <prefix>/bin (never by a plain install nor in the package), so that its
// folders are decided exactly as the installed program's are. Once the window
// is up it types into one field, as a user would, and ends: the install test
// then looks at what was written, and where.
//
// Every box goes through the scripted seam (there is nobody to answer) and is
// printed as "box: <title>: <text>"; the "Sobre" tab's folder is printed as
// "sobre: <folder>". The exit code is the start-up's.
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "app/QuorvelApplication.h"
#include "app/startup.h"
#include "app/uFrmBackup.h"
#include "support/scripted_dialogs.h"

int main(int argc, char** argv) {
    QuorvelApplication app(argc, argv);
    QuorvelApplication::applyDarkTheme();
    ScriptedDialogs scripted;
    setDialogs(&scripted);
    // Runs in the event loop, once startProgram has created the window.
    QTimer::singleShot(0, &app, [] {
        std::printf("sobre: %s\n", qPrintable(Form1->pastaConfiguracoes->toolTip()));
        QTest::keyClicks(Form1->HOST, QStringLiteral("ftp.exemplo.com.br"));
        QCoreApplication::exit(0);
    });
    const int code = startProgram(app);
    for (const ShownDialog& box : scripted.shown)
        std::printf("box: %s: %s\n", qPrintable(box.title), qPrintable(box.text));
    return code;
}
