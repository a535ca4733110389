#include "zip_error.h"

#include <cerrno>
#include <system_error>

namespace zip32 {

std::string errorText(int error) {
    return std::generic_category().message(error);
}

std::string reasonText(int error) {
    if (error == ELOOP) return "link loop: " + errorText(error);
    if (error == ENAMETOOLONG) return "path too long: " + errorText(error);
    return errorText(error);
}

void throwSystemError(const std::string& what, int error) {
    throw ZipError(what + ": " + reasonText(error));
}

}  // namespace zip32
