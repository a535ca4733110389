// quorvel-cli verify ARCHIVE [--password-stdin]: the read-back a run makes,
// on any archive. ARCHIVE is a path, or a name found in the primary folder,
// the secondary one, then on the server (downloaded first). The password is the configured one
// unless
// --password-stdin gives another (its first line, as typed).
#include <atomic>

#include "backup/archive_verifier.h"
#include "cli/archive_argument.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "job/job_endings.h"

int verifyCommand(const QStringList& words) {
    const Words split = splitWords(words, {QStringLiteral("--password-stdin")}, false);
    if (split.error || split.positional.size() != 1)
        return usageError(QStringLiteral("uso: quorvel-cli verify ARQUIVO [--password-stdin]"));
    const std::optional<SettingsSnapshot> settings = commandSettings();
    if (!settings) return ExitCode::kUsage;
    const auto found = findArchiveArgument(split.positional.first(), *settings, true);
    if (!found) return ExitCode::kFailure;
    const QByteArray password = split.flags.contains(QStringLiteral("--password-stdin"))
                                    ? passwordFromStdin()
                                    : settings->archivePassword;
    const std::atomic<bool> never{false};
    const ReadBackReport report = verifyArchive(found->localPath, password, never);
    if (report.ok)
        say(QStringLiteral("Arquivo íntegro: %1 (%2 entradas)")
                .arg(found->copy.path)
                .arg(report.entries));
    else
        say(QStringLiteral("O arquivo %1 não pôde ser lido por inteiro: %2")
                .arg(found->copy.path, report.reason));
    return verifyExitCode(report);
}
