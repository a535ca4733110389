#include "reporter.h"

#include <algorithm>

namespace zip32 {

void Reporter::problem(const std::string& line) const {
    print(line);
}

void Reporter::progress(const std::string& line) const {
    if (verbose_) print(line);
}

bool Reporter::announce(const std::string& name, uint64_t size) const {
    if (!callbacks_.service) return true;
    // The size word has 32 bits: larger sizes saturate, so progress never runs backwards.
    const auto size32 = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    return callbacks_.service(name.c_str(), size32) == 0;
}

void Reporter::print(const std::string& line) const {
    if (callbacks_.print) callbacks_.print(line.c_str(), static_cast<uint32_t>(line.size()));
}

}  // namespace zip32
