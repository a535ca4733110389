#include "job/history_writer.h"

#include "platform/error.h"
#include "platform/hand_over.h"

HistoryWriter::HistoryWriter(QObject* context)
    : context_(context), thread_(&HistoryWriter::work, this) {}

HistoryWriter::~HistoryWriter() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void HistoryWriter::post(Write write, Written written) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back({RunHistory(), std::move(write), std::move(written)});
    }
    changed_.notify_all();
}

void HistoryWriter::flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && !writing_; });
}

// A history that cannot be written (a link, a FIFO or a folder in its place,
// a full disk) is only reported: the job goes on.
void HistoryWriter::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // closing, nothing left
        Pending next = std::move(waiting_.front());
        waiting_.pop_front();
        writing_ = true;
        lock.unlock();
        QString failure;
        try {
            next.write(next.history);
        } catch (const Error& error) {
            failure = error.message();
        }
        postHandedOver(context_,
                       [written = std::move(next.written), failure] { written(failure); });
        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
}
