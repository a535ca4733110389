// Wildcard patterns on the last part of a source name: "*" matches any run of
// characters, "?" one character (a whole UTF-8 sequence). As on the original
// platform, "*.*" matches every name, also one without a dot.
#pragma once

#include <string_view>

namespace selection {

bool hasWildcard(std::string_view pattern);

// True for the patterns that select a whole folder: "*" and "*.*".
bool matchesEverything(std::string_view pattern);

bool matchesPattern(std::string_view name, std::string_view pattern);

}  // namespace selection
