// One item selected for the archive: what to read and under which name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace zip32 {

enum class EntryKind { File, Folder, Symlink };

struct SourceEntry {
    EntryKind kind = EntryKind::File;
    std::string path;   // where it is read from
    std::string name;   // its name in the archive; folders end with "/"
    uint64_t size = 0;  // file length, link target length, 0 for a folder
    uint32_t mode = 0;  // st_mode: type and permission bits
    uint32_t uid = 0;
    uint32_t gid = 0;
    int64_t mtime = 0;       // seconds since the epoch
    std::string linkTarget;  // the link's text, for a symbolic link
};

}  // namespace zip32
