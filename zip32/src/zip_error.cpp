/*
 * Joins the failed action and the errno text into one exception.
 */
#include "zip_error.h"

namespace zip32 {

void throwSystemError(const std::string& what, int error) {
    throw ZipError(what + ": " + reasonText(error));
}

}  // namespace zip32
