// The catalogue entry of one archive, read as libzip inflates it: a line at
// a time from a buffer of a few chunks, so a read holds one line, never the
// whole text (the whole-tree form of the first format excepted).
//
// One thread at a time; the archive stays open while the object lives.
#pragma once

#include <QByteArray>
#include <QString>

#include "backup/libzip_handles.h"

class CatalogueEntry {
public:
    enum class Format { None, Whole, Lines };

    // Opens the archive and its catalogue entry. Raises Error when the
    // archive cannot be opened or the password does not open the entry.
    CatalogueEntry(const QString& path, const QByteArray& password);

    Format format() const { return format_; }
    // Lines: the next one, without its '\n'; false at the end. Raises Error
    // when the entry cannot be read or a line is too long to be ours.
    bool nextLine(QByteArray& line);
    // Whole: the entry's text. Raises Error as nextLine() does.
    QByteArray wholeText();

private:
    zip_int64_t readChunk(char* into, zip_uint64_t bytes);

    QString path_;
    ArchiveHandle archive_;
    EntryHandle entry_;  // closed before the archive
    Format format_ = Format::None;
    QByteArray buffer_;
    qsizetype from_ = 0;  // where the next line starts in buffer_
    bool ended_ = false;
};
