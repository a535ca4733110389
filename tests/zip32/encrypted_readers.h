// Reads encrypted archives with libzip, a reader we did not write, which
// decrypts WinZip AES entries.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

struct DecryptedArchive {
    QString error;                   // empty when every entry was read
    QMap<QString, QByteArray> data;  // file and link entries: their bytes
    QMap<QString, int> encryption;   // every entry: libzip's encryption method
};

// Opens `archive` with libzip and reads every entry with `password`.
DecryptedArchive readWithLibzip(const QString& archive, const QByteArray& password);
