/*
 * Feeds archives to one worker thread through a mutex-guarded deque and ends that thread within a
 * bounded wait. enqueue() adds and notifies, work() runs a thupload for each archive next() gives
 * it, and markEnded() tells shutdown() that the loop is over. One condition variable serves both
 * sides: the worker waits on it for archives, shutdown() for workerEnded.
 */
#include "upload/UploadQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "upload/UiLink.h"
#include "upload/any_destination.h"
#include "upload/uthreadUpload.h"

namespace {

constexpr std::chrono::seconds kShutdownWait{5};

struct Archive {
    QString archivePath;
    QString archiveName;
    bool removesOldArchives = false;
};

}  // namespace

struct UploadQueue::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Archive> waiting;
    bool closing = false;
    bool workerEnded = false;
    AnyDestination client;

    // Blocks until an archive waits; nothing once closing.
    std::optional<Archive> next() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return closing || !waiting.empty(); });
        if (closing) return std::nullopt;
        Archive archive = std::move(waiting.front());
        waiting.pop_front();
        return archive;
    }

    bool noneWaiting() {
        std::lock_guard lock(mutex);
        return waiting.empty();
    }

    void markEnded() {
        std::lock_guard lock(mutex);
        workerEnded = true;
        changed.notify_all();
    }
};

// Members are built in the header's order, so uiContext_, shared_ and ui_ exist before worker_
// starts and uses them.
UploadQueue::UploadQueue(UploadView& view)
    : shared_(std::make_shared<Shared>()),
      ui_(std::make_shared<UiLink>(&uiContext_, &view)),
      worker_(&UploadQueue::work, shared_, ui_) {}

UploadQueue::~UploadQueue() {
    shutdown();
}

void UploadQueue::work(std::shared_ptr<Shared> shared, std::shared_ptr<UiLink> ui) {
    while (std::optional<Archive> archive = shared->next()) {
        // noneWaiting() goes in as a callback, so it answers for the moment it is called: an
        // archive queued during this upload counts.
        thupload upload(*ui, shared->client, archive->archivePath, archive->archiveName,
                        archive->removesOldArchives, [shared] { return shared->noneWaiting(); });
        upload.Execute();
    }
    shared->markEnded();
}

void UploadQueue::enqueue(const QString& archivePath, const QString& archiveName,
                          bool removesOldArchives) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closing) return;
        shared_->waiting.push_back({archivePath, archiveName, removesOldArchives});
    }
    shared_->changed.notify_all();
}

bool UploadQueue::shutdown() {
    {
        std::lock_guard lock(shared_->mutex);
        // The destructor calls shutdown() again after an explicit call; returning here keeps
        // worker_ from being joined or detached twice.
        if (shared_->closing) return shared_->workerEnded;
        shared_->closing = true;
        shared_->waiting.clear();
        shared_->changed.notify_all();
    }
    // The mutex is released by now, because the worker needs it in next() and markEnded() to
    // finish.
    ui_->close();
    shared_->client.abort();
    std::unique_lock lock(shared_->mutex);
    const bool ended =
        shared_->changed.wait_for(lock, kShutdownWait, [this] { return shared_->workerEnded; });
    lock.unlock();
    if (ended)
        worker_.join();
    else
        worker_.detach();
    return ended;
}
