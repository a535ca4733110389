// quorvel-cli password ftp|archive [--remove]: stores a password as the
// window does, in the keyring when one answers, else in Quorvel.ini (and
// says so). It is typed at a prompt without echo on a terminal, or is the
// first line of standard input from a pipe. An empty line is refused, not
// taken as a removal: a stray Enter must not drop the stored password; only
// --remove removes it. For machines without a window.
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "cli/secret_input.h"
#include "job/job_endings.h"
#include "platform/app_paths.h"
#include "platform/error.h"
#include "settings/password_store.h"

namespace {

int store(StoredPassword which, const QString& password) {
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

}  // namespace

int passwordCommand(const QStringList& words) {
    const Words split = splitWords(words, {QStringLiteral("--remove")}, false);
    const QString named = split.positional.value(0);
    if (split.error || split.positional.size() != 1 || (named != u"ftp" && named != u"archive"))
        return usageError(usageOf(QStringLiteral("password")));
    const bool server = named == u"ftp";
    const StoredPassword which = server ? StoredPassword::Server : StoredPassword::Archive;
    if (split.flags.contains(QStringLiteral("--remove"))) return store(which, {});
    const QString password = QString::fromUtf8(passwordFromStdin(
        server ? QStringLiteral("Senha do servidor: ") : QStringLiteral("Senha do arquivo: ")));
    if (password.isEmpty())
        return usageError(QStringLiteral("Senha vazia: nada foi mudado. Para remover a senha "
                                         "guardada: quorvel-cli password %1 --remove")
                              .arg(named));
    return store(which, password);
}
