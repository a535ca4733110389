// The chain a restore point needs: its base chain down to the full archive,
// each link carrying the catalogue its successor names (same id), and every
// other archive its header names as needed, each of which must stand in one
// of the folders given.
// What a run checks of its base before building on it, what the read-back
// checks of a new archive, and what a restore checks before writing.
//
// Any thread; reads the catalogues' headers of the archives named (their
// central directories and the catalogue's first line only).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "backup/catalogue.h"

struct ChainCheck {
    QStringList problems;  // one line per missing or unreadable link, naming it; empty: whole
    QStringList archives;  // the paths of the holders found, the catalogue's own included
};

// `catalogue` is the newest link; the others are looked up by name in
// `folders`, in order.
ChainCheck checkChain(const Catalogue& catalogue, const QStringList& folders,
                      const QByteArray& password);

// The file and link items `tree` says its own archive (at `path`) holds that
// have no entry there: a file the writer could not read, or one that went
// between the walk and the read. A run must not pass such an item on as
// held; raises Error when the archive cannot be opened.
QStringList itemsNotHeld(const PointTree& tree, const QString& path);

// The path of the first regular file named `name` in `folders`; empty when
// none has it, or when the name is not a plain file name (anything else in
// a catalogue could lead out of the folders).
QString locateArchive(const QString& name, const QStringList& folders);
