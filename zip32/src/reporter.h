// The caller's callbacks as one archive call uses them. Called only on the
// thread that called ZpArchive; a missing callback is skipped.
#pragma once

#include <cstdint>
#include <string>

#include "zip32.h"

namespace zip32 {

class Reporter {
public:
    Reporter(const ZIPUSERFUNCTIONS& callbacks, bool verbose)
        : callbacks_(callbacks), verbose_(verbose) {}

    // A line that is always printed: a missing or unreadable source, an error.
    void problem(const std::string& line) const;
    // A progress line, printed only in verbose mode.
    void progress(const std::string& line) const;
    // Announces an entry about to be written; false when the caller cancels.
    bool announce(const std::string& name, uint64_t size) const;

private:
    void print(const std::string& line) const;

    ZIPUSERFUNCTIONS callbacks_;
    bool verbose_;
};

}  // namespace zip32
