/*
 * Reads back in full the archives a restore point depends on and gathers one line per problem. The
 * chain check comes first and tells which archives stand in the local folders; needed names found
 * there are read from disk, and the rest go in one batch to the server, to be downloaded and read
 * the same way. Problems are collected rather than ending the run, so one bad archive does not
 * hide the next.
 */
#include "restore/point_verify.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

#include "backup/archive_chain.h"
#include "backup/archive_verifier.h"
#include "platform/error.h"
#include "restore/remote_archives.h"

namespace {

QString readBackProblem(const QString& name, const QString& path, const QByteArray& password,
                        const std::atomic<bool>& cancel) {
    const ReadBackReport report = verifyArchive(path, password, cancel);
    if (report.ok) return {};
    return QStringLiteral("O arquivo %1 não pôde ser lido por inteiro: %2")
        .arg(name, report.reason);
}

// Reads back on the server's copy each archive of `missing`.
QStringList verifyOnServer(const Catalogue& catalogue, const QStringList& missing,
                           const SettingsSnapshot& settings, const QByteArray& password,
                           const std::atomic<bool>& cancel) {
    QHash<QString, ArchiveCopy> server;
    try {
        // Without a server named the map stays empty, so the loop below reports each missing
        // archive as lacking.
        if (serverNamed(settings))
            for (const ArchiveCopy& copy : remoteArchives(settings, QStringLiteral("Backup_*.zip")))
                server.insert(copy.name, copy);
    } catch (const Error& error) {
        // A failed listing gives a single line, since nothing can then be told about the separate
        // names.
        return {QStringLiteral("remoto: %1").arg(error.message())};
    }
    QStringList problems;
    for (const QString& name : missing) {
        if (!server.contains(name)) {
            problems << QStringLiteral("falta o arquivo %1, do qual este depende").arg(name);
            continue;
        }
        ArchiveCopy copy = server.value(name);
        // The history's sum wins; the catalogue's fills in only when the history has none. With
        // neither, the download is not compared with a sum.
        if (copy.sha256.isEmpty()) copy.sha256 = catalogue.sums.value(name);
        try {
            // Scoped to one turn of the loop, so the temporary file goes before the next download
            // begins and the disk holds one at a time.
            const auto download = downloadCopy(copy, settings, cancel, {});
            const QString problem =
                readBackProblem(name, QFile::decodeName(download->path()), password, cancel);
            if (!problem.isEmpty()) problems << problem;
        } catch (const Error& error) {
            problems << QStringLiteral("%1: %2").arg(name, error.message());
        }
    }
    return problems;
}

}  // namespace

QStringList verifyPointHolders(const Catalogue& catalogue, const QStringList& folders,
                               const SettingsSnapshot& settings, const QByteArray& password,
                               const std::atomic<bool>& cancel) {
    const ChainCheck chain = checkChain(catalogue, folders, password);
    QHash<QString, QString> local;
    for (const QString& path : chain.archives) local.insert(QFileInfo(path).fileName(), path);
    QStringList missing;
    QStringList problems;
    for (const QString& name : catalogue.needs) {
        if (!local.contains(name)) {
            missing << name;
            continue;
        }
        const QString problem = readBackProblem(name, local.value(name), password, cancel);
        if (!problem.isEmpty()) problems << problem;
    }
    // The chain's own lines for what stands locally; the server answers for the rest.
    for (const QString& line : chain.problems) {
        // A chain line that names a missing archive is dropped, because the server may have it:
        // with Backup_2.zip missing here but whole there, keeping the line would fail a sound
        // point.
        const bool aboutMissing =
            std::any_of(missing.cbegin(), missing.cend(),
                        [&](const QString& name) { return line.contains(name); });
        if (!aboutMissing) problems << line;
    }
    if (!missing.isEmpty())
        problems << verifyOnServer(catalogue, missing, settings, password, cancel);
    return problems;
}
