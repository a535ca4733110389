/*
 * Hands steps from a worker to the context's thread, with one mutex guarding the open flag and one
 * condition variable waking run(). Each posted step tests the flag again when its turn comes, so
 * close() also stops steps queued earlier.
 */
#include "upload/UiLink.h"

#include "platform/hand_over.h"

UiLink::UiLink(QObject* context, UploadView* view) : context_(context), view_(view) {}

bool UiLink::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool UiLink::run(Step step) {
    // Shared, since run() may return on close() while the posted lambda still holds it.
    auto done = std::make_shared<bool>(false);
    std::unique_lock lock(mutex_);
    if (!open_) return false;
    // Posted under the lock: close() cannot slip in, so the context is alive.
    postHandedOver(context_, [self = shared_from_this(), step = std::move(step), done] {
        if (!self->isOpen()) return;
        // The mutex is free here, so a step may itself call close().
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
    postHandedOver(context_, [self = shared_from_this(), step = std::move(step)] {
        if (self->isOpen()) step(*self->view_);
    });
}

void UiLink::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    stepDone_.notify_all();
}
