// The archive under construction: a uniquely named temporary file (O_EXCL,
// readable by its owner alone, also when it replaces a file of another mode) in
// the target's folder, renamed over the target only once it is complete and on
// disk. Until then an earlier archive of the same name stays untouched; a
// pending archive that is never committed is removed when it goes away.
#pragma once

#include <string>

#include "unique_fd.h"

namespace zip32 {

class PendingArchive {
public:
    // Throws ZipError when the target's folder is missing or not writable.
    explicit PendingArchive(const std::string& target);
    PendingArchive(const PendingArchive&) = delete;
    PendingArchive& operator=(const PendingArchive&) = delete;
    ~PendingArchive();

    int fd() const { return fd_.get(); }
    const std::string& tempPath() const { return tempPath_; }

    // Flushes to disk and renames the file (mode 0600) over the target.
    void commit();

private:
    std::string target_;
    std::string folder_;
    std::string tempPath_;
    UniqueFd fd_;
    bool committed_ = false;
};

// Fails with ZipError when a new file could not be created beside `target`:
// its folder is missing or not writable, or `target` is a folder.
void checkTargetFolder(const std::string& target);

// The absolute pattern (exclusions.h) of the temporary names that archives
// of `target` are written under: "<folder>/.<name>.*.tmp"; empty when the
// target's path holds a wildcard of its own.
std::string temporaryPattern(const std::string& target);

}  // namespace zip32
