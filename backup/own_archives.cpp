#include "backup/own_archives.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kArchivePattern = QStringLiteral("Backup_*.zip");
const QString kTemporaryPattern = QStringLiteral(".Backup_*.zip.*.tmp");

}  // namespace

QStringList ownArchiveExclusions(const QStringList& folders) {
    QStringList exclusions;
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        const QString base = QDir::cleanPath(QDir(folder).absolutePath()) + QLatin1Char('/');
        exclusions << QStringLiteral("-x ") + base + kArchivePattern
                   << QStringLiteral("-x ") + base + kTemporaryPattern;
    }
    return exclusions;
}

QStringList sweepStaleTemporaryArchives(const QString& folder) {
    QStringList lines;
    const QFileInfoList stale =
        QDir(folder).entryInfoList({kTemporaryPattern}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : stale) {
        if (file.isSymLink()) continue;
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
