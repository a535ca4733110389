/*
 * Reads archives back by three routes: libzip inside the test, two child programs, and the raw
 * header bytes. With libzip, one password is set for the whole archive and entries are read in
 * turn until the first error, keeping what was gathered so far. The child programs count as
 * successful only if they start and exit with 0. The header route goes from the end record to the
 * central directory, and from each record there to its local header, so that both copies of a
 * field can be compared.
 */
#include "encrypted_readers.h"

#include <zip.h>

#include "support/child_process.h"

namespace {

constexpr int kToolWaitMs = 5 * 60 * 1000;

// Copies the text, which belongs to `archive`, so it outlives zip_discard().
QString libzipError(zip_t* archive) {
    return QString::fromUtf8(zip_strerror(archive));
}

// Reads one entry whole; an error text on failure.
QString readEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, QByteArray& bytes) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return libzipError(archive);
    bytes.resize(static_cast<qsizetype>(size));
    const zip_int64_t got = zip_fread(file, bytes.data(), size);
    QString error;
    // A short read and the -1 of a failed one both differ from `size`. The text must be taken
    // before zip_fclose() frees `file`.
    if (got != static_cast<zip_int64_t>(size)) error = QString::fromUtf8(zip_file_strerror(file));
    // The authentication code is checked when the entry has been read to its end.
    if (zip_fclose(file) != 0 && error.isEmpty()) error = "closing the entry failed";
    return error;
}

}  // namespace

DecryptedArchive readWithLibzip(const QString& archivePath, const QByteArray& password) {
    DecryptedArchive result;
    int code = 0;
    zip_t* archive = zip_open(archivePath.toUtf8().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        result.error = QStringLiteral("libzip cannot open the archive: %1").arg(code);
        return result;
    }
    zip_set_default_password(archive, password.constData());
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && result.error.isEmpty(); ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, i, 0, &st) != 0) {
            result.error = libzipError(archive);
            break;
        }
        const QString name = QString::fromUtf8(st.name);
        // Recorded before folders are skipped, so they appear in `encryption` though not in
        // `data`.
        result.encryption[name] = st.encryption_method;
        if (name.endsWith('/')) continue;
        QByteArray bytes;
        const QString error = readEntry(archive, i, st.size, bytes);
        if (!error.isEmpty()) result.error = name + ": " + error;
        result.data[name] = bytes;
    }
    // Reached after errors as well; it releases the archive without writing anything.
    zip_discard(archive);
    return result;
}

bool quorvelVerifies(const QString& archive, const QByteArray& password) {
    ChildProcess process;
    if (!process.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvel-verify"), {archive}, QString(),
                       password))
        return false;
    // The output is dropped, as only the exit code counts, but it is read before the wait because
    // a child stuck on a full pipe would not exit.
    process.readAll(kToolWaitMs);
    return process.waitForExit(kToolWaitMs) == 0;
}

std::optional<QByteArray> ziptoolCat(const QString& archive, const QByteArray& password,
                                     const QList<int>& indexes) {
    // ziptool runs its commands in order, so the password must precede each `cat`. Indexes 0 and 2
    // give: set_password, the password, cat 0, cat 2.
    QStringList arguments{archive, "set_password", QString::fromUtf8(password)};
    for (int index : indexes) arguments << "cat" << QString::number(index);
    ChildProcess process;  // its errors join the output, which then no longer matches
    if (!process.start("/usr/bin/ziptool", arguments, QString())) return std::nullopt;
    const QByteArray printed = process.readAll(kToolWaitMs);
    if (process.waitForExit(kToolWaitMs) != 0) return std::nullopt;
    return printed;
}

namespace {

// Little-endian reads that yield 0 outside the array, so a damaged offset ends in a signature
// mismatch. It keeps only a reference: the array must outlive it.
class Bytes {
public:
    explicit Bytes(const QByteArray& bytes) : bytes_(bytes) {}
    bool has(qsizetype at, qsizetype size) const { return at >= 0 && at + size <= bytes_.size(); }
    quint32 u16(qsizetype at) const {
        return has(at, 2) ? uchar(bytes_[at]) | uchar(bytes_[at + 1]) << 8 : 0;
    }
    quint32 u32(qsizetype at) const { return u16(at) | u16(at + 2) << 16; }
    QString text(qsizetype at, qsizetype size) const {
        return QString::fromUtf8(bytes_.mid(at, size));
    }

    // The vendor version of the AES field (0x9901) among the extra fields
    // at `at`, `size` bytes long; 0 when there is none.
    int aesVersion(qsizetype at, qsizetype size) const {
        // Each field is a 2-byte id, a 2-byte size and its data, so one with 7 data bytes moves
        // the walk on by 11.
        for (qsizetype field = at; field + 4 <= at + size; field += 4 + u16(field + 2)) {
            if (u16(field) == 0x9901) return int(u16(field + 4));
        }
        return 0;
    }

private:
    const QByteArray& bytes_;
};

}  // namespace

QList<EntryHeaders> entryHeaders(const QByteArray& archive) {
    const Bytes bytes(archive);
    const qsizetype end = archive.size() - 22;  // the end record, without a comment
    QList<EntryHeaders> entries;
    // Under 22 bytes `end` is negative, the low half of the signature reads as 0, and the list
    // stays empty.
    if (bytes.u32(end) != 0x06054b50) return entries;
    qsizetype central = bytes.u32(end + 16);
    // Stops at the stated count or the first wrong signature, so the result can be shorter than
    // the count.
    for (quint32 i = 0; i < bytes.u16(end + 10) && bytes.u32(central) == 0x02014b50; ++i) {
        const qsizetype nameSize = bytes.u16(central + 28);
        const qsizetype extraSize = bytes.u16(central + 30);
        const qsizetype local = bytes.u32(central + 42);
        EntryHeaders entry;
        entry.name = bytes.text(central + 46, nameSize);
        entry.centralCrc = bytes.u32(central + 16);
        entry.centralAesVersion = bytes.aesVersion(central + 46 + nameSize, extraSize);
        entry.localCrc = bytes.u32(local + 14);
        // Name and extra sizes come from the local header itself, as its extra fields may differ
        // in length from the central ones.
        entry.localAesVersion =
            bytes.aesVersion(local + 30 + bytes.u16(local + 26), bytes.u16(local + 28));
        entries.append(entry);
        // A record is 46 fixed bytes plus name, extra fields and comment: with 5, 11 and 0 the
        // next one starts 62 bytes on.
        central += 46 + nameSize + extraSize + bytes.u16(central + 32);
    }
    return entries;
}
