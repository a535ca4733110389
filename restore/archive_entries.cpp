#include "restore/archive_entries.h"

#include <QFile>

#include "backup/libzip_handles.h"
#include "platform/error.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <optional>

namespace {

constexpr zip_uint16_t kTimestampField = 0x5455;  // extended timestamp
constexpr zip_uint8_t kHasModificationTime = 0x01;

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

// The Unix mode of the external attributes; 0 when the entry has none.
quint32 unixMode(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
        system != ZIP_OPSYS_UNIX)
        return 0;
    return attributes >> 16;
}

EntryKind kindOf(const QString& name, quint32 mode) {
    if (name.endsWith(QLatin1Char('/')) || S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::File;
}

ArchiveEntry entryAt(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_GUESS, &stat) != 0)
        throw Error(QString::fromUtf8(zip_strerror(archive)));
    ArchiveEntry entry;
    entry.index = index;
    entry.name = QString::fromUtf8(stat.name);
    entry.bytes = (stat.valid & ZIP_STAT_SIZE) ? qint64(stat.size) : 0;
    const std::optional<qint64> extended = extendedModificationTime(archive, index);
    const qint64 seconds = extended ? *extended : qint64(stat.mtime);
    entry.modified = QDateTime::fromSecsSinceEpoch(seconds);
    entry.mtimeNs = seconds * 1000000000;
    const quint32 mode = unixMode(archive, index);
    entry.kind = kindOf(entry.name, mode);
    entry.permissions = mode & 0777;
    entry.encrypted =
        (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
    return entry;
}

}  // namespace

QList<ArchiveEntry> readArchiveEntries(zip_t* archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    QList<ArchiveEntry> entries;
    entries.reserve(qsizetype(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t index = 0; index < count; ++index)
        entries.append(entryAt(archive, zip_uint64_t(index)));
    return entries;
}

QList<ArchiveEntry> readArchiveEntries(const QString& archivePath) {
    QString reason;
    const ArchiveHandle archive =
        openLibzipArchive(QFile::encodeName(archivePath), ZIP_RDONLY, {}, reason);
    if (!archive) throw Error(QStringLiteral("%1: %2").arg(archivePath, reason));
    try {
        return readArchiveEntries(archive.get());
    } catch (const Error& error) {
        throw Error(QStringLiteral("%1: %2").arg(archivePath, error.message()));
    }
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
