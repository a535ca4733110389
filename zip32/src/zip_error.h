// The one exception type of the library: a failure that ends the archive call
// with "no archive written". Its text goes to the print callback.
#pragma once

#include <stdexcept>
#include <string>

#include "selection/system_reason.h"

namespace zip32 {

class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's words for errno values, shared with the selection.
using selection::errorText;
using selection::reasonText;

// Throws ZipError("<what>: <reason text>").
[[noreturn]] void throwSystemError(const std::string& what, int error);

}  // namespace zip32
