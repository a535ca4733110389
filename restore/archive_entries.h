// The entries of a ZIP archive as its central directory lists them, read by
// libzip without touching their data: what `quorvel-cli files` prints, the
// restore dialog's tree and the search by name across archives. Opening an
// archive reads its central directory once; nothing else is read.
//
// Any thread. Failures raise Error naming the archive and libzip's text.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

enum class EntryKind { File, Folder, Link };

struct ArchiveEntry {
    quint64 index = 0;   // libzip's index in the archive
    QString name;        // as stored, e.g. "home/ana/doc.txt"; a folder's ends with '/'
    qint64 bytes = 0;    // uncompressed size (a link's: its target's length)
    QDateTime modified;  // the extended timestamp when present, else the DOS time (local)
    qint64 mtimeNs = 0;  // the same in nanoseconds since the epoch; a catalogue's exact time
    EntryKind kind = EntryKind::File;
    quint32 permissions = 0;  // the rwx bits of the Unix attributes; 0 when none
    bool encrypted = false;
    std::optional<quint32> uid;  // the Unix extra field's (0x7875), or a catalogue's
    std::optional<quint32> gid;
    QString user;  // a catalogue's owner and group names; empty otherwise
    QString group;
};

QList<ArchiveEntry> readArchiveEntries(const QString& archivePath);
// The same from an archive libzip has open (its handle, on its thread).
QList<ArchiveEntry> readArchiveEntries(struct zip* archive);

// "arquivo", "pasta", "link": the JSON names of the kinds.
QString entryKindName(EntryKind kind);
