// The upload worker's only way to the backup job and its face. A step runs
// on the job's thread (the UI thread in the window) with the view: run()
// waits until it has run, post() does not wait.
//
// close() (the job's thread) ends the link: from then on no step runs, and a
// worker waiting in run() is released at once. So the job's thread never has
// to serve the worker while it shuts down, and nothing reaches the view once
// the queue has closed the link. The link is shared (make_shared) by the queue,
// the worker and the steps in flight, so none of them outlives it.
#pragma once

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "upload/UploadView.h"

class UiLink : public std::enable_shared_from_this<UiLink> {
public:
    using Step = std::function<void(UploadView&)>;

    // `context` lives on the job's thread and stays alive until close().
    UiLink(QObject* context, UploadView* view);

    // False when the link is closed: the step did not run, or the link was
    // closed while it ran. A step captures what it needs by value.
    bool run(Step step);
    void post(Step step);

    void close();

private:
    bool isOpen() const;

    mutable std::mutex mutex_;
    std::condition_variable stepDone_;
    bool open_ = true;
    QObject* context_;
    UploadView* view_;
};
