// quorvel-cli: the backup job without a window, for a machine with no desktop
// session, a systemd timer or a script.
//   quorvel-cli [--config DIR] COMMAND [options]
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <optional>

#include "backup/catalogue.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "job/job_endings.h"
#include "platform/app_paths.h"
#include "settings/password_store.h"

namespace {

// Passwords the file still holds move to a keyring that answers; without
// one, stderr says where they are.
void keepPasswordsInKeyring() {
    const QString iniPath = AppPaths::settingsFile(QStringLiteral("Quorvel.ini"));
    if (!QFileInfo::exists(iniPath)) return;
    try {
        if (movePasswordsToKeyring(iniPath)) say(kPasswordsInFileText);
    } catch (const Error& error) {
        say(QStringLiteral("As senhas ficam no arquivo de configuração: ") + error.message());
    }
}

// Takes "--config DIR" off the front of `words`. The folder must exist: a
// mistyped one would otherwise start an empty set of settings of its own.
std::optional<int> chooseSettingsFolder(QStringList& words) {
    if (words.isEmpty() || words.first() != u"--config") return std::nullopt;
    if (!isOptionValue(words, 1))
        return usageError(QStringLiteral("A opção --config precisa de uma pasta\n") +
                          generalUsage());
    const QString dir = words.at(1);
    words = words.mid(2);
    AppPaths::chooseSettingsDir(dir);
    // The folder as the program names it ("a/../b" taken as written, as it is for every file).
    if (!QFileInfo(AppPaths::settingsDir()).isDir())
        return usageError(QStringLiteral("A pasta de configurações não existe: %1").arg(dir));
    return std::nullopt;
}

int runCommand(QStringList words) {
    if (const std::optional<int> refused = chooseSettingsFolder(words)) return *refused;
    usePointIndex(AppPaths::settingsFile(QStringLiteral("indice")));
    if (!words.isEmpty() && (words.first() == u"--help" || words.first() == u"-h")) {
        std::puts(generalUsage().toUtf8().constData());
        return ExitCode::kSuccess;
    }
    if (words.isEmpty()) return usageError(generalUsage());
    const Command command = commandNamed(words.first());
    if (!command)
        return usageError(
            QStringLiteral("Comando desconhecido: %1\n%2").arg(words.first(), generalUsage()));
    // The password command stores its password, and says where, itself.
    if (command != passwordCommand) keepPasswordsInKeyring();
    return command(words.mid(1));
}

}  // namespace

int main(int argc, char** argv) {
    // Without TZ, glibc stats /etc/localtime at every local time conversion,
    // and libzip converts every entry's time when it opens an archive: four
    // system calls per entry on each open. A command's life is short, so the
    // zone it starts with is the zone it keeps.
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    const QStringList words = app.arguments().mid(1);
    answerInJson(words.contains(QStringLiteral("--json")));
    return finishOutput(runCommand(words));
}
