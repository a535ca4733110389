// Decoding of the program's text files: UTF-8, or Windows-1252 for a file that
// is not valid UTF-8 (a file brought from a Windows machine).
#pragma once

#include <QByteArray>
#include <QString>

// The bytes as UTF-8 when they are valid UTF-8 (a leading byte-order mark is
// dropped), else as Windows-1252.
QString DecodificaTexto(const QByteArray& bytes);

// The bytes as Windows-1252. The five codes that Windows-1252 leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same
// number, as Windows decodes them.
QString DecodificaWindows1252(const QByteArray& bytes);
