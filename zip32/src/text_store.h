// Keeps the texts of a selection's entries, packed one after the other in
// large blocks: one allocation per block instead of one or more per entry,
// and a text never moves once added, so entries point into it.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace zip32 {

class TextStore {
public:
    // A copy of `text` that lives as long as the store.
    const char* add(std::string_view text);

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = 0;      // in the last block
    size_t capacity_ = 0;  // of the last block
};

}  // namespace zip32
