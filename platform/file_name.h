// File names are bytes on Linux: any byte but '/' and NUL, in no fixed
// encoding. Qt holds text as UTF-16 and its own conversions (QFile::
// decodeName, QString::fromUtf8) replace the bytes of an invalid sequence
// with U+FFFD, so "caf\xE9" and "caf\xE8" would become one name and neither
// could be opened again. These keep every name: valid UTF-8 decodes as
// usual, and each byte that is not part of a valid sequence becomes the lone
// surrogate U+DC00 + byte, as Python's "surrogateescape" does. No valid
// UTF-8 decodes to a lone surrogate, so the way back is exact.
//
// Any thread; pure.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The name of the bytes, every byte kept.
QString nameFromBytes(QByteArrayView bytes);
// The bytes of a name from nameFromBytes(), exactly; other text as UTF-8.
QByteArray nameToBytes(QStringView name);
// Whether the bytes are valid UTF-8 with no control character (below 0x20,
// or 0x7F): what an archive may store with the UTF-8 flag.
bool isPlainUtf8Name(QByteArrayView bytes);
// The name on one line a person can read: each byte that is not UTF-8, and
// each control character, as "\xHH", so no name can forge a line or hide a
// character.
QString shownName(QStringView name);
