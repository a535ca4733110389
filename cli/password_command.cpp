// quorvel-cli password ftp|archive: reads a password from the first line of
// standard input and stores it as the window does, in the keyring when one
// answers, else in Quorvel.ini (and says so); an empty line removes it. For
// machines without a window.
#include "cli/archive_argument.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "job/job_endings.h"
#include "platform/app_paths.h"
#include "settings/password_store.h"

int passwordCommand(const QStringList& words) {
    const QString usage =
        QStringLiteral("uso: quorvel-cli password ftp|archive (a senha na entrada padrão)");
    if (words.size() != 1 || (words[0] != u"ftp" && words[0] != u"archive"))
        return usageError(usage);
    const StoredPassword which =
        words[0] == u"ftp" ? StoredPassword::Server : StoredPassword::Archive;
    const QString password = QString::fromUtf8(passwordFromStdin());
    const QString iniPath = AppPaths::settingsFile(QStringLiteral("Quorvel.ini"));
    try {
        const PasswordPlace place = storePassword(iniPath, which, password);
        if (place == PasswordPlace::File) say(kPasswordsInFileText);
        say(password.isEmpty()                ? QStringLiteral("Senha removida.")
            : place == PasswordPlace::Keyring ? QStringLiteral("Senha guardada no chaveiro.")
                                              : QStringLiteral("Senha guardada."));
    } catch (const Error& error) {
        say(QStringLiteral("Não foi possível guardar a senha: ") + error.message());
        return ExitCode::kFailure;
    }
    return ExitCode::kSuccess;
}
