// Reads encrypted archives with readers we did not write: libzip, which
// decrypts WinZip AES entries, and 7-Zip's `7z t`.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

struct DecryptedArchive {
    QString error;                  // empty when every entry was read
    QMap<QString, QByteArray> data; // file and link entries: their bytes
    QMap<QString, int> encryption;  // every entry: libzip's encryption method
};

// Opens `archive` with libzip and reads every entry with `password`.
DecryptedArchive readWithLibzip(const QString& archive, const QByteArray& password);

// `7z t -p<password>`: true when 7-Zip found every entry sound.
bool testWith7z(const QString& archive, const QByteArray& password);
