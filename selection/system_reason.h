// The system's words for an errno value, as the selection's reports and the
// archive writer's give them.
#pragma once

#include <string>

namespace selection {

// The system's text for an errno value, e.g. "No such file or directory".
std::string errorText(int error);

// The system's text, with what it means here where that is not plain:
// "link loop: Too many levels of symbolic links", "path too long: File name too long".
std::string reasonText(int error);

}  // namespace selection
