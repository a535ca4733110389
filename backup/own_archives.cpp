/*
 * Gives the exclusion names that keep the program's own archives out of a backup, and deletes
 * temporary archives left in a folder. Both functions use the same temporary patterns, so what one
 * leaves out the other can remove.
 */
#include "backup/own_archives.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString kArchivePattern = QStringLiteral("Backup_*.zip");
// A waiting archive or copy, and the archive writer's file beside a waiting archive.
const QStringList kTemporaryPatterns{QStringLiteral(".Backup_*.zip.*.tmp"),
                                     QStringLiteral("..Backup_*.zip.*.tmp")};

}  // namespace

QStringList ownArchiveExclusions(const QStringList& folders) {
    QStringList exclusions;
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        const QString base = QDir::cleanPath(QDir(folder).absolutePath()) + QLatin1Char('/');
        exclusions << QStringLiteral("-x ") + base + kArchivePattern;
        for (const QString& pattern : kTemporaryPatterns)
            exclusions << QStringLiteral("-x ") + base + pattern;
    }
    return exclusions;
}

QStringList sweepStaleTemporaryArchives(const QString& folder) {
    QStringList lines;
    // QDir::Hidden is needed because the temporary names begin with a dot and would otherwise not
    // be listed.
    const QFileInfoList stale =
        QDir(folder).entryInfoList(kTemporaryPatterns, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : stale) {
        // QDir::Files also lists links to files, and ownerId() would tell the owner of the target,
        // so links are ruled out first.
        if (file.isSymLink() || file.ownerId() != geteuid()) continue;
        // Taken while the file still exists, for the line that reports the bytes freed.
        const qint64 bytes = file.size();
        QFile temporary(file.absoluteFilePath());
        if (temporary.remove())
            lines << QStringLiteral("removed the stale temporary archive %1 (%2 bytes freed)")
                         .arg(file.absoluteFilePath())
                         .arg(bytes);
        else
            lines << QStringLiteral("could not remove the stale temporary archive %1: %2")
                         .arg(file.absoluteFilePath(), temporary.errorString());
    }
    return lines;
}
