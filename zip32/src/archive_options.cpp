#include "archive_options.h"

#include <algorithm>

namespace zip32 {

namespace {

std::string textOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

const char* textOrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

// The fastest libdeflate level whose output stays close to that of `zip -N`
// at the same level N (bench/zip/README.md has the measurements): for level 6,
// the program's, at most 1% larger on the whole benchmark corpus; for the
// other levels at most 1.5% larger on the corpus's compressible part.
int libdeflateLevel(int archiveLevel) {
    static constexpr std::array<int, 10> kLevels{0, 1, 1, 1, 1, 3, 4, 6, 6, 6};
    return kLevels[static_cast<size_t>(std::clamp(archiveLevel, 0, 9))];
}

bool optionsFromRecord(const ZPOPT* record, ArchiveOptions& options) {
    if (!record) return false;
    if (record->level < '0' || record->level > '9') return false;
    if (record->recurse < 0 || record->recurse > 2) return false;
    ArchiveOptions copy;
    copy.date = textOrEmpty(record->date);
    copy.rootDir = textOrEmpty(record->rootDir);
    copy.tempDir = textOrEmpty(record->tempDir);
    std::copy(std::begin(record->flags), std::end(record->flags), copy.flagWords.begin());
    copy.recurse = record->recurse;
    copy.repair = record->repair;
    copy.level = record->level;
    options = std::move(copy);
    return true;
}

ZPOPT recordFromOptions(const ArchiveOptions& options) {
    ZPOPT record{};
    record.date = textOrNull(options.date);
    record.rootDir = textOrNull(options.rootDir);
    record.tempDir = textOrNull(options.tempDir);
    std::copy(options.flagWords.begin(), options.flagWords.end(), record.flags);
    record.encryption = 1;  // AES-256, when the encryption flag is set
    record.recurse = options.recurse;
    record.repair = options.repair;
    record.level = options.level;
    return record;
}

}  // namespace zip32
