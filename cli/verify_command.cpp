// quorvel-cli verify ARCHIVE [--password-stdin]: the read-back a run makes,
// on any archive. ARCHIVE is a path, or a name found in the primary folder,
// the secondary one, then on the server (downloaded first). The password is
// the configured one unless --password-stdin gives another (its first line,
// as typed). An archive of a differential or incremental setting is a
// restore point: its chain must be whole, and every other archive that holds
// items of the point (found beside it, then in the primary and secondary
// folders) is read back in full too, each failure naming its archive.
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

// The point's chain: its problems, and the other holders to read back. The
// archives it builds on are looked for beside it, then in the primary and
// secondary folders.
ChainCheck pointChain(const ArchiveArgument& archive, const SettingsSnapshot& settings,
                      const QByteArray& password) {
    try {
        const std::optional<Catalogue> catalogue = readCatalogue(archive.localPath, password);
        if (!catalogue) return {};
        const QString beside = QFileInfo(archive.copy.path).path();
        ChainCheck chain =
            checkChain(*catalogue, {beside, settings.primary, settings.secondary}, password);
        chain.archives.removeIf(
            [&](const QString& path) { return QFileInfo(path).fileName() == catalogue->archive; });
        return chain;
    } catch (const Error& error) {
        return {{error.message()}, {}};
    }
}

// Reads `path` back; says why and answers the exit code when it fails.
std::optional<int> readBack(const QString& path, const QString& localPath,
                            const QByteArray& password, qint64* entries = nullptr) {
    const std::atomic<bool> never{false};
    const ReadBackReport report = verifyArchive(localPath, password, never);
    if (entries) *entries = report.entries;
    if (report.ok) return std::nullopt;
    say(QStringLiteral("O arquivo %1 não pôde ser lido por inteiro: %2").arg(path, report.reason));
    return verifyExitCode(report);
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
    qint64 entries = 0;
    if (const auto failed = readBack(found->copy.path, found->localPath, password, &entries))
        return *failed;
    const ChainCheck chain = pointChain(*found, *settings, password);
    for (const QString& problem : chain.problems) say(problem);
    if (!chain.problems.isEmpty()) return ExitCode::kFailure;
    for (const QString& holder : chain.archives) {
        if (const auto failed = readBack(holder, holder, password)) return *failed;
    }
    say(QStringLiteral("Arquivo íntegro: %1 (%2 entradas)").arg(found->copy.path).arg(entries));
    return ExitCode::kSuccess;
}
