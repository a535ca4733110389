// The backup job, the same for the window and the command line: from one
// snapshot of the settings and the list (JobRequest) it runs the pre-backup
// program, the archive, its read-back and the secondary copy (BackupRun),
// then writes the history line, removes old archives after a full success,
// decides the notification and queues the upload, whose end it records too.
// The faces start jobs, show what the signals say and answer the overwrite
// question; none of them holds any of this.
//
// Threads: the object lives on the face's thread (the window's UI thread, the
// command line's main thread), which must run an event loop. The run works on
// a worker thread of its own (BackupRun.h), retention too; uploads run one
// after another on the upload queue's worker (UploadQueue.h), which reaches
// this object only through its UploadView calls on this thread, and reads the
// catalogues an upload needs itself; history lines are written by a thread of
// their own (history_writer.h), and what the faces hear after a line waits
// for it. What stays on this thread is bounded: plain settings values, the
// history's tail read for a resumed upload (at most RunHistory::kMaxFileBytes),
// and the pin written to the settings file, which the window writes on this
// thread too, so that neither write loses the other's.
//
// Unattended rules: a job nobody started by hand never waits for a person. Its
// end is recorded and notified before any box; the overwrite question is the
// face's to answer, unattended faces answer it themselves.
//
// One job at a time per settings folder: the run lock (run_lock.h) is held
// from start() until the run and every upload it queued have ended (the
// window's resumed upload takes it too); a start meanwhile is Locked.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "backup/BackupRun.h"
#include "history/history_record.h"
#include "job/JobRequest.h"
#include "upload/UploadView.h"

class Archiver;
class HistoryWriter;
class RunHistory;
class RunLock;
class UploadQueue;

// How a run ended, as the faces need it: the history line is written already.
struct JobRunEnd {
    RunReport result;
    RunRecord record;
    std::optional<OutcomeMessage> message;  // the result box, none for a cancel
};
Q_DECLARE_METATYPE(JobRunEnd)

class BackupJob : public QObject, private UploadView {
    Q_OBJECT
public:
    // `face` shows the uploads' steps; nullptr shows nothing.
    BackupJob(Archiver& archiver, UploadFace* face);
    ~BackupJob() override;

    enum class Start { Started, Busy, Locked, Failed, Refused };
    // Starts a job. Busy: this object runs one; Locked: another job of the
    // settings folder runs; Failed: the settings folder or its lock file could
    // not be made (lockRefusal() says why of all three). Refused: it cannot run
    // (refusalOf); an unattended one leaves its history line and notification
    // first. An empty list ends at once with runEnded().
    Start start(const JobRequest& request);
    bool running() const;
    // Whether uploads are queued or running.
    bool uploading() const { return pendingUploads_ > 0; }
    const QString& lockRefusal() const { return lockRefusal_; }

    // Cancels the run in progress (no runEnded for it) and waits for its
    // worker; its history line says "cancelado" and the step it was in.
    void stop();
    // Stops the run and ends the uploads (UploadQueue::shutdown); each upload
    // cut short or never started leaves its line "cancelado".
    void shutDown();

    // Queues the upload of a run whose upload never ended (the program ended
    // or was killed first), when its archive is still there; the history is
    // read off this thread.
    void resumeUnfinishedUpload(const JobRequest& request);

    // Answers the overwrite question of the secondary copy, on this thread:
    // true replaces. `answeredItself` says a timed question took its default.
    std::function<bool(const JobRequest& request, bool& answeredItself)> confirmOverwrite;

    BackupRun& runForTests() { return *run_; }

signals:
    void named(const QString& archiveName, const QString& archivePath);
    void phase(const QString& text);
    void progress(qint64 done, qint64 total);
    void runEnded(const JobRunEnd& end);
    void uploadEnded(const UploadRecord& record);
    // Every run and upload has ended: the command line may leave.
    void idle();
    void notify(const QString& line);
    // The history could not be written or read; the reason.
    void historyProblem(const QString& reason);
    // A new server pin was stored in the settings.
    void serverKeyStored(const QString& pin);

private:
    std::optional<Start> takeLock();
    void releaseLockWhenDone();
    void recordCancelledUploads();
    void finishRun(const RunReport& result);
    RunRecord recordOf(const RunReport& result) const;
    void refuse(const JobRequest& request, const QString& reason);
    void append(std::function<void(RunHistory&)> write);
    void inOrder(std::function<void()> step);
    void runWaitingSteps();
    void flushHistory();
    void enqueueUpload(const QString& archivePath, RunTrigger trigger, bool removesOldArchives,
                       const SettingsSnapshot& settings);
    void emitIdleWhenDone();

    // UploadView, called by the upload queue on this thread.
    void uploadStarted() override;
    void uploadsDone() override;
    ConnectionValues connectionValues(const QString& archivePath) override;
    void uploadStatus(UploadStep step, const QString& text) override;
    void uploadProgress(qint64 sent, qint64 total) override;
    void uploadFailed(const QString& message) override;
    void storeServerKey(const QString& pin) override;
    void uploadFinished(const UploadReport& report) override;

    UploadFace* face_;
    std::unique_ptr<BackupRun> run_;
    std::unique_ptr<UploadQueue> uploads_;
    std::unique_ptr<RunLock> lock_;
    std::unique_ptr<HistoryWriter> history_;
    int writesPending_ = 0;
    std::deque<std::function<void()>> waitingSteps_;  // after the lines asked for before them
    bool finishing_ = false;                          // the run's line is being written
    JobRequest request_;                              // the job in progress, or the last one
    SettingsSnapshot uploadSettings_;                 // what the next upload connects with
    QString archiveName_, archivePath_;
    QDateTime start_;
    bool overwriteAnsweredItself_ = false;
    QString lockRefusal_;
    int pendingUploads_ = 0;
    struct QueuedUpload {
        RunTrigger trigger;
        QString archivePath;
        QString destination;
    };
    std::deque<QueuedUpload> queuedUploads_;  // in order
    QString phase_;                           // the run's step, for a cancel's line
};
