/*
 * Walks a name one UTF-8 sequence at a time. validSequenceAt measures the sequence at an index and
 * gives 0 for a malformed one; isPlainUtf8 stops at the first 0 or control character, while
 * shownText escapes a single byte there and tries again at the next. No state is kept between
 * calls.
 */
#include "name_text.h"

namespace zip32 {

namespace {

// Length of the UTF-8 sequence that `lead` starts, 0 for a byte that cannot lead.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Length of the well-formed UTF-8 sequence at `text[i]`, 0 when there is none.
size_t validSequenceAt(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = static_cast<size_t>(sequenceLength(lead));
    // Checked before the later bytes are read, so a sequence cut short by the end of the text
    // counts as malformed.
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    const auto second = static_cast<unsigned char>(length > 1 ? text[i + 1] : 0);
    // E0 80 80 passes the continuation test above, but its second byte is below A0, so it is
    // refused here.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
        return 0;  // overlong forms, surrogates, beyond U+10FFFF
    }
    return length;
}

bool isControl(char byte) {
    return static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F;
}

}  // namespace

bool isPlainUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = validSequenceAt(text, i);
        if (length == 0 || isControl(text[i])) return false;
        i += length;
    }
    return true;
}

std::string shownText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = validSequenceAt(text, i);
        if (length == 0 || isControl(text[i])) {
            const auto byte = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
            // Skipping one byte, not the length the lead promised, keeps readable text after it:
            // C3 41 comes out as \xC3A.
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace zip32
