// quorvel-cli verify ARCHIVE [--password-stdin]: the read-back a run makes,
// on any archive. ARCHIVE is a path, or a name found in the primary folder,
// the secondary one, then on the server (downloaded first). The password is
// the configured one unless --password-stdin gives another (its first line,
// as typed). An archive of a differential or incremental setting also needs
// its chain whole.
#include <QFileInfo>

#include <atomic>

#include "backup/archive_chain.h"
#include "backup/archive_verifier.h"
#include "cli/archive_argument.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "job/job_endings.h"
#include "platform/error.h"

namespace {

// An archive of a differential or incremental setting is whole only with
// the archives it builds on: they are looked for beside it, then in the
// primary and secondary folders.
QStringList chainProblems(const ArchiveArgument& archive, const SettingsSnapshot& settings,
                          const QByteArray& password) {
    try {
        const std::optional<Catalogue> catalogue = readCatalogue(archive.localPath, password);
        if (!catalogue) return {};
        const QString beside = QFileInfo(archive.copy.path).path();
        return checkChain(*catalogue, {beside, settings.primary, settings.secondary}, password)
            .problems;
    } catch (const Error& error) {
        return {error.message()};
    }
}

}  // namespace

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
    if (!report.ok) {
        say(QStringLiteral("O arquivo %1 não pôde ser lido por inteiro: %2")
                .arg(found->copy.path, report.reason));
        return verifyExitCode(report);
    }
    const QStringList broken = chainProblems(*found, *settings, password);
    for (const QString& problem : broken) say(problem);
    if (!broken.isEmpty()) return ExitCode::kFailure;
    say(QStringLiteral("Arquivo íntegro: %1 (%2 entradas)")
            .arg(found->copy.path)
            .arg(report.entries));
    return ExitCode::kSuccess;
}
