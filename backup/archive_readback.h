// Reads an archive back in full with libzip, a reader we did not write: the
// central directory is checked for consistency with the local headers, and
// every entry is read to its end, at which libzip compares its size and
// CRC-32 (or, for AES entries, their authentication code) with the
// directory's. The quorvel-verify program runs it (see archive_verifier.h).
//
// Older AES entries. Our writer once made every AES entry AE-2 with CRC 0,
// which libzip fails for 20 bytes or more. Such a deflated entry is read with
// ZIP_FL_COMPRESSED: libzip still decrypts it and checks its authentication
// code, and zlib inflates it here, to its end and to the directory's size. A
// stored one has no deflate step to leave out, and libzip checks its CRC
// whatever the flags, so its raw bytes are read (ZIP_FL_ENCRYPTED, exactly
// the directory's compressed size) and WinZipAesCheck (winzip_aes_check.h)
// checks the password's verification value and the authentication code with
// libcrypto. A wrong password fails with libzip's own text for it ("Wrong
// password provided"), damaged data with the code differing.
//
// First the entries must pass the verdict a restore gives them
// (entry_checks.h): no two entries for one place, no entry sharing bytes with
// another or running into the central directory. It is given on the handle
// opened with libzip's consistency check, and where that check refuses the
// archive, on one opened without it: the check refuses some faults (a name
// twice) without naming them. Names are the stored bytes (entryName()), shown
// escaped in the reasons.
//
// Threads: one per CPU the process may use (usableCpuCount(), not the
// machine's), never more than the entries, nor than the handles' directories
// fit in libzip_handles.h's budget (handleThreads()). A libzip handle is not shared
// between threads, so each holds one, and libzip reads the central directory
// once per thread: the calling thread reads on the verdict's handle, and
// opens the others' once the verdict's memory is freed, for them to take it. The verdict walks the
// directory once more for the entries' offsets (entry_checks.h). One order of the entries, largest
// first, is shared by the threads, each taking the next entry from a shared cursor, so that no
// large entry is left to one thread at the end.
//
// Memory, per entry: libzip's own record of it in each thread's handle (its
// directory record, name and extra fields: most of what a read-back holds),
// and its place in the order (8 bytes); while the verdict is given, before
// any thread starts, its name, kind and two offsets, and its key among the
// names. Per thread: one 256 KiB buffer (halved into input and output while
// an older AES entry is inflated; a stored one passes through it to the
// check, which keeps only its salt and code).
#pragma once

#include <QByteArray>
#include <QString>

struct ReadBackReport {
    bool ok = false;
    QString reason;  // why it failed: the entry and libzip's text, or the reader's trouble
    qint64 entries = 0;
};

// `password` opens encrypted entries; empty for an archive without them.
ReadBackReport readBackArchive(const QString& path, const QByteArray& password);
