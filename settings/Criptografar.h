// The scrambled form in which the settings file keeps a password (the
// server's or the archive's) that no keyring holds (settings/password_store.h).
// It keeps the password from being read at a glance; it is not encryption.
#pragma once

#include <QString>

// The form earlier versions wrote: trims the text (codes <= 32 at both
// ends), then puts each character in place of its partner in the scrambling
// tables; a character that no table holds stays as it is. Its own inverse:
// applied to its result it gives the trimmed text back, unless the result
// begins or ends with a space, which that second trimming removes.
QString Criptografar(const QString& text);

// How a password goes into the settings file: scrambled character by
// character without trimming. Blanks at either end (typed, or made by the
// scrambling, which turns "¤" into a space) survive the file, whose engine
// quotes a value that reading would change. A password is used exactly as
// typed, before and after a restart.
QString storedPassword(const QString& typed);

// The password a stored value stands for; an older value, written trimmed,
// reads as before.
QString passwordFromStored(const QString& stored);
