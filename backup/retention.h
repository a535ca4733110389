// Removal of old archives after a run: in one folder, the program's own
// archives beyond the newest N by modification time are deleted, so that dated
// archives do not fill the disk.
//
// Only files named as the program names its archives count: "Backup_" and the
// date (7 or 8 digits), the date and time (14 digits) or the weekday (the
// names backupFileName gives) and ".zip". A link, a folder or any other file
// is never touched, also when its name matches, and the archive just written
// is always kept. Runs on any thread; it touches only the folder it is given.
#pragma once

#include <QString>
#include <QStringList>

struct RetentionResult {
    QStringList removed;   // paths of the archives deleted
    QStringList failures;  // one line for each archive that could not be deleted
};

// Keeps the newest `keep` archives of `folder`, counting `justWritten` (a path
// in that folder) among them; `keep` 0 or less keeps all.
RetentionResult removeOldArchives(const QString& folder, int keep, const QString& justWritten);
