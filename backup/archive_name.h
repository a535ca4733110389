// The archive's name for a run: "Backup_" + date, date and time, or weekday.
#pragma once

#include <QDateTime>
#include <QString>

// `scheme` is the item index of "Salvar Arquivo Como": 0 date (day without a
// leading zero), 1 date and time, any other value (none selected included)
// the weekday's first three letters.
QString backupFileName(int scheme, const QDateTime& now);
