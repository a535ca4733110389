// Reads an archive back in full with libzip, a reader we did not write: the
// central directory is checked for consistency with the local headers, and
// every entry is read to its end, at which libzip compares its size and
// CRC-32 (or, for AES entries, their authentication code) with the
// directory's. The quorvel-verify program runs it (see archive_verifier.h).
//
// Threads: one per CPU the process may use. Each opens the archive on its own,
// since a libzip handle is not shared between threads; the first also checks
// the directory's consistency while the others already read. Each sorts the
// entries the same way, largest first, and takes the next one from a shared
// cursor, so that no large entry is left to one thread at the end. The calling
// thread is one of them. Memory: one 256 KiB buffer per thread.
#pragma once

#include <QByteArray>
#include <QString>

struct Verification {
    bool ok = false;
    QString reason;  // why it failed: the entry and libzip's text, or the reader's trouble
    qint64 entries = 0;
};

// `password` opens encrypted entries; empty for an archive without them.
Verification readBackArchive(const QString& path, const QByteArray& password);
