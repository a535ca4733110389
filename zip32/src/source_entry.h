// One item selected for the archive: what to read and under which name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace zip32 {

enum class EntryKind { File, Folder, Symlink };

struct SourceEntry {
    EntryKind kind = EntryKind::File;
    std::string path;    // where it is read from
    std::string listed;  // the path it was named by, when that differs from `path`; else empty
    std::string name;    // its name in the archive; folders end with "/"
    uint64_t size = 0;   // file length, link target length, 0 for a folder
    uint32_t mode = 0;   // st_mode: type and permission bits
    uint32_t uid = 0;
    uint32_t gid = 0;
    int64_t mtime = 0;       // seconds since the epoch
    uint32_t mtimeNsec = 0;  // and nanoseconds: a file must still match both once read
    std::string linkTarget;  // the link's text, for a symbolic link

    // The path to name in a report: the one the caller knows.
    const std::string& shownPath() const { return listed.empty() ? path : listed; }
};

}  // namespace zip32
