/*
 * Turns errno values into text; reasonText() builds on errorText() and adds a prefix for ELOOP and
 * ENAMETOOLONG only.
 */
#include "selection/system_reason.h"

#include <cerrno>
#include <system_error>

namespace selection {

std::string errorText(int error) {
    return std::generic_category().message(error);
}

std::string reasonText(int error) {
    if (error == ELOOP) return "link loop: " + errorText(error);
    if (error == ENAMETOOLONG) return "path too long: " + errorText(error);
    return errorText(error);
}

}  // namespace selection
