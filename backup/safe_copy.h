// Copies a file so that the target is never half-written and an earlier file
// of the same name is never lost: the bytes go to a temporary file in the
// target's folder, are flushed to disk, and replace the target by a rename.
#pragma once

#include <QString>

#include <atomic>

// Empty text on success, else the reason. Once `cancel` turns true the copy
// stops at its next 1 MiB block, and the target is left as it was.
QString safeCopy(const QString& sourcePath, const QString& target, const std::atomic<bool>& cancel);
