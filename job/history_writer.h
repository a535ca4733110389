// The job's history lines, written on a thread of their own in the order
// they come. An append rewrites the file and syncs it to the disk, which
// waits behind the archive just written: a tenth of a second to seconds,
// too long for the UI thread.
//
// Threads: post() and flush() on the job's thread; each write's end is
// handed back to `context`'s thread, in order. The destructor writes what
// still waits, then ends the thread; ends not yet delivered are dropped
// with `context`.
#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "history/history.h"

class HistoryWriter {
public:
    using Write = std::function<void(RunHistory&)>;
    // Why the line could not be written; empty when it was.
    using Written = std::function<void(const QString& failure)>;

    explicit HistoryWriter(QObject* context);
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    void post(Write write, Written written);
    // Waits until every line posted so far is written (the program ends, or
    // a person cancelled and waits anyway); their ends still come later.
    void flush();

private:
    void work();

    struct Pending {
        RunHistory history;  // named on the job's thread
        Write write;
        Written written;
    };

    QObject* context_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> waiting_;
    bool writing_ = false;
    bool closing_ = false;
    std::thread thread_;
};
