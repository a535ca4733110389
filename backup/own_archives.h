// The program's own archives among the files it backs up. A primary or
// secondary folder inside a source is legitimate, but the archives in it are
// not sources: every run leaves them out, and removes the temporary archives
// that a killed run left behind.
//
// Temporary names, all beginning ".Backup_": a run's archive waits for its
// read-back as ".<name>.<random>.tmp" beside its final name, and so does a
// secondary copy until it is whole; the archive writer writes its own
// ".<target>.<random>.tmp" beside the waiting archive. One run at a time per
// settings folder, so such a file of the user's at the start of a run is stale.
// A file of another user (a shared primary folder) is never touched.
#pragma once

#include <QString>
#include <QStringList>

// The archive writer's exclusion names (each "-x " and a path pattern) that
// leave out the program's archives (`Backup_*.zip`) and temporary archives of
// each folder given; an empty folder gives none.
QStringList ownArchiveExclusions(const QStringList& folders);

// Removes the stale temporary archives of the user's own in `folder` (regular
// files only, never through a link) and gives one line per file removed or not
// removed, with the bytes freed.
QStringList sweepStaleTemporaryArchives(const QString& folder);
