// Which of the program's own archives in the remote folder go, when only the
// newest `keep` are kept. Only dated archives count: "Backup_" + the date
// (day without a leading zero, month, year: "Backup_5032024.zip") or the
// date and time ("Backup_05032024083000.zip") + ".zip". Weekday archives
// ("Backup_Seg.zip") replace themselves each week and are never removed, nor
// is any other file. Newest means the latest date the name holds (the names
// put the day first, so their text order is not their age).
//
// The archive just sent is the newest that counts: it is always kept, and a
// name dated after it (another program's file, or a clock set back) is
// neither counted nor removed. When the archive just sent holds no date,
// nothing can be told older than it, and nothing goes.
//
// Restore points: with differential and incremental runs, the names
// "Backup_<date and time>_dif.zip" and "_inc.zip" are dated archives too,
// each one restore point, and an archive beyond the newest stays while a
// kept point needs it (as a holder of its data or a link of its base chain).
// What they need is read from the local archives' catalogues by the backup's
// side, since the server's copies are not read here.
#pragma once

#include <QStringList>

#include <optional>

// The restore points beyond the newest `keep` that no kept point needs,
// newest first; none when `keep` is 0. `needed`: the names the kept points
// need (empty for runs without catalogues); nothing when that could not be
// told, and then none goes.
QStringList restorePointsBeyondNewest(const QStringList& names, int keep, const QString& justSent,
                                      const std::optional<QStringList>& needed);
