// The library's own copy of an option record: what ZpSetOptions accepted and
// what one archive call works with.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "zip32.h"

namespace zip32 {

struct ArchiveOptions {
    std::string date;     // accepted and ignored
    std::string rootDir;  // entry names are relative to it; empty = none
    std::string tempDir;  // accepted and ignored: the temporary file sits beside the archive
    std::array<int32_t, ZP_FLAG_WORDS> flagWords{};  // as the caller set them
    int32_t recurse = 0;                             // 0, 1 or 2
    int32_t repair = 0;                              // accepted and ignored
    char level = '6';                                // '0' (store) ... '9'

    bool flag(int index) const { return flagWords[index] != 0; }
    int compressionLevel() const { return level - '0'; }
};

// The libdeflate level that compresses like `zip` at an archive level 1...9.
int libdeflateLevel(int archiveLevel);

// Copies `record` into `options`; false (and `options` untouched) for a null
// record, a level outside '0'...'9' or a recursion mode outside 0...2.
bool optionsFromRecord(const ZPOPT* record, ArchiveOptions& options);

// The record form of `options`; its texts point into `options` (null when empty)
// and the encryption word is 1: this library encrypts when asked.
ZPOPT recordFromOptions(const ArchiveOptions& options);

}  // namespace zip32
