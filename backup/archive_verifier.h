// The backup's check of a committed archive before it is copied or uploaded:
// the quorvel-verify program reads it back in full with libzip (see
// archive_readback.h), in a process of its own, so that a reader crashing on
// a damaged archive fails the check instead of ending the window. Found in
// the program's private folders (AppPaths::privateDirs); the password reaches
// it through a pipe, never its arguments. Any thread; blocks until the
// reader ends, or until `cancel` turns true, which kills the reader within
// about 100 ms (a failure whose reason says so).
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

#include "backup/archive_readback.h"  // Verification, the reader's report

// `password` opens encrypted entries; empty for an archive without them.
Verification verifyArchive(const QString& path, const QByteArray& password,
                           const std::atomic<bool>& cancel);

// The reader's file name in the private folders.
inline constexpr char kVerifierProgram[] = "quorvel-verify";
