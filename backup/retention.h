// Removal of old archives after a run: in one folder, the program's own
// archives beyond the newest N by modification time are deleted, so that dated
// archives do not fill the disk.
//
// Only files named as the program names its archives count: "Backup_" and the
// date (7 or 8 digits), the date and time (14 digits) or the weekday (the
// names backupFileName gives) and ".zip". A link, a folder or any other file
// is never touched, also when its name matches, and the archive just written
// is always kept. Runs on any thread; it touches only the folder it is given.
//
// Restore points: once runs may be differential or incremental, an archive
// (one restore point each) may need older ones, the holders its catalogue
// names and its base chain down to a full run, and these stay as long as a
// kept point needs them. The run's names "Backup_<date and time>_dif.zip"
// and "_inc.zip" count too. An archive without a catalogue is a full run's,
// needing only itself. When a kept point's needs cannot be told (its
// catalogue, or one of its base chain's, cannot be read, and its name is a
// differential's or an incremental's), nothing is removed. Reads only the
// catalogues' headers (libzip) of the kept points of those names and of
// their chains, never a full run's.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct RetentionResult {
    QStringList removed;   // paths of the archives deleted
    QStringList failures;  // one line for each archive that could not be deleted
};

// Keeps the newest `keep` restore points of `folder`, counting `justWritten`
// (a path in that folder) among them, and every archive they need; `keep` 0
// or less keeps all. `password` opens the catalogues.
// When their needs cannot be told, `failures` says why nothing went.
RetentionResult removeOldRestorePoints(const QString& folder, int keep, const QString& justWritten,
                                       const QByteArray& password);

// The names of the archives the newest `keep` restore points of `folder`
// (`justWritten` among them, as above) need, themselves included: what the
// server's retention keeps beyond its newest. Nothing when their needs
// cannot be told; none when `keep` is 0.
std::optional<QStringList> neededByNewest(const QString& folder, int keep,
                                          const QString& justWritten, const QByteArray& password);
