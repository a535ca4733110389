// Starting another program and waiting for it to end, without a shell.
// Safe to call from any thread; it touches no Qt GUI object.
#pragma once

#include <QString>

#include <atomic>
#include <optional>

namespace Process {

// How a started program ended.
struct Ending {
    bool started = false;         // false: it could not be started at all
    std::optional<int> exitCode;  // its exit status, when it exited
    std::optional<int> signal;    // the signal that ended it, when one did
    bool cancelled = false;       // ended by a cancel request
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

}  // namespace Process
