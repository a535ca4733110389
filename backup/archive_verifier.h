// Reads a committed archive back in full with libzip, a reader we did not
// write, before the run copies or uploads it: the central directory is
// checked for consistency, and every entry is read to its end, at which libzip
// compares its size and CRC-32 (or, for AES entries, their authentication
// code) with the directory's.
//
// Threads: one per CPU the process may use, each taking the next entry,
// largest first, so that no large entry is left to one thread at the end; each
// thread opens the archive on its own, since a libzip handle is not shared
// between threads. The calling thread waits for them all. Memory: one 256 KiB
// buffer per thread.
#pragma once

#include <QByteArray>
#include <QString>

struct Verification {
    bool ok = false;
    QString reason;     // why it failed: the entry and libzip's text
    qint64 entries = 0;
};

// `password` opens encrypted entries; empty for an archive without them.
Verification verifyArchive(const QString& path, const QByteArray& password = {});
