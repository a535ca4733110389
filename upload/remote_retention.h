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
#pragma once

#include <QStringList>

// The names beyond the newest `keep`, newest first; none when `keep` is 0.
QStringList archivesBeyondNewest(const QStringList& names, int keep, const QString& justSent);
