// quorvel-cli verify ARCHIVE [--password-stdin]: the read-back a run makes,
// on any archive. ARCHIVE is a path, or a name found in the primary folder,
// the secondary one, then on the server (downloaded first). The password is
// the configured one unless --password-stdin gives another (its first line,
// as typed). An archive of a differential or incremental setting is a
// restore point: every other archive it needs (found beside it, in the
// primary and secondary folders, then on the server) is read back in full
// too, each failure naming its archive; when its whole chain stands in the
// local folders, its tree is rebuilt too, so a catalogue line that cannot be
// read fails it as it would fail a restore.
#include <QFileInfo>

#include <atomic>

#include "backup/archive_chain.h"
#include "backup/archive_verifier.h"
#include "backup/catalogue.h"
#include "cli/archive_argument.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "job/job_endings.h"
#include "platform/error.h"
#include "restore/point_verify.h"

namespace {

// The point's tree rebuilt from its chain, when every link is local (a
// remote one is read back by verifyPointHolders(), not kept).
QStringList treeProblems(const QString& path, const Catalogue& catalogue,
                         const QStringList& folders, const QByteArray& password) {
    for (const QString& name : catalogue.needs)
        if (locateArchive(name, folders).isEmpty()) return {};
    try {
        readPointTree(path, folders, password);
    } catch (const Error& error) {
        return {error.message()};
    }
    return {};
}

// The problems of the point's other archives: looked for beside it, then in
// the primary and secondary folders, then on the server.
QStringList pointProblems(const ArchiveArgument& archive, const SettingsSnapshot& settings,
                          const QByteArray& password) {
    const std::atomic<bool> never{false};
    try {
        const std::optional<Catalogue> catalogue = readCatalogue(archive.localPath, password);
        if (!catalogue) return {};
        QStringList folders{settings.primary, settings.secondary};
        if (archive.copy.place != ArchivePlace::Remote)
            folders.prepend(QFileInfo(archive.copy.path).path());
        const QStringList problems =
            verifyPointHolders(*catalogue, folders, settings, password, never);
        if (!problems.isEmpty()) return problems;
        return treeProblems(archive.localPath, *catalogue, folders, password);
    } catch (const Error& error) {
        return {error.message()};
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
        return usageError(usageOf(QStringLiteral("verify")));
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
    const QStringList problems = pointProblems(*found, *settings, password);
    for (const QString& problem : problems) say(problem);
    if (!problems.isEmpty()) return ExitCode::kFailure;
    say(QStringLiteral("Arquivo íntegro: %1 (%2 entradas)").arg(found->copy.path).arg(entries));
    return ExitCode::kSuccess;
}
