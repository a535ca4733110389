// The source list: what goes into every archive, kept in the file arquivos.ini
// in the program's folder, one entry a line. Entries are file paths, or folder
// paths followed by "/*.*".
#pragma once

#include <QString>
#include <QStringList>

// What a path names, judged on the path without codes <= 32 at both ends,
// following symbolic links (a dangling link is invalid).
enum PathKind { PathIsFile = 0, PathIsFolder = 1, PathIsInvalid = 2 };
int TipoCaminho(const QString& path);

// The list entry for a path of that kind: a file's path as it is, a folder's
// path followed by "/*.*" (also when it ends in "/": the root gives "//*.*").
QString listEntryFor(const QString& path, int kind);

// Every entry followed by CR LF: the list file's text, also the list's hint.
QString sourceListText(const QStringList& entries);

// The entries of the list file, one per line (CR, LF or CR LF end a line; an
// empty line is an empty entry; a NUL byte ends the list), each line read as
// UTF-8, or as Windows-1252 when it is not valid UTF-8. Empty when the file
// does not exist. Raises Error "Cannot open file "<path>". <reason>" when it
// exists but cannot be read: also when a link or a special file stands in its
// place, or when it is larger than 16 MiB.
QStringList readSourceList(const QString& path);

// Replaces the list file whole, in UTF-8, every entry ended by CR LF; the file
// keeps its owner, group and mode (a new one gets 0644 less the umask). A link
// or a special file in its place is neither written through nor replaced. The
// old file stays untouched when the write fails. Raises Error
// "Cannot create file "<path>". <reason>" on failure.
void writeSourceList(const QString& path, const QStringList& entries);
