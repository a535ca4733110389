// Path arithmetic on source names and the names entries get in the archive.
// Paths are bytes in no fixed encoding, handled lexically: "." and ".." are
// resolved in the text, so no entry name ever climbs out of its folder.
#pragma once

#include <string>
#include <string_view>

namespace selection {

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

// The process's current folder; "/" when it cannot be told.
std::string currentFolder();

// Where `path` really is: every link on it followed (realpath); empty when
// that cannot be told (a part is missing, a loop, no permission). With
// currentFolder(), the only functions here that ask the system.
std::string realPath(const std::string& path);

// How entry names are formed from paths.
struct NamingRules {
    std::string rootDir;       // normalised; names below it are relative to it; empty = none
    bool junkFolders = false;  // bare file names
};

// The entry name for `path`, without the folder suffix "/"; empty when the path
// gives no entry (the root folder itself, the naming root itself).
std::string entryName(const std::string& path, const NamingRules& rules);

}  // namespace selection
