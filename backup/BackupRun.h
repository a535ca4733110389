// One backup run beside the UI thread: the pre-backup program, the archive's
// name, the archive through an Archiver, the secondary copy, and after a full
// success the removal of old archives (retention.h), which reads the kept
// archives' catalogue headers and so belongs on the worker too.
//
// Threads: the object lives on the UI thread. Each run has one worker thread,
// owned by `worker_` from start() until the run is collected, in one place
// (collectWorker). The worker uses the archiver until the run ends (one run at
// a time; the UI thread leaves the archiver alone meanwhile). It hands the
// overwrite question to the UI thread and waits for the answer; names,
// phases and progress are handed over to the UI thread (platform/hand_over.h)
// and emitted there, and the end is queued to it. The run works from a
// snapshot of the settings and the list taken when it starts.
//
// Cancel: stop() sets a flag that the worker reads between steps, that ends
// the pre-backup program's whole process group and the archive reader, that
// the secondary copy reads between blocks, and that the archiver's progress
// handler answers with a cancel.
#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "backup/catalogue.h"
#include "backup/outcome.h"
#include "platform/process.h"

class QThread;
class Archiver;
class TemporaryFile;
class CatalogueStage;

struct BackupSnapshot {
    QString primary;       // primary folder, trimmed
    QString secondary;     // secondary folder, trimmed; empty: no copy
    QString program;       // pre-backup program, trimmed; empty: none
    int namingScheme = 1;  // item index of the naming scheme, -1 for none
    QStringList sources;   // the source list, unchanged
    bool verify = true;    // read the archive back before copying it
    int keepNewest = 0;    // archives each folder keeps after a full success; 0: all
    // Encrypts the archive's files; empty: not encrypted.
    QByteArray archivePassword;
    int backupKind = 0;  // 0 full, 1 differential, 2 incremental (each with a catalogue)
    int fullEvery = 7;   // in the last two: runs from one full run to the next
    // The SHA-256 the history recorded for earlier archives, by file name.
    QHash<QString, QString> archiveSums;
    // When set, reads archiveSums on the worker: the history's tail is up to
    // a megabyte, on a disk busy with the last run's archive.
    std::function<QHash<QString, QString>()> readArchiveSums;
};

struct RunReport {
    BackupOutcome outcome = BackupOutcome::NoArchive;
    bool archiveWritten = false;  // the archive stands under its final name, verified
    QStringList reasons;          // why, line by line: the archive writer's lines and the run's
    Process::Ending program;      // how the pre-backup program ended
    SecondaryCopy copy = SecondaryCopy::None;
    std::optional<bool> verified;  // unset when verification was off or not reached
    qint64 archiveBytes = 0;
    QString sha256;  // the committed archive's, lowercase hex; empty: none
    qint64 entries = 0;
    std::optional<RunKind> kind;    // with a catalogue: what the archive holds
    QString base;                   // the archive it builds on; empty: none
    QStringList removedArchives;    // old archives deleted after a full success
    QStringList retentionFailures;  // one line for each that could not be
};

Q_DECLARE_METATYPE(RunReport)

class BackupRun : public QObject {
    Q_OBJECT
public:
    explicit BackupRun(Archiver& archiver);
    ~BackupRun() override;

    bool inProgress() const { return worker_ != nullptr; }

    // Starts a run; false (and nothing started) while one is in progress. An
    // empty source list starts no worker: finished() comes at once with
    // BackupOutcome::EmptyList.
    bool start(const BackupSnapshot& snapshot);

    // Cancels a run in progress and waits for its worker, which ends within
    // moments: the pre-backup program and the archive reader are killed, the
    // archive call and the secondary copy cancelled, a pending overwrite
    // question dropped. finished() is not emitted for it; the worker's result
    // is returned instead, which holds what retention removed when the
    // cancel came while it ran (retention is not cut short).
    RunReport stop();

    // Asked on the UI thread when the secondary copy exists already; true
    // replaces it. Unset, the old copy is kept.
    std::function<bool()> confirmOverwrite;

    // Called on the worker with the waiting archive's path just before it is
    // read back; tests damage the archive here.
    std::function<void(const QString& archivePath)> beforeVerificationForTests;

signals:
    // The step the run has reached ("Compactando…"), for the status label.
    void phase(const QString& text);
    void named(const QString& archiveName, const QString& archivePath);
    void progress(qint64 done, qint64 total);
    void finished(const RunReport& result);

private:
    RunReport execute(const BackupSnapshot& snapshot);
    void runProgram(const BackupSnapshot& snapshot, RunReport& result);
    void archive(const BackupSnapshot& snapshot, const CatalogueStage* stage,
                 const QString& archivePath, RunReport& result);
    void checkChainOf(const BackupSnapshot& snapshot, const Catalogue& catalogue,
                      RunReport& result);
    void verify(const QString& archivePath, const QByteArray& password, RunReport& result);
    void commit(TemporaryFile& waiting, const QString& archivePath, RunReport& result);
    void takeDigest(std::future<QString>& sum, RunReport& result);
    static bool copiesToSecondary(const BackupSnapshot& snapshot);
    void copyToSecondary(const BackupSnapshot& snapshot, const QString& archivePath,
                         const QString& archiveName, RunReport& result);
    static void removeOldArchives(const BackupSnapshot& snapshot, const QString& archiveName,
                                  RunReport& result);
    bool askOverwrite();
    void toUi(std::function<void()> call);
    void announce(const QString& text);
    void reportProgress(qint64 done, qint64 total);
    void onWorkerFinished();
    void collectWorker();

    Archiver& archiver_;
    std::unique_ptr<QThread> worker_;
    RunReport result_;
    std::atomic<bool> cancelled_{false};
};
