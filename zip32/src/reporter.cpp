#include "reporter.h"

#include <algorithm>

#include "name_text.h"

namespace zip32 {

void Reporter::problem(const std::string& line) const {
    print(line);
}

void Reporter::progress(const std::string& line) const {
    if (verbose_) print(line);
}

bool Reporter::advanced(const char* name, uint64_t bytes) const {
    if (!callbacks_.service) return true;
    // The engine's pieces are far below 4 GiB; saturate all the same.
    const auto size32 = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
    return callbacks_.service(name, size32) == 0;
}

int32_t Reporter::askPassword(char* buffer, int32_t size, const std::string& archive) const {
    if (!callbacks_.password) return -1;
    return callbacks_.password(buffer, size, "Enter password: ", archive.c_str());
}

// One line per call, without a line end; what a path holds that is not plain
// UTF-8 text is escaped.
void Reporter::print(const std::string& line) const {
    if (!callbacks_.print) return;
    const std::string text = shownText(line);
    callbacks_.print(text.c_str(), static_cast<uint32_t>(text.size()));
}

}  // namespace zip32
