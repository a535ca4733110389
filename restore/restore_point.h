// Restore points: an archive that carries a catalogue is restored as the tree
// stood at its run, rebuilt from its chain (readPointTree). Each item of the
// tree (those the request's paths take) comes from the archive that holds
// its data, its holder; an item the tree lacks (deleted before the run) is
// not restored, though an older holder still has it.
//
// Holders are looked up by name in the archive's own folder, then in the
// other local folders, then on the server the settings name (a remote copy is
// looked for in the local folders first). Before anything is written the
// chain is checked: the local links by checkChain(), the remote ones by the
// server listing them; the password is checked on every local holder, and
// the remote links of the chain, whose catalogues the tree is rebuilt from,
// and the remote holders that hold items asked for are downloaded and read
// back in full (each once, removed when the restore ends). A link missing or
// unreadable, or a holder name that is not a plain file name, fails the
// restore with a reason naming it, and nothing is written; so does a target
// without room for the bytes the files add (none for a file Skip leaves).
// Items are faulted by name as an archive's entries are (two for one place,
// a file or a link on another's way: refused), and each holder's entries by
// the holder's own verdict; a failed entry's reason names its holder.
//
// Each holder's share is then restored by restoreArchive() with its exact
// entry names: files and links first, folders last, so that no folder's
// time changes after it is set.
//
// Any thread but the UI thread: it blocks until the restore ends; `cancel`
// is honoured in every step, the selection's loops included. Linear in the
// items. Memory: the tree, its items as entries, and the restorer's
// buffers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <optional>

#include "restore/archive_entries.h"
#include "restore/restore_run.h"

// The items of the restore point of the archive at `archivePath` (a local
// file), as the restore dialog's tree shows them: from its tree (names,
// sizes, times, kinds and modes; `index` is the item's place in it) when it
// has a catalogue, its chain looked for in its own folder then in
// `folders`, else the archive's own entries; the catalogue folder is left
// out either way. Raises Error when the archive or its chain's catalogues
// cannot be read, a wrong password included.
QList<ArchiveEntry> restorePointEntries(const QString& archivePath, const QByteArray& password,
                                        const QStringList& folders = {});

// Restores the restore point of `copy`, whose local file is `archivePath`
// (the copy itself, or the download of a remote copy). Nothing when the
// archive has no catalogue: it is then restored as a plain archive.
// `request.archivePath` is ignored.
std::optional<RestoreReport> restorePoint(const QString& archivePath, const ArchiveCopy& copy,
                                          const RestoreRequest& request,
                                          const SettingsSnapshot& settings,
                                          const std::atomic<bool>& cancel,
                                          const RestoreRunCallbacks& callbacks);
