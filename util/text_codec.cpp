#include "util/text_codec.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace {

// Unicode of the Windows-1252 codes 0x80 to 0x9F; every other code is the
// character of the same number (ISO 8859-1).
constexpr std::array<char16_t, 32> kCodes80To9F{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// One line: UTF-8 when it is valid UTF-8, else Windows-1252. The decoder is
// stateless, so a sequence cut at the line's end counts as invalid, and it
// keeps a U+FEFF at the line's start as text.
QString decodeLine(QStringDecoder& utf8, QByteArrayView line) {
    if (std::all_of(line.begin(), line.end(), [](char c) { return c >= 0; }))
        return QString::fromLatin1(line);  // plain ASCII, the common line, read the same by both
    utf8.resetState();
    QString text = utf8.decode(line);
    return utf8.hasError() ? decodeWindows1252(line.toByteArray()) : text;
}

}  // namespace

QString decodeWindows1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto code = static_cast<unsigned char>(bytes[i]);
        const bool range80 = code >= 0x80 && code <= 0x9F;
        text[i] = QChar(range80 ? kCodes80To9F[code - 0x80] : char16_t(code));
    }
    return text;
}

QStringList decodeLines(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xef\xbb\xbf")) rest = rest.sliced(3);
    QStringList lines;
    while (!rest.isEmpty()) {
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != '\r' && rest[end] != '\n') ++end;
        lines << decodeLine(utf8, rest.first(end));
        if (end == rest.size()) break;
        const bool crLf = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n';
        rest = rest.sliced(end + (crLf ? 2 : 1));
    }
    return lines;
}

QString joinLines(const QStringList& lines) {
    QString text;
    for (const QString& line : lines) text += line + QStringLiteral("\r\n");
    return text;
}
