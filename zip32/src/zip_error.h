// The one exception type of the library: a failure that ends the archive call
// with "no archive written". Its text goes to the print callback.
#pragma once

#include <stdexcept>
#include <string>

namespace zip32 {

class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's text for an errno value, e.g. "No such file or directory".
std::string errorText(int error);

// Throws ZipError("<what>: <errno text>").
[[noreturn]] void throwSystemError(const std::string& what, int error);

}  // namespace zip32
