/*
 * Normalises, splits and joins paths as text and derives entry names from them. absolutePath()
 * collects the parts of base and name in one list through appendParts(). splitPath(), joinPath()
 * and entryName() rely on that normalised shape, which has no trailing slash except in "/" itself.
 */
#include "selection/path_names.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace selection {

namespace {

// The parts are views into text, which must outlive them.
void appendParts(std::string_view text, std::vector<std::string_view>& parts) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            // A ".." with nothing left to remove is ignored, so base "/a" with name "../../b"
            // gives "/b".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
}

}  // namespace

std::string absolutePath(std::string_view name, std::string_view base) {
    std::vector<std::string_view> parts;
    if (name.empty() || name.front() != '/') appendParts(base, parts);
    appendParts(name, parts);
    std::string path;
    for (std::string_view part : parts) {
        path += '/';
        path += part;
    }
    return path.empty() ? std::string("/") : path;
}

PathParts splitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string currentFolder() {
    // With a null buffer getcwd allocates the result itself, so it has to be released with free.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

std::string realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string entryName(const std::string& path, const NamingRules& rules) {
    if (rules.junkFolders) return splitPath(path).last;
    const std::string& root = rules.rootDir;
    if (!root.empty() && root != "/" && path.size() >= root.size() &&
        path.compare(0, root.size(), root) == 0) {
        if (path.size() == root.size()) return {};
        // The byte after the prefix must be a slash: with root "/data", "/data/x" gives "x", while
        // "/database" falls through and gives "database".
        if (path[root.size()] == '/') return path.substr(root.size() + 1);
    }
    return path.size() > 1 ? path.substr(1) : std::string();
}

}  // namespace selection
