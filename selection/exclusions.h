// Exclusion patterns: the names of the command record that begin with "-x "
// (zip32.h). A pattern is a path whose parts may hold the wildcards of
// name_pattern.h; "*" and "?" match within one part, never across a "/". An
// item whose path matches is left out with everything below it. Each pattern
// counts what it left out, for one line per pattern that left something out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace selection {

// The prefix that makes a name of the command record an exclusion pattern.
inline constexpr std::string_view kExclusionPrefix = "-x ";

class Exclusions {
public:
    // `pattern` is absolute or relative to `base`, and normalised like a
    // source name. When the part before its first wildcard leads through a
    // link, the pattern also matches the place the link leads to.
    void add(const std::string& pattern, const std::string& base);

    bool empty() const { return patterns_.empty(); }

    // True when `path`, or `otherPath` (the same item reached another way;
    // may be empty), matches a pattern; the item is counted under the first
    // pattern that matches.
    bool leaveOut(const std::string& path, const std::string& otherPath, bool folder);

    // One line per pattern that left something out, e.g.
    // "left out 3 files matching /backups/Backup_*.zip".
    std::vector<std::string> summary() const;

private:
    using Parts = std::vector<std::string>;

    struct Pattern {
        std::string text;          // as given, normalised
        std::vector<Parts> forms;  // its parts; a second form where a link leads elsewhere
        uint64_t files = 0;        // files and links left out
        uint64_t folders = 0;
    };

    static bool matches(const Parts& pattern, std::string_view path);

    std::vector<Pattern> patterns_;
};

}  // namespace selection
