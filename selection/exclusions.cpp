/*
 * Keeps exclusion patterns as lists of path parts and decides, path by path, what they remove.
 * add() normalises a pattern and may store a second form for a folder reached through a link;
 * leaveOut() tries the patterns in the order they were added and raises a counter on the first
 * hit. summary() turns those counters into text, so it is complete only after the last leaveOut()
 * call.
 */
#include "selection/exclusions.h"

#include <cstddef>

#include "selection/name_pattern.h"
#include "selection/path_names.h"

namespace selection {

namespace {

// Gives "a" and "b" for "/a/b", and no parts at all for "/".
std::vector<std::string> partsOf(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 1;  // paths here are absolute and normalised
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void Exclusions::add(const std::string& pattern, const std::string& base) {
    Pattern entry;
    entry.text = absolutePath(pattern, base);
    const Parts parts = partsOf(entry.text);
    entry.forms.push_back(parts);

    // The fixed folder: the parts before the first wildcard, and never the last
    // part (a link named there is left out as the link it is).
    size_t fixed = 0;
    while (fixed + 1 < parts.size() && !hasWildcard(parts[fixed])) ++fixed;
    std::string folder;
    for (size_t i = 0; i < fixed; ++i) folder += "/" + parts[i];
    if (!folder.empty()) {
        const std::string real = realPath(folder);
        // A folder that cannot be resolved gives an empty string, and the pattern keeps its first
        // form alone.
        if (!real.empty() && real != folder) {
            Parts resolved = partsOf(real);
            resolved.insert(resolved.end(), parts.begin() + static_cast<std::ptrdiff_t>(fixed),
                            parts.end());
            entry.forms.push_back(std::move(resolved));
        }
    }
    patterns_.push_back(std::move(entry));
}

bool Exclusions::leaveOut(const std::string& path, const std::string& otherPath, bool folder) {
    for (Pattern& pattern : patterns_) {
        for (const Parts& form : pattern.forms) {
            if (matches(form, path) || (!otherPath.empty() && matches(form, otherPath))) {
                ++(folder ? pattern.folders : pattern.files);
                return true;
            }
        }
    }
    return false;
}

// Part by part, without building the path's parts.
bool Exclusions::matches(const Parts& pattern, std::string_view path) {
    size_t start = 1;
    for (const std::string& part : pattern) {
        if (start > path.size()) return false;
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (!matchesPattern(path.substr(start, end - start), part)) return false;
        start = end + 1;
    }
    // Path parts left over mean no match: "/a/b" fails against the single part "a". Items below an
    // excluded folder do not match through it, so the caller must not descend into that folder.
    return start > path.size();
}

std::vector<std::string> Exclusions::summary() const {
    std::vector<std::string> lines;
    for (const Pattern& pattern : patterns_) {
        if (pattern.files == 0 && pattern.folders == 0) continue;
        std::string what;
        if (pattern.files > 0) what = counted(pattern.files, "file", "files");
        if (pattern.files > 0 && pattern.folders > 0) what += " and ";
        if (pattern.folders > 0) what += counted(pattern.folders, "folder", "folders");
        lines.push_back("left out " + what + " matching " + pattern.text);
    }
    return lines;
}

}  // namespace selection
