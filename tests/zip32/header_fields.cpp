/*
 * Finds the central directory from the end of the file, walks its headers one after another and
 * jumps from each to its local header. Numbers are decoded by one helper that takes bytes past the
 * end as zero, so a short or failed read shows up as a wrong signature. Each read seeks first, so
 * the walk does not depend on where the previous read left the file. The two builders at the end
 * make the expected bytes that tests compare with the extra fields found.
 */
#include "header_fields.h"

#include <QFile>

namespace {

// Signatures are written as the numbers little() returns: 0x06054b50 lies in the file as 50 4b 05
// 06, which starts with the letters PK.
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kEnd64LocatorSignature = 0x07064b50;
constexpr quint32 kEnd64Signature = 0x06064b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
constexpr quint64 kMax32 = 0xFFFFFFFF;
constexpr qint64 kEndSize = 22;  // the end record, without a comment
constexpr qint64 kLocatorSize = 20;

// Goes from the highest byte down: 34 12 with width 2 gives 0x12, then 0x1234. The cast to uchar
// keeps bytes from 0x80 up from being sign-extended.
quint64 little(const QByteArray& bytes, qsizetype at, int width) {
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<uchar>(at + i < bytes.size() ? bytes[at + i] : 0);
    }
    return value;
}

void appendLittle(QByteArray& bytes, quint64 value, int width) {
    for (int i = 0; i < width; ++i) bytes.append(static_cast<char>(value >> (8 * i)));
}

// May return fewer bytes than asked for, or none, so callers check a signature before they use the
// rest.
QByteArray readAt(QFile& file, qint64 at, qint64 size) {
    return file.seek(at) ? file.read(size) : QByteArray();
}

QList<ExtraField> extraFields(const QByteArray& bytes) {
    QList<ExtraField> fields;
    // Each field is a 2-byte tag, a 2-byte size and the data: 01 00 02 00 AA BB gives tag 1 with
    // two bytes. A tail under 4 bytes is ignored, and mid() cuts data that would run past the end.
    for (qsizetype at = 0; at + 4 <= bytes.size();) {
        const auto size = static_cast<qsizetype>(little(bytes, at + 2, 2));
        fields.append({static_cast<quint16>(little(bytes, at, 2)), bytes.mid(at + 4, size)});
        at += 4 + size;
    }
    return fields;
}

struct Directory {
    quint64 count = 0;
    quint64 offset = 0;
};

// Where the central directory is, from the end record or its ZIP64 form.
bool findDirectory(QFile& file, Directory& directory) {
    // Expects the end record in the last 22 bytes, so an archive with a comment is reported as not
    // found.
    const qint64 end = file.size() - kEndSize;
    const QByteArray record = readAt(file, end, kEndSize);
    if (little(record, 0, 4) != kEndSignature) return false;
    directory = {little(record, 10, 2), little(record, 16, 4)};
    // One full field is enough to need the ZIP64 record: 66067 entries overflow the count even
    // when the offset still fits.
    if (directory.count != 0xFFFF && directory.offset != kMax32) return true;
    const QByteArray locator = readAt(file, end - kLocatorSize, kLocatorSize);
    if (little(locator, 0, 4) != kEnd64LocatorSignature) return false;
    const QByteArray record64 = readAt(file, static_cast<qint64>(little(locator, 8, 8)), 56);
    if (little(record64, 0, 4) != kEnd64Signature) return false;
    directory = {little(record64, 32, 8), little(record64, 48, 8)};
    return true;
}

// The local header's offset: from the ZIP64 field when the 32-bit one is full.
// The field holds only the values that overflowed, in the format's order.
quint64 localOffset(const QByteArray& central, const QList<ExtraField>& extra) {
    const quint64 offset = little(central, 42, 4);
    if (offset != kMax32) return offset;
    const QByteArray zip64 = dataOf(extra, 0x0001);
    // With both sizes full the offset is the third value, at byte 16; with neither full it is the
    // first, at byte 0.
    qsizetype at = 0;
    if (little(central, 24, 4) == kMax32) at += 8;  // size
    if (little(central, 20, 4) == kMax32) at += 8;  // compressed size
    return little(zip64, at, 8);
}

}  // namespace

QList<StoredHeaders> storedHeaders(const QString& archive) {
    QList<StoredHeaders> entries;
    QFile file(archive);
    Directory directory;
    if (!file.open(QIODevice::ReadOnly) || !findDirectory(file, directory)) return entries;
    auto at = static_cast<qint64>(directory.offset);
    for (quint64 i = 0; i < directory.count; ++i) {
        const QByteArray fixed = readAt(file, at, 46);
        // A bad header drops the entries already read, so callers never get a partial list.
        if (little(fixed, 0, 4) != kCentralSignature) return {};
        const auto nameSize = static_cast<qint64>(little(fixed, 28, 2));
        const auto extraSize = static_cast<qint64>(little(fixed, 30, 2));
        StoredHeaders entry;
        entry.centralFlags = static_cast<quint16>(little(fixed, 8, 2));
        entry.name = readAt(file, at + 46, nameSize);
        entry.centralExtra = extraFields(readAt(file, at + 46 + nameSize, extraSize));

        const auto local = static_cast<qint64>(localOffset(fixed, entry.centralExtra));
        const QByteArray localFixed = readAt(file, local, 30);
        if (little(localFixed, 0, 4) != kLocalSignature) return {};
        // Lengths are taken again from the local header because its extra fields can differ: a
        // ZIP64 field that holds only the offset is in the central header alone.
        const auto localNameSize = static_cast<qint64>(little(localFixed, 26, 2));
        entry.localFlags = static_cast<quint16>(little(localFixed, 6, 2));
        entry.localName = readAt(file, local + 30, localNameSize);
        entry.localExtra = extraFields(readAt(file, local + 30 + localNameSize,
                                              static_cast<qint64>(little(localFixed, 28, 2))));
        entries.append(entry);
        // The last term is the entry's comment. A 9-byte name, 24 bytes of extra fields and no
        // comment move on by 79.
        at += 46 + nameSize + extraSize + static_cast<qint64>(little(fixed, 32, 2));
    }
    return entries;
}

int countOf(const QList<ExtraField>& fields, quint16 tag) {
    int count = 0;
    for (const ExtraField& field : fields) count += field.tag == tag ? 1 : 0;
    return count;
}

// Gives empty data both for an absent field and for one without data; countOf tells them apart,
// and also shows duplicates.
QByteArray dataOf(const QList<ExtraField>& fields, quint16 tag) {
    for (const ExtraField& field : fields) {
        if (field.tag == tag) return field.data;
    }
    return {};
}

QByteArray timestampData(int64_t mtime) {
    QByteArray data(1, '\x01');
    // Keeps the low 32 bits, so a time of -1 becomes FF FF FF FF.
    appendLittle(data, static_cast<quint32>(mtime), 4);
    return data;
}

// Eleven bytes: the version, then each id after its own size byte. An id of 1000 is stored as E8
// 03 00 00.
QByteArray ownerData(quint32 uid, quint32 gid) {
    QByteArray data("\x01\x04", 2);
    appendLittle(data, uid, 4);
    data.append('\x04');
    appendLittle(data, gid, 4);
    return data;
}
