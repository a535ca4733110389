// The run history: historico.jsonl in the settings folder (AppPaths), one
// record a line (history_record.h), oldest first. The file, and the
// settings folder when it is missing, are made by the first record, never at
// start, and kept under 1 MiB by dropping its oldest lines.
//
// Each append rewrites the whole file through AtomicFile::replace, so a crash
// or a kill during the write leaves the old file or the new one, never a torn
// line. The file is never written through a link or into anything but a
// regular file, and never read beyond its last 1 MiB; a line that does not
// parse is skipped and counted. Lists of lines in a record (reasons, removed
// archives) are cut to a bounded size with a line that says how many were left
// out, so one run cannot push the others out of the file.
//
// Threads: any; appends are read, modify, replace under an exclusive flock of
// ".historico.lock" beside the file, which also orders the appends of other
// processes of the same settings folder. An append reads and writes at most
// 1 MiB and syncs it to disk.
// Failures raise Error with the path and the system's reason.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

#include "history/history_record.h"

struct HistoryView {
    QList<RunRecord> runs;                 // the newest runs, newest first
    QList<UploadRecord> uploads;           // the newest uploads, newest first
    std::optional<RunRecord> lastSuccess;  // the newest run whose outcome is "sucesso"
    QList<RestoreRecord> restores;         // the newest restores, newest first
    std::optional<QDateTime> oldestStart;  // start of the oldest record in the file
    int unreadableLines = 0;               // lines skipped as not a record
};

// The newest run whose archive was queued for upload when no upload line
// followed it (the program ended, or was killed, before the upload did); none
// when that run's upload ended, or a later run queued an upload of its own.
std::optional<RunRecord> unfinishedUpload(const HistoryView& view);

// The SHA-256 each archive had when its run made it, by file name, as the
// history's run lines recorded it; for a name made more than once, the
// newest run's.
QHash<QString, QString> recordedSums(const HistoryView& view);
// The same from this settings folder's history. One that cannot be read
// gives none: the copies are then read unchecked and catalogues lack the
// sums, as before sums were kept, while the history's own fault is told by
// whoever writes to it.
QHash<QString, QString> recordedSums();

class RunHistory {
public:
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    // The history in the settings folder (AppPaths).
    RunHistory();
    explicit RunHistory(QString path);

    const QString& path() const { return path_; }

    void append(const RunRecord& record);
    void append(const UploadRecord& record);
    void append(const RestoreRecord& record);

    // The newest `newest` runs, uploads and restores, and the newest success among all
    // lines. A missing file is an empty history.
    HistoryView read(int newest = 100) const;

    // The newest `newest` lines that are records, of every kind, as
    // the file holds them, newest first.
    QList<QJsonObject> newestLines(int newest) const;

private:
    void appendLine(const QByteArray& line);

    QString path_;
    bool inSettingsDir_ = false;  // the settings folder is made at the first append
};
