// The program's own archives among the files it backs up. A primary or
// secondary folder inside a source is legitimate, but the archives in it are
// not sources: every run leaves them out, and removes the temporary archives
// that a killed run left behind.
//
// The archive writer writes `.<name>.<random>.tmp` beside the target and
// renames it over `<name>` when done; the single-instance guard means no
// other writer of this program runs, so any such file at the start of a run
// is stale.
#pragma once

#include <QString>
#include <QStringList>

// The archive writer's exclusion names (each "-x " and a path pattern) that
// leave out the program's archives (`Backup_*.zip`) and temporary archives of
// each folder given; an empty folder gives none.
QStringList ownArchiveExclusions(const QStringList& folders);

// Removes the stale temporary archives in `folder` (regular files only, never
// through a link) and gives one line per file removed or not removed, with the
// bytes freed.
QStringList sweepStaleTemporaryArchives(const QString& folder);
