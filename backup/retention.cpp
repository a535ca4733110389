#include "backup/retention.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include "backup/archive_name.h"
#include "backup/catalogue.h"
#include "platform/error.h"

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

// A full run's names, and a differential's and an incremental's.
bool isProgramArchive(const QString& name) {
    static const QRegularExpression full(
        QStringLiteral("^(Backup_(\\d{7,8}|\\d{14})\\.zip|%1)$").arg(weekdayNames()));
    static const QRegularExpression partial(QStringLiteral("^Backup_\\d{14}_(dif|inc)\\.zip$"));
    return full.match(name).hasMatch() || partial.match(name).hasMatch();
}

bool isFullRunName(const QString& name) {
    return !name.endsWith(QStringLiteral("_dif.zip")) && !name.endsWith(QStringLiteral("_inc.zip"));
}

// The program's archives in `folder`, newest first.
QFileInfoList newestFirst(const QString& folder) {
    QFileInfoList archives;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks))
        if (isProgramArchive(entry.fileName())) archives << entry;
    std::sort(archives.begin(), archives.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified() ||
               (a.lastModified() == b.lastModified() && a.fileName() > b.fileName());
    });
    return archives;
}

// The newest `keep` of `archives`, `written` first when it is one of them.
QFileInfoList keptOf(const QFileInfoList& archives, int keep, const QFileInfo& written) {
    QFileInfoList kept;
    if (archives.contains(written)) kept << written;
    for (const QFileInfo& archive : archives) {
        if (kept.size() >= keep) break;
        if (archive != written) kept << archive;
    }
    return kept;
}

void remove(const QFileInfo& archive, RetentionResult& result) {
    QFile file(archive.filePath());
    if (file.remove())
        result.removed << archive.filePath();
    else
        result.failures << QStringLiteral("Não foi possível remover %1: %2")
                               .arg(archive.filePath(), file.errorString());
}

// The archives the restore point `name` of `folder` needs, itself included:
// what its catalogue's header names and its base chain, as far as the folder
// has it (a missing link has broken the chain already). Raises Error when it
// cannot be told: a catalogue on the way that cannot be read, unless its
// name is a full run's, which needs nothing older.
QSet<QString> needsOf(const QString& folder, const QString& name, const QByteArray& password) {
    QSet<QString> needed{name};
    QSet<QString> walked;
    for (QString link = name; !link.isEmpty() && !walked.contains(link);) {
        walked.insert(link);
        const QFileInfo file(QDir(folder).filePath(link));
        // A full run's archive needs nothing older: its catalogue is not read.
        if (link.contains(QLatin1Char('/')) || !file.isFile() || isFullRunName(link)) break;
        const std::optional<Catalogue> catalogue = readCatalogue(file.filePath(), password);
        if (!catalogue) break;
        if (link == name)
            needed.unite(QSet<QString>(catalogue->needs.cbegin(), catalogue->needs.cend()));
        link = catalogue->base ? catalogue->base->archive : QString();
        needed.insert(link);
    }
    needed.remove(QString());
    return needed;
}

QSet<QString> neededBy(const QString& folder, const QFileInfoList& kept,
                       const QByteArray& password) {
    QSet<QString> needed;
    for (const QFileInfo& point : kept) needed.unite(needsOf(folder, point.fileName(), password));
    return needed;
}

}  // namespace

RetentionResult removeOldRestorePoints(const QString& folder, int keep, const QString& justWritten,
                                       const QByteArray& password) {
    RetentionResult result;
    if (keep <= 0) return result;
    const QFileInfoList archives = newestFirst(folder);
    QSet<QString> needed;
    try {
        needed = neededBy(folder, keptOf(archives, keep, QFileInfo(justWritten)), password);
    } catch (const Error& error) {
        result.failures
            << QStringLiteral("Nenhum arquivo antigo foi removido: %1").arg(error.message());
        return result;
    }
    for (const QFileInfo& archive : archives)
        if (!needed.contains(archive.fileName())) remove(archive, result);
    return result;
}

std::optional<QStringList> neededByNewest(const QString& folder, int keep,
                                          const QString& justWritten, const QByteArray& password) {
    if (keep <= 0) return QStringList();
    try {
        const QSet<QString> needed =
            neededBy(folder, keptOf(newestFirst(folder), keep, QFileInfo(justWritten)), password);
        QStringList names(needed.cbegin(), needed.cend());
        names.sort();
        return names;
    } catch (const Error&) {
        return std::nullopt;
    }
}
