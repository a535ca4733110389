// Puts a restored file or link, whole under a temporary name beside its
// place, at its place by the rule for existing files: Skip renames only when
// nothing stands there, Overwrite renames over a file or a link (never a
// folder), KeepBoth renames beside what stands there under keptBothName().
// A rename that must not replace anything is renameat2's RENAME_NOREPLACE,
// or a hard link and an unlink where the file system has no such rename,
// so that no check races with the rename.
//
// Any thread. Failures raise Error with a reason in Portuguese.
#pragma once

#include <QByteArray>
#include <QDateTime>

#include "restore/restorer.h"

enum class Placement { Restored, KeptBoth, Skipped };

// What the rule makes of `place` before the entry is read: Skipped when
// something stands there under Skip, so that the entry is not read at all.
// Raises Error when the rule cannot place it (a folder under Overwrite).
std::optional<Placement> placementBeforeReading(const QByteArray& place, ExistingFiles rule);

// Renames `temporary` to `place` by the rule; `started` names a kept-both copy.
// On Skipped the temporary file is still there, for its owner to remove.
Placement placeByRule(const QByteArray& temporary, const QByteArray& place, ExistingFiles rule,
                      const QDateTime& started);
