// Starting another program and waiting for it to end, without a shell.
// Safe to call from any thread; it touches no Qt GUI object.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>

namespace Process {

// How a started program ended.
struct Ending {
    bool started = false;         // false: it could not be started at all
    std::optional<int> exitCode;  // its exit status, when it exited
    std::optional<int> signal;    // the signal that ended it, when one did
    bool cancelled = false;       // ended by a cancel request
    bool timedOut = false;        // ended because it passed its time limit
};

// Starts the program at `programPath` (the whole text is its path, never split
// into words) in the program's own folder, with `argument` as its one argument
// when it is not empty, and waits for it to end without a time limit. A file
// without the run bit, or one the kernel cannot execute (a script without "#!"),
// is run by /bin/sh. The answer is whether the program started; its exit code
// is not looked at. An empty path starts nothing and answers false.
bool runAndWait(const QString& programPath, const QString& argument);

// The same, in a process group of its own, watching `cancel`: once it turns
// true, the whole group (the program and whatever it started) gets SIGKILL
// and the call returns within about 100 ms.
Ending runInGroup(const QString& programPath, const QString& argument,
                  const std::atomic<bool>& cancel);

// How a program run by runCollecting ended, and what it wrote.
struct Collected {
    Ending ending;
    int startError = 0;  // the error number when it could not be started
    QByteArray output;   // its whole standard output
};

// Starts the executable `programPath` with `arguments` (no shell, no folder
// change), `input` as its whole standard input and this process's standard
// error, collects its standard output and waits for it to end. `input` is
// written before the start, so it must fit a pipe's buffer (64 KiB, or one
// page for a user over the kernel's pipe quota): a longer one starts nothing
// and answers EMSGSIZE. Once `cancel` turns true, or `limit` has passed since
// the start, the program gets SIGKILL (the ending says which) and the call
// returns within about 100 ms.
Collected runCollecting(const QString& programPath, const QStringList& arguments,
                        const QByteArray& input, const std::atomic<bool>& cancel,
                        std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace Process
