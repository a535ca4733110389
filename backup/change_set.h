// What a differential or incremental run archives: the items of the
// selection that differ from its base's catalogue (added, or changed in kind,
// size, modification time or mode), and the new catalogue, in which an item
// found unchanged keeps the base's holder and every other names the run's
// own archive. Items of the base absent now are absent from the catalogue:
// deleted files do not come back on restore.
//
// The writer is given absolute paths: a changed file or folder as its path;
// a link found inside a folder as its folder with a pattern that matches its
// name (a listed name would be followed), so the writer stores it as a link.
// A new folder is given whole only when it is empty or new with all inside
// it; otherwise its changed items are given one by one.
//
// Pure: no file is touched. Any thread.
#pragma once

#include <QStringList>

#include "backup/catalogue.h"

struct ChangeSet {
    Catalogue catalogue;      // the run's, with id, kind, archive and base set
    QStringList writerNames;  // for the archive writer; empty when nothing changed
    int added = 0;
    int changed = 0;
    int removed = 0;
};

// `now`: walkSelection()'s items. `base`: the catalogue of the archive the
// run builds on (for a differential the last full one, for an incremental
// the last run).
ChangeSet changesSince(const QList<CatalogueItem>& now, const Catalogue& base, RunKind kind,
                       const QString& archiveName);

// A full run's catalogue: every item held by `archiveName`.
Catalogue fullCatalogue(const QList<CatalogueItem>& now, const QString& archiveName);
