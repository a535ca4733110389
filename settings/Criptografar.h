// The scrambled form in which the FTP password is stored in the settings file.
// It keeps the password from being read at a glance; it is not encryption.
#pragma once

#include <QString>

// Trims the text (codes <= 32 at both ends), then puts each character in
// place of its partner in the scrambling tables; a character that no table
// holds stays as it is. Its own inverse: applied to its result it gives the
// trimmed text back, unless the result begins or ends with a space, which
// that second trimming removes.
QString Criptografar(const QString& text);
