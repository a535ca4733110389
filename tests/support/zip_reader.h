// Checks archives with readers we did not write: Python's zipfile (entries,
// sizes, SHA-256 of the contents) and `unzip -t`.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct ZipEntryInfo {
    QString name;
    bool isDir = false;
    qint64 size = 0;
    QByteArray sha256;  // hex, empty for folders
    quint32 mode = 0;   // Unix mode from the external attributes
    int method = 0;     // 0 store, 8 deflate
    int flags = 0;      // general purpose bit flags
    int extraLength = 0;
};

struct ZipReport {
    bool readable = false;  // zipfile read every entry with a good CRC
    QString error;
    QStringList warnings;  // Python's warnings while reading
    QList<ZipEntryInfo> entries;
    bool unzipTestOk = false;  // `unzip -t` exited 0 with no warning
    QString unzipOutput;

    QMap<QString, ZipEntryInfo> byName() const;
    QStringList names() const;
};

// Reads `path` with zipfile and, when `runUnzipTest`, `unzip -tq`.
ZipReport readZip(const QString& path, bool runUnzipTest = true);

// `7z t -p<password>` (an empty password for none): true when 7-Zip found
// every entry sound, for encrypted entries with their authentication code.
bool sevenZipTests(const QString& path, const QString& password);

// Hex SHA-256 of a file's bytes, as zipfile's report gives it.
QByteArray sha256OfFile(const QString& path);
QByteArray sha256OfBytes(const QByteArray& bytes);
