#include "zip_error.h"

#include <system_error>

namespace zip32 {

std::string errorText(int error) {
    return std::generic_category().message(error);
}

void throwSystemError(const std::string& what, int error) {
    throw ZipError(what + ": " + errorText(error));
}

}  // namespace zip32
