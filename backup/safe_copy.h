// Copies a file so that the target is never half-written and an earlier file
// of the same name is never lost: the bytes go to a temporary file in the
// target's folder (".<name>.<random>.tmp", which the run's sweep knows), made
// readable by its owner alone, are flushed to disk, and replace the target by
// a rename. A link under the target's name is replaced by the copy; the file
// it pointed to is never written.
#pragma once

#include <QString>

#include <atomic>

// Empty text on success, else the reason. Once `cancel` turns true the copy
// stops at its next 1 MiB block, and the target is left as it was.
QString safeCopy(const QString& sourcePath, const QString& target, const std::atomic<bool>& cancel);

// The temporary name's prefix for `target` in its folder: "<folder>/.<name>.".
QByteArray temporaryPrefixFor(const QString& target);
