// The selection as the archive writer will see it, walked without reading any
// file: each item under the entry name the writer gives it, for the
// catalogue and the change detection of a differential or incremental run.
// The rules are the writer's own walk (selection/walk.h): a listed link is
// followed and its target taken under the link's name, links met inside a
// folder are items of their own (kind Link), a pattern for a folder's last
// part ("/home/ana/*.*") takes what matches, and the "-x " exclusions among
// the sources and ownArchiveExclusions() (Backup_*.zip and their temporary
// files) leave their matches out. A source that is missing gives no item (the
// writer reports it).
//
// Per item it holds its CatalogueItem: the name built once from the walk's
// path, and shared with the set that finds a name met twice; the owner's
// and group's names one per id, shared by every item. Any thread; folders
// are read ahead on as many threads as the process may use CPUs.
#pragma once

#include <QList>
#include <QStringList>

#include "backup/catalogue.h"

// `archiveFolders`: the primary and secondary folders, whose archives are not sources.
// Items come out with an empty holder.
QList<CatalogueItem> walkSelection(const QStringList& sources, const QStringList& archiveFolders);
