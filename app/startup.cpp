#include "app/startup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "app/QuorvelApplication.h"
#include "app/layout_fonts.h"
#include "app/uFrmBackup.h"
#include "archive/tsqZip.h"
#include "backup/catalogue.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "platform/single_instance.h"

namespace {

void installQtTranslations(QApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        qWarning(
            "Qt's Portuguese texts (qtbase_pt_BR.qm) not found in %s; Qt's dialogs stay "
            "in English.",
            qPrintable(folder));
        delete translator;
        return;
    }
    app.installTranslator(translator);
}

}  // namespace

void prepareApplication(QApplication& app) {
    QuorvelApplication::applyDarkTheme();
    useLayoutFonts();
    installQtTranslations(app);
}

int startProgram(QApplication& app) {
    SingleInstance keeps(QStringLiteral("AplicativoMutex"), AppPaths::instanceLockDir());
    if (!keeps.isFirst()) {
        dialogs().message(QStringLiteral("Aviso"), QStringLiteral("Programa já em execução."),
                          DialogIcon::Error);
        return 0;
    }

    usePointIndex(AppPaths::settingsFile(QStringLiteral("indice")));
    std::unique_ptr<TForm1> window;
    try {
        window = std::make_unique<TForm1>();
    } catch (const std::exception& error) {
        // The archive library failed to load: its message, and the program
        // ends without a window and without reading either file.
        showError(error);
        return 1;
    }
    // Started with the session (the autostart entry's --bandeja), the window
    // waits in the tray; with no tray it is shown, so that it stays reachable.
    if (!app.arguments().contains(QStringLiteral("--bandeja")) || !TForm1::trayAvailable())
        window->show();
    const int code = app.exec();
    window->shutDown();
    // The forced release at the end, whatever the count; the component's own
    // release then finds nothing mapped.
    UnloadZip32Dll(true);
    return code;
}
