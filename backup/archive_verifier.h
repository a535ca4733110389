// The backup's check of a committed archive before it is copied or uploaded:
// the quorvel-verify program reads it back in full with libzip (see
// archive_readback.h), in a process of its own, so that a reader crashing on
// a damaged archive fails the check instead of ending the window. Found in
// the program's private folders (AppPaths::privateDirs); the password reaches
// it through a pipe, never its arguments. Any thread; blocks until the
// reader ends, or until `cancel` turns true, which kills the reader within
// about 100 ms (a failure whose reason says so).
//
// A reader that never ends (a hung disk, a broken build of the reader) must
// not hold the run for ever: it is killed past a time limit that grows with
// the archive's size and that a healthy read-back never reaches (minutes
// plus 1 s for every 2 MB; a read-back here takes about 2 s per GB).
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <optional>

#include "backup/archive_readback.h"  // ReadBackReport, the reader's report

// `password` opens encrypted entries; empty for an archive without them.
ReadBackReport verifyArchive(const QString& path, const QByteArray& password,
                             const std::atomic<bool>& cancel);

// Whether a read-back failed for a wrong or missing password: libzip's words
// for it, which the reader reports.
bool failedForPassword(const QString& reason);

// The longest a read-back of an archive of `bytes` may take.
std::chrono::milliseconds readBackTimeLimit(qint64 bytes);
// A seam for tests, which shorten the limit; unset gives the rule above.
void setReadBackTimeLimitForTests(std::optional<std::chrono::milliseconds> limit);

// The reader's file name in the private folders.
inline constexpr char kVerifierProgram[] = "quorvel-verify";
