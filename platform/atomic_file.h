// Whole-file reads and all-or-nothing replacement of small files (the settings
// file, the source list). A replaced file is never seen half-written, also
// after a crash or a power cut: the new content goes to a uniquely named
// temporary file in the same folder, is flushed to disk, and is renamed over
// the target. Any thread; no shared state.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <optional>

namespace AtomicFile {

// Replaces the file at `path` with `bytes`. A new file gets `newFileMode`
// (less the umask); an existing file keeps its mode. When `path` is a symbolic
// link, the file it points to is replaced. On failure the old file is left as
// it was, no temporary file remains, and Error is raised carrying only the
// system's reason (such as "Permission denied"), so that callers word their
// own message.
void replace(const QString& path, const QByteArray& bytes, mode_t newFileMode);

// The whole content of the file at `path`; nothing when no such file exists.
// Raises Error with the system's reason when it exists but cannot be read.
std::optional<QByteArray> readIfExists(const QString& path);

// The system's text for an error number, such as "Permission denied".
QString systemReason(int errorNumber);

}  // namespace AtomicFile
