// Puts a restored file or link, whole under a temporary name beside its
// place, at its place by the rule for existing files: Skip renames only when
// nothing stands there, Overwrite renames over a file or a link (never a
// folder), KeepBoth renames beside what stands there under keptBothName(),
// numbered from 2 when that name is taken too (two restores in one second).
// A rename that must not replace anything is renameat2's RENAME_NOREPLACE,
// or a hard link and an unlink where the file system has no such rename,
// so that no check races with the rename. Every name is looked up in the
// descriptor of its folder (restore_target.h), never by a path.
//
// Any thread. Failures raise Error with a reason in Portuguese.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

#include "restore/restorer.h"

enum class Placement { Restored, KeptBoth, Skipped };

// Where an entry goes.
struct EntryPlace {
    int folder = -1;           // its folder's descriptor, borrowed
    QByteArray name;           // its name in that folder
    QString shown;             // the whole place as reasons show it
    bool folderIsNew = false;  // this restore made the folder
};

// What the rule makes of the place before the entry is read: Skipped when
// something stands there under Skip, so that the entry is not read at all,
// looked at only in a folder this restore did not make (a new one holds
// nothing but what this restore put there; the rename never replaces
// anything all the same). The other rules look at the place only when
// renaming: a folder there fails the entry under Overwrite then. Raises Error
// when the place cannot be looked at.
std::optional<Placement> placementBeforeReading(const EntryPlace& place, ExistingFiles rule);

// Renames `temporary`, in the place's folder, to the place by the rule;
// `started` names a kept-both copy. On Skipped the temporary name still
// stands, for its owner to remove.
Placement placeByRule(const QByteArray& temporary, const EntryPlace& place, ExistingFiles rule,
                      const QDateTime& started);
