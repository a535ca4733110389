// Reads the version section that our build embeds in a shared library (see
// zip32_version.h) straight from the file, with plain reads: the library is
// neither mapped nor loaded, so a file that is not ours never runs any code.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The raw bytes of the section named `sectionName` in the ELF shared library
// `fileName`; nothing when the file cannot be read, is not a 64-bit shared
// library of this machine's byte order, is truncated, or lacks the section.
// Every offset and size read from the file is checked against its length.
std::optional<QByteArray> readElfSection(const QString& fileName, const QByteArray& sectionName);

// The value of `key` in a section of NUL-terminated pairs, key then value; a
// value runs to its NUL or to the section's end. Nothing when the key is absent.
std::optional<QByteArray> findVersionValue(const QByteArray& section, const QByteArray& key);
