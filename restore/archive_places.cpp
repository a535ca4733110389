#include "restore/archive_places.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "backup/catalogue.h"
#include "platform/error.h"
#include "restore/remote_archives.h"

namespace {

const QString kArchivePattern = QStringLiteral("Backup_*.zip");

bool newerFirst(const ArchiveCopy& a, const ArchiveCopy& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.name > b.name;
}

// The kind its name tells: what a run adds before ".zip".
QString kindByName(const QString& name) {
    if (name.endsWith(QStringLiteral("_dif.zip"))) return runKindName(RunKind::Differential);
    if (name.endsWith(QStringLiteral("_inc.zip"))) return runKindName(RunKind::Incremental);
    return runKindName(RunKind::Full);
}

// Kind and base from the archive's catalogue: none is a full run's archive;
// one that cannot be read leaves the name to tell the kind.
void describe(ArchiveCopy& copy, const QByteArray& password) {
    try {
        const std::optional<Catalogue> catalogue = readCatalogue(copy.path, password);
        copy.kind = runKindName(catalogue ? catalogue->kind : RunKind::Full);
        if (catalogue && catalogue->base) copy.base = catalogue->base->archive;
    } catch (const Error&) {
        copy.kind = kindByName(copy.name);
    }
}

// The program's archives in a local folder: regular files only, never
// through a link (a link named like an archive is not one of ours).
QList<ArchiveCopy> localArchives(const QString& folder, ArchivePlace place,
                                 const QByteArray& password) {
    QList<ArchiveCopy> copies;
    if (folder.isEmpty()) return copies;
    const QFileInfoList files =
        QDir(folder).entryInfoList({kArchivePattern}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files) {
        if (file.isSymLink()) continue;
        ArchiveCopy copy;
        copy.name = file.fileName();
        copy.place = place;
        copy.path = file.absoluteFilePath();
        copy.bytes = file.size();
        copy.modified = file.lastModified();
        describe(copy, password);
        copies << copy;
    }
    std::sort(copies.begin(), copies.end(), newerFirst);
    return copies;
}

// A remote copy is described by the local copy of its name; without one,
// by its name.
void describeRemote(ArchiveCopy& copy, const QList<ArchiveCopy>& local) {
    const auto same = std::find_if(local.cbegin(), local.cend(), [&](const ArchiveCopy& other) {
        return other.name == copy.name;
    });
    copy.kind = same != local.cend() ? same->kind : kindByName(copy.name);
    copy.base = same != local.cend() ? same->base : QString();
}

void addRemote(ArchiveListing& listing, const SettingsSnapshot& settings) {
    if (!settings.sendsToServer || settings.host.trimmed().isEmpty()) return;
    try {
        QList<ArchiveCopy> remote = remoteArchives(settings, kArchivePattern);
        for (ArchiveCopy& copy : remote) describeRemote(copy, listing.copies);
        std::sort(remote.begin(), remote.end(), newerFirst);
        listing.copies << remote;
    } catch (const Error& failure) {
        listing.problems << placeName(ArchivePlace::Remote) + QStringLiteral(": ") +
                                failure.message();
    }
}

}  // namespace

ArchiveListing listArchives(const SettingsSnapshot& settings, bool remote) {
    ArchiveListing listing;
    listing.copies << localArchives(settings.primary, ArchivePlace::Primary,
                                    settings.archivePassword);
    if (QFileInfo(settings.secondary) != QFileInfo(settings.primary))
        listing.copies << localArchives(settings.secondary, ArchivePlace::Secondary,
                                        settings.archivePassword);
    if (remote) addRemote(listing, settings);
    return listing;
}

std::optional<ArchiveCopy> findArchive(const QString& nameOrPath, const SettingsSnapshot& settings,
                                       QStringList& problems) {
    const QFileInfo file(nameOrPath);
    if (nameOrPath.contains(QLatin1Char('/')) || (file.isFile() && !file.isSymLink())) {
        if (!file.isFile()) return std::nullopt;
        ArchiveCopy copy;
        copy.name = file.fileName();
        copy.path = file.absoluteFilePath();
        copy.bytes = file.size();
        copy.modified = file.lastModified();
        return copy;
    }
    // The local places first: the server is asked only for a name they lack.
    for (const bool remote : {false, true}) {
        const ArchiveListing listing = listArchives(settings, remote);
        for (const ArchiveCopy& copy : listing.copies)
            if (copy.name == nameOrPath) return copy;
        if (remote) problems << listing.problems;
    }
    return std::nullopt;
}
