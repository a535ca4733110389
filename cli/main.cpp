// quorvel-cli: the backup job without a window, for a machine with no desktop
// session, a systemd timer or a script.
//   quorvel-cli [--config DIR] COMMAND [options]
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <optional>

#include "cli/cli_output.h"
#include "cli/command.h"
#include "job/job_endings.h"
#include "platform/app_paths.h"
#include "settings/password_store.h"

namespace {

const char kUsage[] =
    "uso: quorvel-cli [--config PASTA] COMANDO [opções]\n"
    "  backup [--json]                       efetua um backup\n"
    "  list [--json]                         os arquivos: pasta principal, secundária e servidor\n"
    "  files ARQUIVO [--json]                as entradas de um arquivo\n"
    "  restore ARQUIVO [CAMINHO...] [--to PASTA] [--skip|--overwrite|--keep-both]\n"
    "          [--password-stdin] [--json]   restaura entradas (por padrão, ao local original)\n"
    "  verify ARQUIVO [--password-stdin]     lê o arquivo de volta por inteiro\n"
    "  history [--json] [-n N]               as N linhas mais novas do histórico\n"
    "  schedule [--systemd]                  os horários; --systemd grava-os para o timer\n"
    "  password ftp|archive [--remove]       guarda a senha digitada (ou lida da entrada padrão)\n"
    "  trust [--yes] [--json]                mostra a chave do servidor; --yes aceita a nova";

using Command = int (*)(const QStringList&);

Command commandNamed(const QString& name) {
    if (name == u"backup") return backupCommand;
    if (name == u"verify") return verifyCommand;
    if (name == u"list") return listCommand;
    if (name == u"files") return filesCommand;
    if (name == u"restore") return restoreCommand;
    if (name == u"history") return historyCommand;
    if (name == u"schedule") return scheduleCommand;
    if (name == u"password") return passwordCommand;
    if (name == u"trust") return trustCommand;
    return nullptr;
}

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
                          QString::fromUtf8(kUsage));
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
    if (!words.isEmpty() && (words.first() == u"--help" || words.first() == u"-h")) {
        std::puts(kUsage);
        return ExitCode::kSuccess;
    }
    if (words.isEmpty()) return usageError(QString::fromUtf8(kUsage));
    const Command command = commandNamed(words.first());
    if (!command)
        return usageError(QStringLiteral("Comando desconhecido: %1\n%2")
                              .arg(words.first(), QString::fromUtf8(kUsage)));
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
