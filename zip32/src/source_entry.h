// One item selected for the archive: what to read and under which name.
//
// Per item it holds its status (64 bytes with the offsets) and one text in
// the selection's store (text_store.h): the path it was named by, a folder's
// with "/" after it; its archive name is the tail of that path (kept apart
// only if the naming rules ever made it something else); then, only where it
// differs, the path it is read from (a listed link followed); then a link's
// target. The named path (with a folder's "/") and the read path are each
// followed by a NUL there, and so is the name, as the named path's tail or apart.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace zip32 {

enum class EntryKind : uint8_t { File, Folder, Symlink };

struct SourceEntry {
    const char* text = nullptr;  // in the selection's store
    uint32_t shownLength = 0;    // the path it was named by: text[0, shownLength)
    uint32_t nameStart = 0;      // its archive name: text[nameStart, nameStart + nameLength)
    uint32_t nameLength = 0;     // folders' names end with "/"
    uint32_t readStart = 0;      // the path it is read from, NUL-terminated
    uint32_t linkStart = 0;      // a link's target, `size` bytes
    EntryKind kind = EntryKind::File;
    uint32_t mode = 0;  // st_mode: type and permission bits
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t mtimeNsec = 0;  // with mtime: a file must still match both once read
    uint64_t size = 0;       // file length, link target length, 0 for a folder
    int64_t mtime = 0;       // seconds since the epoch

    // NUL-terminated, for the system's calls.
    const char* path() const { return text + readStart; }
    // NUL-terminated, for the service callback.
    std::string_view name() const { return {text + nameStart, nameLength}; }
    // The path to name in a report: the one the caller knows.
    std::string_view shownPath() const { return {text, shownLength}; }
    std::string_view linkTarget() const {
        return kind == EntryKind::Symlink ? std::string_view(text + linkStart, size)
                                          : std::string_view();
    }
};
static_assert(sizeof(SourceEntry) == 64, "the size the design comment gives");

}  // namespace zip32
