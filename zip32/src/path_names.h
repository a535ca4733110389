// Path arithmetic on source names and the names entries get in the archive.
// Paths are handled lexically, as the original platform does: "." and ".."
// are resolved in the text, so no entry name ever climbs out of its folder.
#pragma once

#include <string>
#include <string_view>

namespace zip32 {

// `name` made absolute against `base` (itself absolute) and normalised:
// repeated "/" collapsed, "." dropped, ".." resolved; "/" for the root.
std::string absolutePath(std::string_view name, std::string_view base);

// The folder part and the last part of a normalised path ("/a/b" -> "/a", "b").
struct PathParts {
    std::string folder;
    std::string last;
};
PathParts splitPath(const std::string& path);

// `folder` + "/" + `name`, without doubling the root's slash.
std::string joinPath(const std::string& folder, const std::string& name);

// Where `path` really is: every link on it followed (realpath); empty when
// that cannot be told (a part is missing, a loop, no permission). The one
// function here that asks the system.
std::string realPath(const std::string& path);

// How entry names are formed from paths.
struct NamingRules {
    std::string rootDir;       // normalised; names below it are relative to it; empty = none
    bool junkFolders = false;  // bare file names
};

// The entry name for `path`, without the folder suffix "/"; empty when the path
// gives no entry (the root folder itself, the naming root itself).
std::string entryName(const std::string& path, const NamingRules& rules);

// True when `text` is well-formed UTF-8 (which plain ASCII is) without a
// control character (below 0x20, or 0x7F): a name that may carry the UTF-8
// flag. Readers refuse a flagged name with control characters, so any other
// name goes in as its bytes, unflagged, as Info-ZIP stores it.
bool isPlainUtf8(std::string_view text);

// `text` on one line a person can read: each byte that is not part of
// well-formed UTF-8, and each control character, as "\xHH" (uppercase hex),
// so that a path can neither break a report's UTF-8 nor forge a line.
std::string shownText(std::string_view text);

}  // namespace zip32
