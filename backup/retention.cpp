#include "backup/retention.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "backup/archive_name.h"

namespace {

// The weekday scheme's names, as the archive's naming gives them.
QString weekdayNames() {
    QStringList names;
    const QDate sunday(2024, 3, 3);
    constexpr int kWeekdayScheme = 2;
    for (int day = 0; day < 7; ++day)
        names << QRegularExpression::escape(
            backupFileName(kWeekdayScheme, QDateTime(sunday.addDays(day), QTime(12, 0))));
    return names.join('|');
}

bool isProgramArchive(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^(Backup_(\\d{7,8}|\\d{14})\\.zip|%1)$").arg(weekdayNames()));
    return pattern.match(name).hasMatch();
}

}  // namespace

RetentionResult removeOldArchives(const QString& folder, int keep, const QString& justWritten) {
    RetentionResult result;
    if (keep <= 0) return result;
    QFileInfoList archives;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks))
        if (isProgramArchive(entry.fileName())) archives << entry;
    std::sort(archives.begin(), archives.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified() ||
               (a.lastModified() == b.lastModified() && a.fileName() > b.fileName());
    });
    const QFileInfo written(justWritten);
    int kept = archives.contains(written) ? 1 : 0;
    for (const QFileInfo& archive : archives) {
        if (archive == written) continue;
        if (kept < keep) {
            ++kept;
            continue;
        }
        QFile file(archive.filePath());
        if (file.remove())
            result.removed << archive.filePath();
        else
            result.failures << QStringLiteral("Não foi possível remover %1: %2")
                                   .arg(archive.filePath(), file.errorString());
    }
    return result;
}
