// The temporary files of uploads that never ended (a killed program, a lost
// machine): FtpClient::put() stores to ".<name>.part" and renames it at the
// end, so an upload cut short leaves that file on the server. Only this
// program's names count (".Backup_<anything>.zip.part"); no other file is
// ever taken for one.
#pragma once

#include <QDateTime>
#include <QStringList>
#include <chrono>

// A temporary file unchanged for this long belongs to no running upload: a
// running one grows, so the server keeps its time fresh.
inline constexpr std::chrono::hours kLeftoverAge{1};

// Whether `name` is one of this program's archives ("Backup_<anything>.zip").
bool isArchiveName(const QString& name);

// The names among `names` that are this program's temporary files, except
// `inProgress` (the temporary name of the upload now running).
QStringList leftoverParts(const QStringList& names, const QString& inProgress);

// Whether a temporary file last changed at `modified` (the server's time) is
// old enough at `now` to be removed; never when its time is unknown.
bool isAbandoned(const QDateTime& modified, const QDateTime& now);
