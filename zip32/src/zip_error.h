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

// The system's text, with what it means here where that is not plain:
// "link loop: Too many levels of symbolic links", "path too long: File name too long".
std::string reasonText(int error);

// Throws ZipError("<what>: <reason text>").
[[noreturn]] void throwSystemError(const std::string& what, int error);

}  // namespace zip32
