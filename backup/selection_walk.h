// The selection as the archive writer will see it, walked without reading any
// file: each item under the entry name the writer gives it, for the
// catalogue and the change detection of a differential or incremental run.
// The writer's rules: a listed file or folder is taken whole; a folder with a
// pattern for its last part ("/home/ana/*.*") takes what matches below it; a
// listed link is followed and its target taken under the link's name; links
// met inside a folder are items of their own (kind Link, not followed); a
// path under an excluded folder's program archives (Backup_*.zip and their
// temporary files) is left out, as ownArchiveExclusions() leaves it out.
// A source that is missing gives no item (the writer reports it).
//
// Any thread; lstat/stat only.
#pragma once

#include <QList>
#include <QStringList>

#include "backup/catalogue.h"

// `archiveFolders`: the primary and secondary folders, whose archives are not sources.
// Items come out with an empty holder.
QList<CatalogueItem> walkSelection(const QStringList& sources, const QStringList& archiveFolders);
