// Where the archives are: the program's archives (Backup_*.zip) in the
// primary folder, the secondary folder and the remote destination's folder
// (FTP, FTPS, SFTP, WebDAV, S3 or SMB), as the settings snapshot names them. What `quorvel-cli
// list` prints, what an ARCHIVE argument is looked up in, and where the
// window's history finds a run's archive.
//
// Any thread; the remote listing connects to the server (with the upload's
// time limits and the stored key pin) and blocks until it answers or fails.
// A place that cannot be read is a problem of the listing, never an error of
// the others. A local archive's kind and base come from its catalogue (only
// that entry is read, opened with the settings' archive password); a remote
// one's from the local copy of its name, else from its name.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "history/restore_kinds.h"
#include "settings/settings_snapshot.h"

struct ArchiveCopy {
    QString name;  // "Backup_2026-12-14_103000.zip"
    ArchivePlace place = ArchivePlace::Primary;
    QString path;  // local: its path; remote: its name in the destination's folder
    qint64 bytes = 0;
    QDateTime modified;
    // completo, diferencial, incremental: by the catalogue, or by the name's
    // "_dif"/"_inc" when the catalogue cannot be read; no catalogue: completo.
    QString kind = QStringLiteral("completo");
    QString base;    // the archive it builds on; empty: none, or not known
    QString sha256;  // a remote copy's sum as recorded when it was made; empty: unknown
};

struct ArchiveListing {
    QList<ArchiveCopy> copies;  // primary first, then secondary, then remote; newest first in each
    QStringList problems;       // "remoto: ..." for a place that could not be read
};

// `remote` false leaves the server out (no connection).
ArchiveListing listArchives(const SettingsSnapshot& settings, bool remote = true);

// An ARCHIVE argument: a path to an existing file, or a name the listing
// shows (primary first, then secondary, then remote). Nothing when neither;
// `problems` gets the listing's problems.
std::optional<ArchiveCopy> findArchive(const QString& nameOrPath, const SettingsSnapshot& settings,
                                       QStringList& problems);
