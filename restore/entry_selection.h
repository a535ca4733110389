// Which entries of an archive a restore takes, and which of them it refuses.
//
// Paths match entry names with or without the leading '/'; a folder's path
// takes everything under it, unless the paths are exact names (a restore
// point's items, one holder's share); no path takes every entry. Entries of
// the catalogue folder (".quorvel/") are never taken: they are the program's
// own, not the user's files. A taken entry is refused when its name could
// place it anywhere but under the target (an absolute name, a ".." part, a
// name with no part left), and when the archive's verdict faults it
// (ArchiveEntry::fault: another entry for its place, a link or a file on its
// way, which the restore would have made and followed, or bytes shared with
// another entry). Names are split on '/' only; empty and "." parts are left
// out (nameParts()).
//
// Linear in the entries and the paths: the paths are looked up by each
// entry's name and the folders above it. `cancel`, when given, ends the
// selection early (the caller tells a cancelled restore by it).
//
// Any thread; nothing fails.
#pragma once

#include <QList>
#include <QStringList>

#include <atomic>

#include "restore/archive_entries.h"
#include "restore/restorer.h"

struct PlannedEntry {
    ArchiveEntry entry;
    QStringList parts;  // the name's parts under the target
};

struct Selection {
    QList<PlannedEntry> folders;
    QList<PlannedEntry> files;
    QList<PlannedEntry> links;
    QList<EntryProblem> refused;
    QStringList unmatched;  // paths that took no entry
    bool matchedAny = false;
};

// `exact`: each path takes only the entry of its name, a folder's not what is under it.
Selection selectEntries(const QList<ArchiveEntry>& entries, const QStringList& paths,
                        bool exact = false, const std::atomic<bool>* cancel = nullptr);
// The same from a list of the caller's that it no longer needs: the entries
// taken move into the selection, and the list is freed, so that no entry is
// held twice.
Selection selectEntries(QList<ArchiveEntry>&& entries, const QStringList& paths, bool exact = false,
                        const std::atomic<bool>* cancel = nullptr);
