// Decoding of the program's text files: UTF-8, or Windows-1252 for a file that
// is not valid UTF-8 (a file brought from a Windows machine).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The bytes as UTF-8 when they are valid UTF-8 (a leading byte-order mark is
// dropped), else as Windows-1252.
QString decodeText(const QByteArray& bytes);

// The bytes as Windows-1252. The five codes that Windows-1252 leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same
// number, as Windows decodes them.
QString decodeWindows1252(const QByteArray& bytes);

// The lines of a text: CR, LF or the pair CR LF end a line; an empty line is
// an empty entry; a last line without a line break counts too.
QStringList splitLines(const QString& text);

// Every line followed by CR LF: how the program writes its text files.
QString joinLines(const QStringList& lines);
