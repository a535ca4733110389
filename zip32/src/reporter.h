// The caller's callbacks as one archive call uses them. Called only on the
// thread that called ZpArchive; a missing callback is skipped. The
// conventions (one line per print call, partial sizes per service call) are
// those documented in zip32.h.
#pragma once

#include <cstdint>
#include <string>

#include "zip32.h"

namespace zip32 {

class Reporter {
public:
    Reporter(const ZIPUSERFUNCTIONS& callbacks, bool verbose)
        : callbacks_(callbacks), verbose_(verbose) {}

    // A line that is always printed: a missing, unreadable or changed source,
    // what exclusions left out, the error that ended the call.
    void problem(const std::string& line) const;
    // A progress line, printed only in verbose mode.
    void progress(const std::string& line) const;
    // Tells the service callback that `bytes` more of the entry `name`
    // (NUL-terminated) went into the archive; false when the caller cancels.
    bool advanced(const char* name, uint64_t bytes) const;

    // Asks the password callback for the password of `archive`, into the
    // zeroed `buffer` of `size` bytes; gives its answer, or -1 (declined)
    // when there is no callback.
    int32_t askPassword(char* buffer, int32_t size, const std::string& archive) const;

private:
    void print(const std::string& line) const;

    ZIPUSERFUNCTIONS callbacks_;
    bool verbose_;
};

}  // namespace zip32
