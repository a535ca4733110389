// quorvel-cli verify ARCHIVE [--password-stdin]: the read-back a run makes,
// on any archive. ARCHIVE is a path, or a name found in the primary folder,
// then the secondary one. The password is the configured one unless
// --password-stdin gives another (its first line, as typed).
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <atomic>
#include <cstdio>

#include "backup/archive_verifier.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "job/JobRequest.h"
#include "job/job_endings.h"
#include "platform/error.h"

namespace {

QString findArchive(const QString& given, const SettingsSnapshot& settings) {
    if (QFileInfo(given).isFile()) return given;
    if (given.contains(u'/')) return {};
    for (const QString& folder : {settings.primary, settings.secondary}) {
        const QFileInfo candidate(folder + u'/' + given);
        if (!folder.isEmpty() && candidate.isFile()) return candidate.filePath();
    }
    return {};
}

QByteArray passwordFromStdin() {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return {};
    QByteArray line = in.readLine(4096);
    if (line.endsWith('\n')) line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

}  // namespace

int verifyCommand(const QStringList& words) {
    const Words split = splitWords(words, {QStringLiteral("--password-stdin")}, false);
    if (split.error || split.positional.size() != 1)
        return usageError(QStringLiteral("uso: quorvel-cli verify ARQUIVO [--password-stdin]"));
    SettingsSnapshot settings;
    try {
        settings = readJobRequest(RunTrigger::Command).settings;
    } catch (const Error& error) {
        return usageError(error.message());
    }
    const QString archive = findArchive(split.positional.first(), settings);
    if (archive.isEmpty()) {
        say(QStringLiteral("Arquivo não encontrado: %1").arg(split.positional.first()));
        return ExitCode::kFailure;
    }
    const QByteArray password = split.flags.contains(QStringLiteral("--password-stdin"))
                                    ? passwordFromStdin()
                                    : settings.archivePassword;
    const std::atomic<bool> never{false};
    const ReadBackReport report = verifyArchive(archive, password, never);
    if (report.ok)
        say(QStringLiteral("Arquivo íntegro: %1 (%2 entradas)").arg(archive).arg(report.entries));
    else
        say(QStringLiteral("O arquivo %1 não pôde ser lido por inteiro: %2")
                .arg(archive, report.reason));
    return verifyExitCode(report);
}
