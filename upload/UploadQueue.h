// Uploads of archives to the server, one after another.
//
// Threads. The backup job (job/BackupJob.h) owns the queue and calls
// enqueue() and shutdown() on its thread, the face's (the window's UI
// thread, the command line's main thread). One worker thread, started with
// the queue, takes the archives in the order they came and runs a thupload
// for each; a request that comes while an upload runs waits its turn with
// its own archive values. The face hears uploadStarted() from each upload and
// uploadsDone() only from the last one, when no archive waits.
//
// Ownership. The archives waiting, the destination and the closing flag live
// in a shared state held by the queue and by the worker, so the client is
// used by one upload at a time and never destroyed under a running transfer.
// The worker reaches the job only through a UiLink: each step is posted to
// the job's thread; the worker waits for the steps that give it values or
// record the upload, never for a failure's message, so one upload's box
// never holds the next upload (uthreadUpload.h).
//
// Shutdown. shutdown() drops the waiting archives, closes the link (a worker
// waiting for a step on the job's thread is released at once; none runs any more),
// aborts the running transfer, then waits at most 5 s for the worker. The
// job's thread does not have to run events meanwhile, so the worker can never
// wait on it. A worker that has not ended by then (a server that does not
// let go) is left to end on its own: it then touches neither the job nor
// anything but the shared state, which it keeps alive until it ends.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <thread>

#include "upload/UploadView.h"

class UiLink;

class UploadQueue {
public:
    // `view` must outlive the queue, or shutdown() must be called before it goes.
    explicit UploadQueue(UploadView& view);
    ~UploadQueue();  // shuts down
    UploadQueue(const UploadQueue&) = delete;
    UploadQueue& operator=(const UploadQueue&) = delete;

    // Queues an upload of the archive at `archivePath` under the name `archiveName`.
    // `removesOldArchives`: the run that wrote the archive was a full, verified
    // success, so remote retention may follow the upload; otherwise it does not.
    // Ignored once shut down. The job's thread.
    void enqueue(const QString& archivePath, const QString& archiveName, bool removesOldArchives);

    // Ends the uploads: see above. True when the worker has ended; false when
    // it was left to end on its own after 5 s. The job's thread; later calls
    // return at once.
    bool shutdown();

private:
    struct Shared;
    static void work(std::shared_ptr<Shared> shared, std::shared_ptr<UiLink> ui);

    QObject uiContext_;  // where the worker's steps are delivered, on the job's thread
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<UiLink> ui_;
    std::thread worker_;
};
