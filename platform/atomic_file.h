// Bounded reads and all-or-nothing replacement of the program's own small files
// (the settings file, the source list). Any thread; no shared state.
//
// Only a regular file is read or replaced. The path's last part is opened with
// O_NOFOLLOW | O_NONBLOCK and checked with fstat, so a symbolic link, FIFO,
// device, socket or folder in the file's place is refused: it is never read
// (no hang on a FIFO, no endless read of a device), never written through and
// never replaced. A read holds at most kMaxReadSize bytes in memory.
//
// A replaced file is never seen half-written, also after a crash or a power
// cut: the new content goes to a uniquely named temporary file in the same
// folder, gets the old file's owner, group and mode, is flushed to disk and is
// renamed over the target.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <optional>

namespace AtomicFile {

// The largest file read. Larger files are refused with "File too large"
// instead of being read whole into memory.
constexpr qint64 kMaxReadSize = 16 * 1024 * 1024;

// What mode a replaced file gets.
enum class ModeRule {
    KeepExisting,  // an existing file keeps its mode; a new one gets the mode less the umask
    Always,        // the file gets exactly the mode, whatever it had before
};

// Replaces the regular file at `path` with `bytes` (or creates it). The new
// file keeps the owner and group of the old one. On failure the old file is
// left as it was, no temporary file remains, and Error is raised carrying only
// the reason (such as "Permission denied" or "Is a symbolic link"), so that
// callers word their own message. Owner and group that cannot be kept (a
// file of another user, written without the right to give it away) fail the
// write.
void replace(const QString& path, const QByteArray& bytes, mode_t mode, ModeRule rule);

// The whole content of the regular file at `path`; nothing when no file (and
// no link) of that name exists. Raises Error with the reason when something
// else stands there, the file cannot be read, or it holds more than
// kMaxReadSize bytes.
std::optional<QByteArray> readIfExists(const QString& path);

// The system's text for an error number, such as "Permission denied".
QString systemReason(int errorNumber);

}  // namespace AtomicFile
