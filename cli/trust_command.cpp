// quorvel-cli trust [--yes] [--json]: the key the server of HOST presents
// now beside the one stored ([FTP] CHAVE_SERVIDOR), for a server whose key
// changed (a renewed self-signed certificate, a reinstalled SSH host) and so
// stops every upload. Both are shown so that the user compares them with
// what the server's administrator says; only --yes stores the presented one.
// Reaching the server completes the handshake alone: no login is sent.
// Exit codes: 0, 1 the server cannot be reached, 2 usage or settings.
#include <QJsonObject>

#include <cstdio>

#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "job/job_endings.h"
#include "platform/app_paths.h"
#include "platform/error.h"
#include "settings/IniFile.h"
#include "settings/setting_keys.h"
#include "settings/settings_snapshot.h"
#include "upload/UploadError.h"
#include "upload/server_trust.h"
#include "util/funcoes.h"

namespace {

struct Keys {
    QString host;  // trimmed
    QString stored;
    QString presented;
};

QJsonValue orNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

void show(const Keys& keys, const QString& outcome, bool json) {
    if (json) {
        printJson(QJsonDocument(QJsonObject{{"resultado", outcome},
                                            {"motivo", QString()},
                                            {"servidor", hostForDisplay(keys.host)},
                                            {"chave_guardada", orNull(keys.stored)},
                                            {"chave_apresentada", keys.presented}}));
        return;
    }
    std::printf("Servidor: %s\nChave guardada: %s\nChave apresentada: %s\n",
                qUtf8Printable(hostForDisplay(keys.host)),
                qUtf8Printable(keys.stored.isEmpty() ? QStringLiteral("(nenhuma)") : keys.stored),
                qUtf8Printable(keys.presented));
}

int store(const QString& iniPath, const Keys& keys, bool json) {
    try {
        AppPaths::makeSettingsDir();
        IniFile(iniPath).WriteString(kServerKeySetting.section, kServerKeySetting.key,
                                     keys.presented);
    } catch (const Error& error) {
        say(QStringLiteral("Não foi possível guardar a chave: ") + error.message());
        return ExitCode::kFailure;
    }
    show(keys, QStringLiteral("aceita"), json);
    say(QStringLiteral("Nova chave do servidor aceita e guardada."));
    return ExitCode::kSuccess;
}

}  // namespace

int trustCommand(const QStringList& words) {
    const Words split =
        splitWords(words, {QStringLiteral("--yes"), QStringLiteral("--json")}, false);
    if (split.error || !split.positional.isEmpty())
        return usageError(usageOf(QStringLiteral("trust")));
    const bool json = split.flags.contains(QStringLiteral("--json"));
    const QString iniPath = AppPaths::settingsFile(QStringLiteral("Quorvel.ini"));
    Keys keys;
    try {
        IniFile(iniPath).checkReadable();
        keys.host = trimBlanks(settingText(iniPath, *keyOfControl(u"HOST")));
        keys.stored = settingText(iniPath, kServerKeySetting);
    } catch (const Error& error) {
        return usageError(error.message());
    }
    try {
        parseRemoteAddress(keys.host);
    } catch (const Error& error) {
        return usageError(QStringLiteral("Endereço do servidor inválido (HOST): ") +
                          error.message());
    }
    try {
        keys.presented = fetchServerKey(keys.host);
    } catch (const UploadError& error) {
        say(QStringLiteral("Não foi possível alcançar o servidor: ") + error.message());
        return ExitCode::kFailure;
    }
    if (keys.presented.isEmpty())
        return usageError(
            QStringLiteral("O servidor %1 não usa TLS nem SSH: não há chave a aceitar.")
                .arg(hostForDisplay(keys.host)));
    if (keys.presented == keys.stored) {
        show(keys, QStringLiteral("inalterada"), json);
        say(QStringLiteral("A chave apresentada é a guardada: nada a mudar."));
        return ExitCode::kSuccess;
    }
    if (split.flags.contains(QStringLiteral("--yes"))) return store(iniPath, keys, json);
    show(keys, QStringLiteral("nao_aceita"), json);
    say(
        QStringLiteral("Nada foi guardado. Se a chave apresentada é a do servidor, aceite-a "
                       "com: quorvel-cli trust --yes"));
    return ExitCode::kSuccess;
}
