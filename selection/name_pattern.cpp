/*
 * Matches a name against a pattern in a single loop without recursion, comparing literal bytes one
 * by one and moving by whole UTF-8 characters where a wildcard takes something in.
 */
#include "selection/name_pattern.h"

namespace selection {

namespace {

// Bytes of the character that starts at `text[i]`; continuation bytes belong to it.
size_t characterLength(std::string_view text, size_t i) {
    // Starting one past i makes the result at least 1, so callers advance even on a stray
    // continuation byte.
    size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end - i;
}

}  // namespace

bool hasWildcard(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

bool matchesEverything(std::string_view pattern) {
    return pattern == "*" || pattern == "*.*";
}

bool matchesPattern(std::string_view name, std::string_view pattern) {
    if (matchesEverything(pattern)) return true;
    // Greedy match with one backtracking point: the last "*" seen.
    size_t n = 0, p = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            n += characterLength(name, n);
            ++p;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++n;
            ++p;
        } else if (starP != std::string_view::npos) {
            // Let the last star take one more character and retry after it: "*ab" on "aab" fails
            // at the second a, sets starN to 1 and then matches.
            p = starP + 1;
            starN += characterLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace selection
