// Restores entries of a local ZIP archive under a target folder: each entry
// at <target>/<its name in the archive>, the original place being the target
// "/". Plain or encrypted (the password opens every encrypted entry). The
// program's catalogue folder (".quorvel/") is never restored.
//
// Safe by construction. An entry whose name is absolute, holds "..", passes
// through a link entry of the archive, or would pass through a link on disk
// where the archive holds a folder (restore_target.h) is refused and
// reported; nothing is ever written through a link. Files are written to a
// temporary name beside their place and renamed once the reader has checked
// their data to the end (CRC-32, or the AES authentication code), and never
// read past their declared size, so a failed or cancelled entry leaves
// nothing under its final name. Links are restored as links; modes without
// setuid, setgid or sticky bits; modification times to the nanosecond
// (folders' after their contents); owners and groups when the restore runs
// as root. Modes, times and owners go only on what the restore wrote or
// made: existing folders stay as they are. A wrong password is found before
// anything is written, and writes nothing; bytes that do not fit the
// target's free space write nothing either.
//
// Existing files follow the rule: Skip leaves them, Overwrite replaces them
// (never a folder by a file) and a link where the archive holds a folder,
// KeepBoth writes the entry beside them under keptBothName().
//
// Threads: entries are restored by one thread per CPU the process may use,
// each with a libzip handle of its own (no more than fit in the handles'
// budget, handleThreads() in libzip_handles.h), in the order of write_order.h; the
// calling thread is one of them and the call blocks until all end. One entry
// asked for reads only that entry. Memory: an EntryReader per thread
// (entry_reader.h). `cancel` stops every thread at its next block;
// `progress` is called from any of them.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "history/restore_kinds.h"
#include "restore/archive_entries.h"

struct RestoreRequest {
    QString archivePath;  // a local file
    QByteArray password;  // empty for an archive without encrypted entries
    // Entry paths, with or without the leading '/'; a folder's takes what is
    // under it. Empty: every entry.
    QStringList paths;
    // Set: exactly these entry names instead of `paths`, a folder's without
    // what is under it (one holder's share of a restore point).
    std::optional<QStringList> exactEntries;
    QString target = QStringLiteral("/");
    ExistingFiles existing = ExistingFiles::Skip;
    // The folders made under the target, shared by the calls that restore one
    // restore point's shares: its folder entries, restored last, get their
    // modes and times where an earlier share made the folder. Empty: this
    // call's own.
    std::shared_ptr<QSet<QByteArray>> madeFolders;
    // A restore point's items by entry name: each entry taken gets its
    // item's exact time and owner, which the archive's own fields hold only
    // to the second (or not at all, in an archive made before owners were
    // kept). Null: the entries' own.
    std::shared_ptr<const QHash<QString, ArchiveEntry>> itemStates;
};

struct EntryProblem {
    QString entry;   // the name in the archive
    QString reason;  // in Portuguese
};

struct RestoreReport {
    RestoreOutcome outcome = RestoreOutcome::Failed;
    QString reason;               // for Failed and WrongPassword
    qint64 restored = 0;          // files and links written
    qint64 folders = 0;           // folders made
    qint64 skipped = 0;           // existing ones left as they were
    qint64 keptBoth = 0;          // written beside an existing one
    qint64 bytes = 0;             // file bytes written
    QList<EntryProblem> refused;  // hostile names
    QList<EntryProblem> failed;   // read or write failures
    QStringList unmatched;        // paths asked for that no entry matched

    // A restore that ended before writing anything.
    static RestoreReport endedWith(RestoreOutcome outcome, const QString& reason) {
        RestoreReport report;
        report.outcome = outcome;
        report.reason = reason;
        return report;
    }
};

// The reason of RestoreOutcome::WrongPassword, as the window's box says it.
inline QString wrongPasswordText() {
    return QStringLiteral("Senha do Arquivo Incorreta!");
}

using RestoreProgress = std::function<void(qint64 doneBytes, qint64 totalBytes)>;

RestoreReport restoreArchive(const RestoreRequest& request, const std::atomic<bool>& cancel,
                             const RestoreProgress& progress = {});

// "nome (restaurado AAAA-MM-DD HHMMSS).ext": the name an entry takes beside an
// existing file of its name under KeepBoth ("nome (restaurado ...)" without an
// extension; the extension is what follows the last dot, not a leading one).
// From `number` 2 on, "nome (restaurado AAAA-MM-DD HHMMSS 2).ext".
QString keptBothName(const QString& fileName, const QDateTime& when, int number = 1);
