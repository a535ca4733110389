// The settings file engine: one key read or written at a time, with the rules
// of the classic profile files, so that a file written by hand or brought from
// the earlier program reads the same.
//
// Format: a line "[NAME]" opens a section; "KEY=value" lines follow until the
// next section line. Names match without regard to case. A read gives the text
// after the first "=", without codes <= 32 at both ends and without one pair
// of enclosing quotes (" or '), cut to 2047 characters; a missing file, section
// or key gives the caller's default.
//
// A write changes that key's line in place, or adds the key after the last
// non-blank line of its section, or adds the section at the end of the file,
// or creates the file. Every other line keeps its text, so sections and keys
// stay in the order they were first written; line ends become CR LF. A value
// that would not read back as written (a blank at either end, or the same
// quote at both ends) is written inside one more pair of double quotes.
//
// Every write reads the file afresh and replaces it whole and atomically
// (temporary file, fsync, rename), so a crash never leaves a half-written
// file; the file keeps its owner and group and is left at mode 0600 by every
// write, as it holds a reversible password. Only a regular file of at most
// 16 MiB is read or replaced: a link or special file in its place reads like a
// missing file and fails every write (see platform/atomic_file.h). Text is
// written as UTF-8; a line that is not valid UTF-8 is read as Windows-1252,
// the others as UTF-8, so a write leaves their bytes as they were.
// Nothing is cached: one object per access is cheap. Not for concurrent
// writers; the program writes its settings from the UI thread only.
#pragma once

#include <QString>

class IniFile {
public:
    // Touches nothing on disk.
    explicit IniFile(const QString& path);

    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

    // Raises Error "Unable to write to <full path>" when the file cannot be
    // read or replaced; the file then keeps its old content.
    void WriteString(const QString& section, const QString& key, const QString& value);

    // Raises Error "Unable to read <full path>: <reason>" when something stands
    // at the path that ReadString cannot read (a link, a special file, a file
    // larger than 16 MiB); nothing when the file reads or is missing. Lets the
    // start tell the user once, where each read would quietly give defaults.
    void checkReadable() const;

private:
    QString path_;
};
