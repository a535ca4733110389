// What a differential or incremental run archives: the items of the
// selection that differ from its base's tree (added, or changed in kind,
// size, modification time or mode), and the new tree, in which an item found
// unchanged keeps the base's holder and every other names the run's own
// archive. Items of the base absent now are absent from the tree: deleted
// files do not come back on restore. The catalogue the run writes carries
// the delta only: the tree's items that differ from the base's in any field
// (a folder held back included, for its new time), and the names gone.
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
    PointTree tree;           // the run's: id, kind, archive, base and needs set
    QList<qsizetype> delta;   // the places in tree.items of the items the catalogue carries
    QStringList removed;      // the base's items absent now
    QStringList writerNames;  // for the archive writer; empty when nothing changed
    int added = 0;
    int changed = 0;
};

// `now`: walkSelection()'s items. `base`: the tree of the archive the run
// builds on (for a differential the last full one, for an incremental the
// last run); an item of it without a holder is held by no archive, and is
// archived again.
ChangeSet changesSince(QList<CatalogueItem> now, const PointTree& base, RunKind kind,
                       const QString& archiveName);

// A full run's tree: every item held by `archiveName`.
PointTree fullTree(QList<CatalogueItem> now, const QString& archiveName);

// Writes the catalogue of `set`: its header and its delta's lines.
void writeCatalogue(QIODevice& out, const ChangeSet& set);
// Writes a full run's catalogue: its header and every item.
void writeCatalogue(QIODevice& out, const PointTree& tree);
