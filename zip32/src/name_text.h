// How a name is told to readers: whether it may carry the ZIP's UTF-8 flag,
// and how a report shows it. Names are bytes in no fixed encoding.
#pragma once

#include <string>
#include <string_view>

namespace zip32 {

// True when `text` is well-formed UTF-8 (which plain ASCII is) without a
// control character (below 0x20, or 0x7F): a name that may carry the UTF-8
// flag. Readers refuse a flagged name with control characters, so any other
// name goes in as its bytes, unflagged, as Info-ZIP stores it.
bool isPlainUtf8(std::string_view text);

// `text` on one line a person can read: each byte that is not part of
// well-formed UTF-8, and each control character, as "\xHH" (uppercase hex),
// so that a path can neither break a report's UTF-8 nor forge a line.
std::string shownText(std::string_view text);

}  // namespace zip32
