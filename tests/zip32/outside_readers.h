// Readers we did not write, each giving back what it found in an archive
// keyed by the entry's name as bytes, so that a name in no encoding, or one
// with control characters, can be compared exactly: Python's zipfile,
// libzip, and what unzip, bsdtar and 7-Zip extract onto the disk (names,
// contents, owners and times as each restores them).
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QByteArrayList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

// One entry as a library read it.
struct ReadEntry {
    QByteArray sha256;        // hex of the contents; empty for folders (and for
                              // encrypted entries in Python, which cannot decrypt them)
    int flags = -1;           // general purpose bit flags, where the reader gives them
    QByteArray centralExtra;  // the central header's extra fields, where the reader gives them
};

struct ReadArchive {
    QString error;  // empty when every entry was read
    QMap<QByteArray, ReadEntry> entries;
};

ReadArchive readWithPython(const QString& archive);
// With ZIP_CHECKCONS, names as zip_get_name gives them with ZIP_FL_ENC_RAW.
ReadArchive readRawWithLibzip(const QString& archive, const QByteArray& password = {});

// A file or link as a tool left it on the disk.
struct ExtractedItem {
    QByteArray sha256;  // of a file's contents, or of a link's target text
    bool link = false;
    uid_t uid = 0;
    gid_t gid = 0;
    int64_t mtime = 0;
};

enum class Extractor { Unzip, Bsdtar, SevenZip };
const char* extractorName(Extractor tool);

// Extracts `archive` with `tool` into the new folder `into`, restoring owners
// as root does, in the time zone `timeZone` (so a time kept only in local
// time would come back shifted); then the files and links below `into`, by
// their paths relative to it, as bytes. Only the entries `members` names,
// when it names any. `error` is set when the tool failed.
QMap<QByteArray, ExtractedItem> extractWith(Extractor tool, const QString& archive,
                                            const QString& into, const QByteArray& password,
                                            const QByteArray& timeZone, QString& error,
                                            const QStringList& members = {});

// Removes what is below `folder` by the names' bytes: Qt's own removal
// decodes them, and cannot remove a name that is not UTF-8.
void removeContents(const QString& folder);

// `zipinfo -v` of the archive: how Info-ZIP describes every header's fields.
QString zipinfoVerbose(const QString& archive);
