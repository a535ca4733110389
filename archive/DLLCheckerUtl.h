// Finding a shared library and checking the version values our build embeds in
// it. The search looks in the program's folder first, then in ../lib/quorvel
// beside it, then in the system library folders; the current folder and the
// environment are never searched, so nothing placed there can pose as the
// library.
#pragma once

#include <QString>
#include <array>

// The version value names, indexed from 0 ("CompanyName") to 9 ("Comments").
extern const std::array<const char*, 10> VersionInfoKeys;

// Reads the value of VersionInfoKeys[keyIndex] from the library file's version
// section into `value`. False, with `value` untouched, when the index is out of
// range, the file is not a readable library, or the section or key is missing.
bool GetVersionInfoValue(const QString& fileName, int keyIndex, QString& value);

// The folders searched for a library, in order: the program's folder, the
// folder lib/quorvel beside it (../lib/quorvel, where an installed copy keeps
// it), then the system library folders.
QStringList LibrarySearchFolders();

// The full path of the first regular file named `name` (".so" added when it has no
// extension) in LibrarySearchFolders(), or empty text.
QString SearchLibrary(const QString& name);

// Finds `dllName` and checks its FileVersion (exact, case-sensitive) and, only when
// `requiredCompany` is not empty and the version passed, its CompanyName. Gives
// true and the path of the checked file in `foundPath`, or raises Error with the
// not-found or the wrong-version message naming `dllName`.
bool CheckDllVersion(const QString& dllName, const QString& requiredVersion,
                     const QString& requiredCompany, QString* foundPath = nullptr);
