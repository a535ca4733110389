// Work the UI thread must not wait for (reading archives' central
// directories, asking a server for its listing), each piece on a thread of
// its own. What a piece found reaches the UI thread through postHandedOver,
// so the thread checker sees the order; nothing runs there once the context
// is gone.
//
// Threads: start() and the destructor on the context's thread only. The
// destructor waits for the pieces still running (a server's listing ends at
// the upload's time limits), so no piece outlives what its result refers to.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

class BackgroundWork {
public:
    // What a piece gives back: the call that shows its result on the UI thread.
    using Piece = std::function<std::function<void()>()>;

    explicit BackgroundWork(QObject* context) : context_(context) {}
    ~BackgroundWork() = default;  // the threads join as the list ends
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs `piece` on a new thread; an error it raises goes to `failed`, with
    // its message, on the UI thread instead.
    void start(Piece piece, std::function<void(const QString&)> failed);

    // Whether a piece has not handed its result over yet.
    bool busy() const;

private:
    struct Running {
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread;
    };

    QObject* context_;
    std::list<Running> running_;
};
