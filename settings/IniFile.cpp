/*
 * Reads and edits the settings as a list of text lines, parsed anew for each call. Both directions
 * go through find(), which turns a section and key into line indexes: ReadString hands the key's
 * line to valueOf(), while WriteString lets setKey() change the list and then replaces the file
 * with all of it. storedForm() and valueOf() are counterparts: the quotes the first adds are the
 * pair the second strips, so a change to one needs the other changed too.
 */
#include "settings/IniFile.h"

#include <QFileInfo>

#include <optional>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "util/funcoes.h"
#include "util/text_codec.h"

namespace {

// The read limit of the classic profile functions (a 2048-byte buffer).
constexpr qsizetype kMaxValueLength = 2047;

// The settings file's mode after every write: it holds a reversible password.
constexpr mode_t kFileMode = 0600;

// Whether the first character above 32 is "[": most lines are keys, and
// this spares them a trimmed copy.
bool opensWithBracket(const QString& line) {
    for (const QChar c : line)
        if (c.unicode() > 32) return c == u'[';
    return false;
}

// Text after the first "]" is ignored: "[ FTP ] x" gives "FTP". A line that opens with "[" but has
// no "]" is no section and may still count as a key.
std::optional<QString> sectionName(const QString& line) {
    if (!opensWithBracket(line)) return std::nullopt;
    const QString text = trimBlanks(line);
    const qsizetype close = text.indexOf(u']');
    if (!text.startsWith(u'[') || close < 0) return std::nullopt;
    return trimBlanks(text.mid(1, close - 1));
}

// The section test matters for a line such as "[A=B]", which holds "=" yet must end the section
// before it.
std::optional<QString> keyName(const QString& line) {
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0 || sectionName(line)) return std::nullopt;
    return trimBlanks(line.left(equals));
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

// The size check keeps a lone quote from counting as both ends of a pair.
bool enclosedInQuotes(const QString& text) {
    return text.size() >= 2 && isQuote(text.front()) && text.back() == text.front();
}

// Expects a line that has "=", as find() ensures. Trimming comes before unquoting, so blanks
// inside the quotes survive.
QString valueOf(const QString& line) {
    QString value = trimBlanks(line.mid(line.indexOf(u'=') + 1));
    if (enclosedInQuotes(value)) value = value.mid(1, value.size() - 2);
    // If index 2047 holds the second half of a pair, the cut falls at 2046 and drops both halves.
    if (value.size() > kMaxValueLength)  // never split a surrogate pair
        value.truncate(value.at(kMaxValueLength).isLowSurrogate() ? kMaxValueLength - 1
                                                                  : kMaxValueLength);
    return value;
}

QString storedForm(const QString& value) {
    const bool changedByReading = trimBlanks(value) != value || enclosedInQuotes(value);
    return changedByReading ? u'"' + value + u'"' : value;
}

// Where a key stands in the file's lines: its section's line, the key's line,
// and the line after which a new key of that section goes. -1 when missing.
struct Position {
    qsizetype section = -1;
    qsizetype key = -1;
    qsizetype lastOfSection = -1;
};

// The first match wins: a later duplicate of the key is passed over, and a second section of the
// same name is never reached.
Position find(const QStringList& lines, const QString& section, const QString& key) {
    Position at;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines[i])) {
            if (at.section >= 0) break;  // the section ended
            if (sameName(*name, section)) at.section = at.lastOfSection = i;
            continue;
        }
        if (at.section < 0) continue;
        if (!trimBlanks(lines[i]).isEmpty()) at.lastOfSection = i;
        const auto name = keyName(lines[i]);
        if (at.key < 0 && name && sameName(*name, key)) at.key = i;
    }
    return at;
}

// An existing line keeps its key as spelled in the file, without the blanks around it.
void setKey(QStringList& lines, const QString& section, const QString& key, const QString& value) {
    const Position at = find(lines, section, key);
    if (at.key >= 0) {
        lines[at.key] = *keyName(lines[at.key]) + u'=' + storedForm(value);
    } else if (at.section >= 0) {
        lines.insert(at.lastOfSection + 1, key + u'=' + storedForm(value));
    } else {
        lines << u'[' + section + u']' << key + u'=' + storedForm(value);
    }
}

QString fullPath(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

}  // namespace

IniFile::IniFile(const QString& path) : path_(path) {}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    std::optional<QByteArray> bytes;
    try {
        bytes = AtomicFile::readIfExists(path_);
    } catch (const Error&) {
        return defaultValue;  // an unreadable file reads like a missing one
    }
    if (!bytes) return defaultValue;
    const QStringList lines = decodeLines(*bytes);
    const Position at = find(lines, section, key);
    return at.key >= 0 ? valueOf(lines[at.key]) : defaultValue;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    try {
        // A missing file counts as empty, so the write creates it. An unreadable one throws here,
        // before anything is replaced.
        QStringList lines = decodeLines(AtomicFile::readIfExists(path_).value_or(QByteArray()));
        setKey(lines, section, key, value);
        AtomicFile::replace(path_, joinLines(lines).toUtf8(), kFileMode,
                            AtomicFile::ModeRule::Always);
    } catch (const Error&) {
        throw Error(QStringLiteral("Unable to write to ") + fullPath(path_));
    }
}

void IniFile::checkReadable() const {
    try {
        // Only the exception matters; the content is dropped.
        AtomicFile::readIfExists(path_);
    } catch (const Error& e) {
        throw Error(QStringLiteral("Unable to read %1: %2").arg(fullPath(path_), e.message()));
    }
}
