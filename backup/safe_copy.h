// Copies a file so that the target is never half-written and an earlier file
// of the same name is never lost: the bytes go to a temporary file in the
// target's folder, are flushed to disk, and replace the target by a rename.
#pragma once

#include <QString>

// Empty text on success, else the reason.
QString safeCopy(const QString& sourcePath, const QString& target);
