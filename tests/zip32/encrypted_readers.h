// Reads encrypted archives with readers we did not write: libzip (in the
// test, in quorvel-verify and in its ziptool), which decrypts WinZip AES
// entries; and the headers' own fields, which no reader shows.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

struct DecryptedArchive {
    QString error;                   // empty when every entry was read
    QMap<QString, QByteArray> data;  // file and link entries: their bytes
    QMap<QString, int> encryption;   // every entry: libzip's encryption method
};

// Opens `archive` with libzip and reads every entry with `password`.
DecryptedArchive readWithLibzip(const QString& archive, const QByteArray& password);

// `quorvel-verify`, built beside the library, with `password` on its
// standard input: true when it read the archive back whole.
bool quorvelVerifies(const QString& archive, const QByteArray& password);

// libzip's ziptool: `set_password`, then `cat` of the entries at `indexes`
// in turn; what they printed, or nothing when ziptool failed.
std::optional<QByteArray> ziptoolCat(const QString& archive, const QByteArray& password,
                                     const QList<int>& indexes);

// What one entry's two headers say about its CRC and AES field.
struct EntryHeaders {
    QString name;
    quint32 localCrc = 0;
    quint32 centralCrc = 0;
    int localAesVersion = 0;  // the AES field's vendor version; 0 without the field
    int centralAesVersion = 0;
};

// The entries of an archive (without ZIP64 end records), in directory order.
QList<EntryHeaders> entryHeaders(const QByteArray& archive);
