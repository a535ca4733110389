// The entries of a ZIP archive as its central directory lists them, read by
// libzip without touching their data: what `quorvel-cli files` prints, the
// restore dialog's tree, the search by name across archives and what a
// restore takes. Names are the stored bytes (entryName()). Each entry carries
// the archive's verdict on it (entry_checks.h: two entries for one place,
// shared bytes), the one the read-back gives; the central directory is read
// by libzip and walked once more for the entries' offsets, and no entry's
// data or local header is read.
//
// Any thread. Failures raise Error naming the archive and the reason.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include "backup/entry_checks.h"

struct ArchiveEntry {
    quint64 index = 0;   // libzip's index in the archive
    QString name;        // as stored, e.g. "home/ana/doc.txt"; a folder's ends with '/'
    qint64 bytes = 0;    // uncompressed size (a link's: its target's length)
    QDateTime modified;  // the extended timestamp when present, else the DOS time (local)
    qint64 mtimeNs = 0;  // the same in nanoseconds since the epoch; a catalogue's exact time
    EntryKind kind = EntryKind::File;
    quint32 permissions = 0;  // the rwx bits of the Unix attributes; 0 when none
    bool encrypted = false;
    std::optional<quint32> uid{};  // the Unix extra field's (0x7875), or a catalogue's
    std::optional<quint32> gid{};
    QString user{};  // a catalogue's owner and group names; empty otherwise
    QString group{};
    QString fault{};  // why it must not be restored (entry_checks.h); empty when sound
};

QList<ArchiveEntry> readArchiveEntries(const QString& archivePath);
// The same from the archive at `archivePath` that libzip has open (its
// handle, on its thread); the reason raised does not name the archive.
QList<ArchiveEntry> readArchiveEntries(struct zip* archive, const QString& archivePath);

// Sets each entry's fault by its name and kind alone (a catalogue's items,
// whose bytes lie in other archives); `fault`s already set stay.
void markPlaceFaults(QList<ArchiveEntry>& entries);

// "arquivo", "pasta", "link": the JSON names of the kinds.
QString entryKindName(EntryKind kind);
