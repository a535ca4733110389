#include "upload/UiLink.h"

namespace {

// Qt's queued call carries a step to the UI thread under Qt's own locks,
// which the thread checker cannot see (Qt is not built with it). Posting
// under this lock, and taking it first when the call arrives, makes that same
// ordering visible. The UI thread never holds it while it waits for anything.
std::mutex& handOver() {
    static std::mutex mutex;
    return mutex;
}

template <typename Call>
void postToUi(QObject* context, Call call) {
    std::lock_guard posting(handOver());
    QMetaObject::invokeMethod(
        context,
        [call = std::move(call)] {
            { std::lock_guard arrived(handOver()); }
            call();
        },
        Qt::QueuedConnection);
}

}  // namespace

UiLink::UiLink(QObject* context, UploadView* view) : context_(context), view_(view) {}

bool UiLink::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool UiLink::run(Step step) {
    auto done = std::make_shared<bool>(false);
    std::unique_lock lock(mutex_);
    if (!open_) return false;
    // Posted under the lock: close() cannot slip in, so the context is alive.
    postToUi(context_, [self = shared_from_this(), step = std::move(step), done] {
        if (!self->isOpen()) return;
        step(*self->view_);
        std::lock_guard stepLock(self->mutex_);
        *done = true;
        self->stepDone_.notify_all();
    });
    stepDone_.wait(lock, [&] { return *done || !open_; });
    return *done && open_;
}

void UiLink::post(Step step) {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    postToUi(context_, [self = shared_from_this(), step = std::move(step)] {
        if (self->isOpen()) step(*self->view_);
    });
}

void UiLink::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    stepDone_.notify_all();
}
