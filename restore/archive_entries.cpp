#include "restore/archive_entries.h"

#include <QFile>

#include "backup/libzip_handles.h"
#include "platform/error.h"

#include <zip.h>

#include <algorithm>
#include <optional>

namespace {

constexpr zip_uint16_t kTimestampField = 0x5455;  // extended timestamp
constexpr zip_uint8_t kHasModificationTime = 0x01;
constexpr zip_uint16_t kOwnerField = 0x7875;  // Info-ZIP Unix owner

// The modification time of the extended timestamp field in the central
// directory, which writers put there with that time alone. The local
// header's copy is never read: that would cost a seek and a read for every
// entry, and restoring one file must read only that file's data.
std::optional<qint64> extendedModificationTime(zip_t* archive, zip_uint64_t index) {
    zip_uint16_t length = 0;
    const zip_uint8_t* data =
        zip_file_extra_field_get_by_id(archive, index, kTimestampField, 0, &length, ZIP_FL_CENTRAL);
    if (!data || length < 5 || !(data[0] & kHasModificationTime)) return std::nullopt;
    const quint32 bits =
        quint32(data[1]) | quint32(data[2]) << 8 | quint32(data[3]) << 16 | quint32(data[4]) << 24;
    return qint64(qint32(bits));
}

quint32 littleAt(const zip_uint8_t* data, zip_uint8_t bytes) {
    quint32 value = 0;
    for (int at = bytes - 1; at >= 0; --at) value = value << 8 | data[at];
    return value;
}

// The owner of the Info-ZIP Unix field (0x7875: version 1, then the uid's
// size and bytes, the gid's size and bytes), from the central directory as
// the time; ids wider than 32 bits are left unknown.
void readOwner(zip_t* archive, zip_uint64_t index, ArchiveEntry& entry) {
    zip_uint16_t length = 0;
    const zip_uint8_t* data =
        zip_file_extra_field_get_by_id(archive, index, kOwnerField, 0, &length, ZIP_FL_CENTRAL);
    if (!data || length < 3 || data[0] != 1) return;
    const zip_uint8_t uidBytes = data[1];
    if (uidBytes > 4 || 3 + uidBytes > length) return;
    const zip_uint8_t gidBytes = data[2 + uidBytes];
    if (gidBytes > 4 || 3 + uidBytes + gidBytes > length) return;
    entry.uid = littleAt(data + 2, uidBytes);
    entry.gid = littleAt(data + 3 + uidBytes, gidBytes);
}

ArchiveEntry entryAt(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    const std::optional<QString> name = entryName(archive, index);
    if (!name || zip_stat_index(archive, index, 0, &stat) != 0)
        throw Error(QString::fromUtf8(zip_strerror(archive)));
    ArchiveEntry entry;
    entry.index = index;
    entry.name = *name;
    entry.bytes = (stat.valid & ZIP_STAT_SIZE) ? qint64(stat.size) : 0;
    const std::optional<qint64> extended = extendedModificationTime(archive, index);
    const qint64 seconds = extended ? *extended : qint64(stat.mtime);
    entry.modified = QDateTime::fromSecsSinceEpoch(seconds);
    entry.mtimeNs = seconds * 1000000000;
    const quint32 mode = entryUnixMode(archive, index);
    entry.kind = entryKindOf(entry.name, mode);
    entry.permissions = mode & 0777;
    entry.encrypted =
        (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
    readOwner(archive, index, entry);
    return entry;
}

// The verdict's view of the entries, with their spans when `layout` has them.
std::vector<EntrySpan> placesOf(const QList<ArchiveEntry>& entries, const ArchiveLayout* layout) {
    std::vector<EntrySpan> places;
    places.reserve(size_t(entries.size()));
    for (qsizetype at = 0; at < entries.size(); ++at) {
        places.push_back({entries[at].name, entries[at].kind});
        if (layout) {
            places.back().start = layout->spans[size_t(at)].start;
            places.back().end = layout->spans[size_t(at)].end;
        }
    }
    return places;
}

void markFaults(QList<ArchiveEntry>& entries, const ArchiveLayout* layout) {
    const quint64 directoryStart = layout ? layout->directoryStart : 0;
    for (const EntryFault& fault : entryFaults(placesOf(entries, layout), directoryStart)) {
        QString& reason = entries[fault.entry].fault;
        if (reason.isEmpty()) reason = fault.reason;
    }
}

}  // namespace

QList<ArchiveEntry> readArchiveEntries(zip_t* archive, const QString& archivePath) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    QList<ArchiveEntry> entries;
    entries.reserve(qsizetype(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t index = 0; index < count; ++index)
        entries.append(entryAt(archive, zip_uint64_t(index)));
    const ArchiveLayout layout = readArchiveLayout(archivePath, quint64(entries.size()));
    markFaults(entries, &layout);
    return entries;
}

QList<ArchiveEntry> readArchiveEntries(const QString& archivePath) {
    QString reason;
    const ArchiveHandle archive =
        openLibzipArchive(QFile::encodeName(archivePath), ZIP_RDONLY, {}, reason);
    if (!archive) throw Error(QStringLiteral("%1: %2").arg(archivePath, reason));
    try {
        return readArchiveEntries(archive.get(), archivePath);
    } catch (const Error& error) {
        throw Error(QStringLiteral("%1: %2").arg(archivePath, error.message()));
    }
}

void markPlaceFaults(QList<ArchiveEntry>& entries) {
    markFaults(entries, nullptr);
}

QString entryKindName(EntryKind kind) {
    switch (kind) {
        case EntryKind::File:
            break;
        case EntryKind::Folder:
            return QStringLiteral("pasta");
        case EntryKind::Link:
            return QStringLiteral("link");
    }
    return QStringLiteral("arquivo");
}
