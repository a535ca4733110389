// What a run of a differential or incremental setting builds on. The base is
// found among the archives of the primary folder by their catalogues: the
// newest full run for a differential, the newest run for an incremental.
// A full run is made instead, with the reason for the history, when there is
// no base yet, when the base or an archive it needs is missing or unreadable
// (a chain must never break silently), and when the runs since the last full
// one reach the setting's count. An archive of these settings whose catalogue
// cannot be read is passed over, and said so.
//
// Any thread; reads the catalogues' headers of the primary folder's
// archives, newest first, down to the newest full run's.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

#include "backup/catalogue.h"

struct RunPlan {
    RunKind kind = RunKind::Full;
    std::optional<Catalogue> base;  // for a differential or incremental run: its header
    QString basePath;               // the base archive's path
    QString fullBecause;            // why a full run where a partial one was asked; empty: none
    // Archives of the folder passed over because they could not be read
    // (damaged, another password), one line each: a run never builds on an
    // older base, or starts afresh, without saying why.
    QStringList passedOver;
};

// `backupKind`: 1 differential, 2 incremental. `fullEvery`: runs from one
// full run to the next.
RunPlan planRun(int backupKind, int fullEvery, const QString& primary, const QString& secondary,
                const QByteArray& password);

// The time a run archive's name holds ("Backup_14122026103000_inc.zip");
// none for another name.
std::optional<QDateTime> runTimeOf(const QString& name);

// The latest time an archive name of these settings in `folder` holds; none
// when there is none.
std::optional<QDateTime> newestRunTime(const QString& folder);

// The archive's name in these settings: always date and time, with "_dif" or
// "_inc" before ".zip" for a partial run ("Backup_14122026103000_inc.zip").
QString runArchiveName(RunKind kind, const QDateTime& now);
