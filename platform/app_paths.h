// Where the program's files live.
//
// The executable's folder (the program folder) holds the archive library.
// The settings folder holds Quorvel.ini, arquivos.ini and the run history:
// the program folder while the program may write there (a portable copy, such
// as build/bin), else $XDG_CONFIG_HOME/Quorvel. An installed copy (a program
// folder under /usr, /bin, /sbin or /opt, or a bin/ with lib/quorvel beside
// it) always uses the latter, even as root, who may write anywhere.
// settingsDir() alone makes that choice, from the program folder's place and
// access(W_OK), which also answers "no" on a read-only mount. It is asked
// again at every call and costs a few system calls.
//
// Nothing here creates a folder except makeSettingsDir(), which the writers
// call right before they write: a start that writes nothing leaves no trace.
// Any thread; only the tests' override is shared state, set before threads run.
#pragma once

#include <QString>
#include <QStringList>

namespace AppPaths {

// The executable's folder, without a trailing "/", or the folder a test set.
QString programDir();

// The folders of the program's private files (its archive library, its
// archive reader): the program folder, then for an installed copy
// <prefix>/lib/quorvel beside <prefix>/bin.
QStringList privateDirs();

// The base folder for configuration: XDG_CONFIG_HOME when set to an absolute
// path (the XDG base-directory rules ignore a relative one), else ~/.config.
QString configHome();

// The program folder when the program may write there, else
// configHome() + "/Quorvel". Without a trailing "/".
QString settingsDir();

// settingsDir() + "/" + name.
QString settingsFile(const QString& name);

// Creates the settings folder, and any missing folder above it, with mode
// 0700 (the XDG rules' mode; Quorvel.ini holds a reversible password). Nothing
// happens when it exists. Raises Error with the folder and the system's
// reason when it cannot be made.
void makeSettingsDir();

// The folder whose lock keeps one instance per set of files: the settings
// folder of a portable copy; for an installed copy the configuration home (or
// the nearest folder above it that exists), which is there before the
// settings folder is made by the first write, and is the user's own, so
// users sharing one installed program never hold the same lock.
QString instanceLockDir();

// Empty text restores the executable's folder.
void setProgramDirForTests(const QString& dir);

// The settings folder from now on, whatever the rule above says (the command
// line's --config); empty text goes back to the rule. Set before threads run.
void chooseSettingsDir(const QString& dir);

}  // namespace AppPaths
