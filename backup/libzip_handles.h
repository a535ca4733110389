// What the readers built on libzip share: handles closed on every path,
// libzip's texts for its errors, and the older AES form of our writer's
// entries. Header-only, since the archive reader (quorvel-verify) and the
// restore library link libzip each on their own and nothing else here does.
//
// Older AES entries. Our writer once made every AES entry AE-2 with CRC 0,
// which libzip fails for 20 bytes or more: it compares the CRC of the data
// with 0 at the entry's end. A deflated one is read with ZIP_FL_COMPRESSED
// (libzip still decrypts it and checks its authentication code) and inflated
// by the reader (libzip_inflater.h).
//
// Any thread; a libzip handle is used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QString>

#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/cpu_count.h"
#include "platform/file_name.h"

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using EntryHandle = std::unique_ptr<zip_file_t, EntryCloser>;

// libzip's own text for the error `code`.
inline QString libzipText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

inline QString libzipFileText(zip_file_t* entry) {
    return QString::fromUtf8(zip_error_strerror(zip_file_get_error(entry)));
}

// Opens the archive at `path` with `flags` and `password` as the default
// one (when not empty); null with libzip's text in `reason` when it cannot.
inline ArchiveHandle openLibzipArchive(const QByteArray& path, int flags,
                                       const QByteArray& password, QString& reason) {
    int error = 0;
    ArchiveHandle archive(zip_open(path.constData(), flags, &error));
    if (!archive) {
        reason = libzipText(error);
        return nullptr;
    }
    if (!password.isEmpty()) zip_set_default_password(archive.get(), password.constData());
    return archive;
}

inline bool isAesEntry(const zip_stat_t& stat) {
    return stat.encryption_method == ZIP_EM_AES_128 || stat.encryption_method == ZIP_EM_AES_192 ||
           stat.encryption_method == ZIP_EM_AES_256;
}

// libzip hides the AES field, so an entry of the older form shows as an AES
// entry of 20 bytes or more whose CRC is 0 (so may, once in 2^32, an AE-1
// one: it loses only the CRC check, not the code's).
inline bool isOlderAesForm(const zip_stat_t& stat) {
    constexpr zip_uint64_t kAesCrcFrom = 20;  // the size from which our writer kept the CRC
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    return (stat.valid & needed) == needed && isAesEntry(stat) && stat.crc == 0 &&
           stat.size >= kAesCrcFrom;
}

// Whether an entry of the older form is deflated: read with ZIP_FL_COMPRESSED
// and inflated by the reader. A stored one libzip cannot read to its end.
inline bool isDeflatedOlderAes(const zip_stat_t& stat) {
    return isOlderAesForm(stat) && (stat.valid & ZIP_STAT_COMP_METHOD) &&
           stat.comp_method == ZIP_CM_DEFLATE;
}

// The Unix mode of the entry's external attributes; 0 when it has none.
inline quint32 entryUnixMode(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
        system != ZIP_OPSYS_UNIX)
        return 0;
    return attributes >> 16;
}

// The entry's name as a file name. An entry from a Unix host keeps its
// stored bytes, whatever they are (nameFromBytes), as unzip does on Linux:
// that is what our writer and Info-ZIP store. One from another host is
// libzip's reading: UTF-8 when flagged or valid, else CP437, as Windows
// tools wrote them. Null when the entry cannot be read.
inline std::optional<QString> entryName(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    const bool fromUnix =
        zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX;
    const char* name = zip_get_name(archive, index, fromUnix ? ZIP_FL_ENC_RAW : ZIP_FL_ENC_GUESS);
    if (!name) return std::nullopt;
    return fromUnix ? nameFromBytes(name) : QString::fromUtf8(name);
}

// Threads that each open an archive of `entries` entries with a libzip
// handle of their own, for `work` items to share: one per CPU the process may
// use (`cpus`), but no more than the handles fit in kHandlesBudget. libzip
// keeps about kHandleBytesPerEntry per entry in each handle, so a large
// archive read on many CPUs would take gigabytes in directories alone.
inline constexpr qint64 kHandleBytesPerEntry = 400;
inline constexpr qint64 kHandlesBudget = qint64(256) << 20;

inline qint64 handleThreads(qint64 work, qint64 entries, qint64 cpus = usableCpuCount()) {
    const qint64 fit = kHandlesBudget / (std::max<qint64>(entries, 1) * kHandleBytesPerEntry);
    return std::max<qint64>(std::min({work, cpus, fit}), 1);
}
