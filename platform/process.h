// Starting another program and waiting for it to end, without a shell.
// Safe to call from any thread; it touches no Qt GUI object.
#pragma once

#include <QString>

namespace Process {

// Starts the program at `programPath` (the whole text is its path, never split
// into words) in the program's own folder, with `argument` as its one argument
// when it is not empty, and waits for it to end without a time limit. A file
// without the run bit, or one the kernel cannot execute (a script without "#!"),
// is run by /bin/sh. The answer is whether the program started; its exit code
// is not looked at. An empty path starts nothing and answers false.
bool runAndWait(const QString& programPath, const QString& argument);

}  // namespace Process
