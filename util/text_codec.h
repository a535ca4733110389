// Decoding of the program's text files, line by line: UTF-8, or Windows-1252
// for a line that is not valid UTF-8 (a file brought from a Windows machine,
// or one line of it pasted into a file of this program). Deciding per line
// keeps one stray byte from garbling every other line.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The lines of a file's bytes, each as UTF-8 when it is valid UTF-8, else as
// Windows-1252. CR, LF or the pair CR LF end a line; an empty line is an empty
// entry; a last line without a line break counts too. A byte-order mark at
// the start of the file is dropped. Linear in the size of the bytes.
QStringList decodeLines(const QByteArray& bytes);

// The bytes as Windows-1252. The five codes that Windows-1252 leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same
// number, as Windows decodes them.
QString decodeWindows1252(const QByteArray& bytes);

// Every line followed by CR LF: how the program writes its text files.
QString joinLines(const QStringList& lines);
