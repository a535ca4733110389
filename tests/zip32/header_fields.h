// The headers of an archive as stored, read straight from the file: each
// entry's name bytes, flag bits and extra fields in its local and its central
// header. No reader shows the local header's fields, nor the name's bytes
// before it decodes them. ZIP64 end records and offsets are followed, and the
// file is read piece by piece, so archives over 4 GiB need no memory of
// their size.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

struct ExtraField {
    quint16 tag = 0;
    QByteArray data;
};

struct StoredHeaders {
    QByteArray name;  // the central header's bytes
    QByteArray localName;
    quint16 centralFlags = 0;
    quint16 localFlags = 0;
    QList<ExtraField> centralExtra;
    QList<ExtraField> localExtra;
};

// Every entry in directory order; empty when the end records cannot be found.
QList<StoredHeaders> storedHeaders(const QString& archive);

// How many fields of `tag` `fields` holds, and the data of the first one.
int countOf(const QList<ExtraField>& fields, quint16 tag);
QByteArray dataOf(const QList<ExtraField>& fields, quint16 tag);

// The data the writer gives the extended timestamp (flags: modification time
// only, then the time) and the Unix owner field (version 1, 4-byte ids).
QByteArray timestampData(int64_t mtime);
QByteArray ownerData(quint32 uid, quint32 gid);
