/*
 * Converts file names between bytes and UTF-16 text, and checks or prints them. nameFromBytes()
 * and isPlainUtf8Name() step through the bytes by the length that sequenceLength() returns.
 * nameToBytes() and shownName() go the other way, finding escaped bytes by their value and by the
 * unit before them.
 */
#include "platform/file_name.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at `at` (1 to 4), or 0 when it is
// not one: a stray continuation byte, a truncated or overlong sequence, a
// surrogate or a code point above U+10FFFF.
qsizetype sequenceLength(QByteArrayView bytes, qsizetype at, char32_t& point) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    qsizetype length = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a truncated sequence.
    if (at + length > bytes.size()) return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    // `least` catches overlong forms: C0 AF decodes to 0x2F, which is below 0x80, so the result is
    // 0.
    return point < least || point > 0x10FFFF || surrogate ? 0 : length;
}

bool isEscapedByte(char16_t unit) {
    // Bytes below 0x80 are valid on their own and never escaped, so escapes span only U+DC80 to
    // U+DCFF.
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
}

bool isControl(char32_t point) {
    return point < 0x20 || point == 0x7F;
}

// Padded to two digits, so byte 10 gives \x0A.
QString hexEscape(unsigned byte) {
    return QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
}

}  // namespace

QString nameFromBytes(QByteArrayView bytes) {
    // Valid runs decode whole: a home's names are nearly all valid UTF-8.
    QString name;
    qsizetype runFrom = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t point = 0;
        const qsizetype length = sequenceLength(bytes, at, point);
        if (length > 0) {
            at += length;
            continue;
        }
        name += QString::fromUtf8(bytes.sliced(runFrom, at - runFrom));
        name += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[at])));
        // Skips one byte only, so those after a bad lead are judged afresh: E2 82 41 gives U+DCE2,
        // U+DC82 and "A".
        runFrom = ++at;
    }
    // An escape leaves runFrom at 1 or more, so 0 means that the whole name was valid.
    if (runFrom == 0) return QString::fromUtf8(bytes);
    return name + QString::fromUtf8(bytes.sliced(runFrom));
}

QByteArray nameToBytes(QStringView name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype plainFrom = 0;
    const auto flush = [&](qsizetype to) {
        if (to > plainFrom) bytes += name.mid(plainFrom, to - plainFrom).toUtf8();
    };
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t unit = name[at].unicode();
        // A low surrogate after a high one is half of a pair, not an escape.
        const bool paired = at > 0 && name[at - 1].isHighSurrogate();
        // U+10080 is stored as D800 DC80, whose second half looks like an escape; the unit before
        // it tells them apart.
        if (!isEscapedByte(unit) || paired) continue;
        flush(at);
        bytes += char(unit - kEscapeBase);
        plainFrom = at + 1;
    }
    flush(name.size());
    return bytes;
}

bool isPlainUtf8Name(QByteArrayView bytes) {
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t point = 0;
        const qsizetype length = sequenceLength(bytes, at, point);
        // The length is tested first, as `point` has no meaning when it is 0. An empty name
        // passes.
        if (length == 0 || isControl(point)) return false;
        at += length;
    }
    return true;
}

QString shownName(QStringView name) {
    QString shown;
    shown.reserve(name.size());
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t unit = name[at].unicode();
        const bool paired = at > 0 && name[at - 1].isHighSurrogate();
        // Both halves of a real pair reach the last branch and are copied in turn, so the
        // character stays whole.
        if (isEscapedByte(unit) && !paired)
            shown += hexEscape(unit - kEscapeBase);
        else if (isControl(unit))
            shown += hexEscape(unit);
        else
            shown += name[at];
    }
    return shown;
}
