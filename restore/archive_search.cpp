/*
 * Both searches rest on the listing of archive_places: one resolves a single archive and may load
 * its restore point, the other reads the entries of each local archive and filters them by file
 * name. Neither keeps state between calls, and what the listing could not read comes back beside
 * the results.
 */
#include "restore/archive_search.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "backup/catalogue.h"
#include "platform/error.h"
#include "restore/restore_point.h"

FoundArchive findRunArchive(const QString& archivePath, const SettingsSnapshot& settings,
                            bool readEntries) {
    FoundArchive found;
    // A path that is gone is cut to its file name, which findArchive can look up in the listing:
    // /old/Backup_1.zip is then sought as Backup_1.zip.
    const QString wanted =
        QFile::exists(archivePath) ? archivePath : QFileInfo(archivePath).fileName();
    found.copy = findArchive(wanted, settings, found.problems);
    if (readEntries && found.copy && found.copy->place != ArchivePlace::Remote)
        found.entries = restorePointEntries(found.copy->path, settings.archivePassword,
                                            {settings.primary, settings.secondary});
    return found;
}

namespace {

QString fileNameOf(const QString& entryName) {
    // Without a slash lastIndexOf gives -1, so the whole name is returned.
    return entryName.mid(entryName.lastIndexOf(u'/') + 1);
}

}  // namespace

VersionSearch findVersions(const QString& text, const SettingsSnapshot& settings) {
    VersionSearch search;
    const ArchiveListing listing = listArchives(settings, false);
    search.problems = listing.problems;
    QSet<QString> seen;  // the secondary copy of an archive is the same version
    for (const ArchiveCopy& copy : listing.copies) {
        if (seen.contains(copy.name)) continue;
        seen.insert(copy.name);
        QList<ArchiveEntry> entries;
        try {
            entries = readArchiveEntries(copy.path);
        } catch (const Error& error) {
            search.problems << copy.name + QStringLiteral(": ") + error.message();
            continue;
        }
        for (const ArchiveEntry& entry : entries) {
            if (entry.kind == EntryKind::Folder || entry.name.startsWith(kCatalogueFolder) ||
                !fileNameOf(entry.name).contains(text, Qt::CaseInsensitive))
                continue;
            // Tested before appending, so exactly 1000 matches leave cut false and only a further
            // one sets it.
            if (search.versions.size() == kMaxVersions) {
                search.cut = true;
                return search;
            }
            search.versions.append({copy, entry});
        }
    }
    return search;
}
