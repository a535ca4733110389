/*
 * Appends each text to the last block, without adding a NUL.
 */
#include "text_store.h"

#include <algorithm>
#include <cstring>

namespace zip32 {

namespace {

constexpr size_t kBlockBytes = 256u << 10;

}  // namespace

const char* TextStore::add(std::string_view text) {
    // The old block's rest stays unused; a text above 256 KiB gets a block of exactly its size.
    if (blocks_.empty() || capacity_ - used_ < text.size()) {
        capacity_ = std::max(kBlockBytes, text.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
        used_ = 0;
    }
    char* copy = blocks_.back().get() + used_;
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    used_ += text.size();
    return copy;
}

}  // namespace zip32
