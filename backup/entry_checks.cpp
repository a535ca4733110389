#include "backup/entry_checks.h"

#include <QFile>
#include <QHash>

#include <sys/stat.h>

#include <algorithm>
#include <numeric>

#include "platform/error.h"
#include "platform/file_name.h"

namespace {

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kEnd64Signature = 0x06064b50;
constexpr quint32 kLocator64Signature = 0x07064b50;
constexpr quint32 kRecordSignature = 0x02014b50;
constexpr qint64 kEndBytes = 22;
constexpr qint64 kLocator64Bytes = 20;
constexpr qint64 kEnd64Bytes = 56;
constexpr qint64 kRecordBytes = 46;
constexpr quint64 kLocalHeaderBytes = 30;
constexpr quint16 kZip64Field = 0x0001;
constexpr quint32 kInZip64 = 0xFFFFFFFF;

quint64 little(const char* at, int bytes) {
    quint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | quint8(at[i]);
    return value;
}

QByteArray readAt(QFile& file, qint64 offset, qint64 bytes) {
    if (offset < 0 || !file.seek(offset)) return {};
    QByteArray data = file.read(bytes);
    return data.size() == bytes ? data : QByteArray();
}

// Where the directory starts and how many records it has, from the end
// record (the last one whose comment ends within the file) and, when a
// ZIP64 locator stands before it, from the ZIP64 end record.
struct DirectoryEnd {
    quint64 start = 0;
    quint64 records = 0;
};

std::optional<DirectoryEnd> directoryEnd(QFile& file) {
    const qint64 size = file.size();
    const qint64 tailStart = std::max<qint64>(0, size - kEndBytes - 0xFFFF);
    const QByteArray tail = readAt(file, tailStart, size - tailStart);
    for (qint64 at = tail.size() - kEndBytes; at >= 0; --at) {
        const char* end = tail.constData() + at;
        if (little(end, 4) != kEndSignature ||
            at + kEndBytes + qint64(little(end + 20, 2)) > tail.size())
            continue;
        DirectoryEnd found{little(end + 16, 4), little(end + 10, 2)};
        const QByteArray locator = readAt(file, tailStart + at - kLocator64Bytes, kLocator64Bytes);
        if (locator.isEmpty() || little(locator.constData(), 4) != kLocator64Signature)
            return found;
        const QByteArray end64 =
            readAt(file, qint64(little(locator.constData() + 8, 8)), kEnd64Bytes);
        if (end64.isEmpty() || little(end64.constData(), 4) != kEnd64Signature) return std::nullopt;
        return DirectoryEnd{little(end64.constData() + 48, 8), little(end64.constData() + 32, 8)};
    }
    return std::nullopt;
}

// The compressed size and the local header's offset of a record, from its
// ZIP64 field where the record holds 0xFFFFFFFF (the field holds the sizes
// and the offset in that order, each only when the record's is so marked).
ArchiveLayout::Span spanOf(const char* record, const QByteArray& rest) {
    const quint64 nameBytes = little(record + 28, 2);
    const quint64 extraBytes = little(record + 30, 2);
    quint64 sizes[3] = {little(record + 24, 4), little(record + 20, 4), little(record + 42, 4)};
    for (quint64 at = nameBytes; at + 4 <= nameBytes + extraBytes;) {
        const quint64 id = little(rest.constData() + at, 2);
        const quint64 length = little(rest.constData() + at + 2, 2);
        if (at + 4 + length > nameBytes + extraBytes) break;
        if (id == kZip64Field) {
            quint64 field = at + 4;
            for (quint64& value : sizes) {
                if (value != kInZip64 || field + 8 > at + 4 + length) continue;
                value = little(rest.constData() + field, 8);
                field += 8;
            }
            break;
        }
        at += 4 + length;
    }
    return {sizes[2], sizes[2] + kLocalHeaderBytes + sizes[1]};
}

// The faults found so far: the first reason of each entry.
class Faults {
public:
    explicit Faults(qsizetype count) : reasons_(size_t(count)) {}
    void add(qsizetype entry, const QString& reason) {
        if (reasons_[size_t(entry)].isEmpty()) reasons_[size_t(entry)] = reason;
    }
    QList<EntryFault> list() const {
        QList<EntryFault> faults;
        for (size_t at = 0; at < reasons_.size(); ++at)
            if (!reasons_[at].isEmpty()) faults.append({qsizetype(at), reasons_[at]});
        return faults;
    }

private:
    std::vector<QString> reasons_;
};

// A name's parts joined by '/'. Most names have no empty or "." part and are
// their own key, less a folder's trailing '/', without being split.
QString keyOf(const QString& name) {
    const QStringView trimmed = QStringView(name).chopped(name.endsWith(QLatin1Char('/')) ? 1 : 0);
    const bool plain = !trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('/')) &&
                       !trimmed.contains(u"//") && !trimmed.startsWith(u"./") &&
                       !trimmed.contains(u"/./") && !trimmed.endsWith(u"/.") && trimmed != u".";
    if (plain) return trimmed.size() == name.size() ? name : trimmed.toString();
    return nameParts(name).join(QLatin1Char('/'));
}

QString shown(const EntrySpan& entry) {
    return shownName(entry.name);
}

// Both entries faulted, each reason naming the other entry (`%1`).
void addPair(Faults& faults, const std::vector<EntrySpan>& entries, qsizetype one,
             const QString& oneReason, qsizetype other, const QString& otherReason) {
    faults.add(one, oneReason.arg(shown(entries[size_t(other)])));
    faults.add(other, otherReason.arg(shown(entries[size_t(one)])));
}

// The first non-folder entry among the parts of `key` before `end`.
std::optional<qsizetype> wayThrough(const QString& key, qsizetype end,
                                    const QHash<QString, qsizetype>& notFolders) {
    for (qsizetype slash = key.indexOf(QLatin1Char('/')); slash > 0 && slash <= end;
         slash = key.indexOf(QLatin1Char('/'), slash + 1)) {
        const auto way = notFolders.constFind(key.left(slash));
        if (way != notFolders.cend()) return *way;
    }
    return std::nullopt;
}

// A name twice, or a file or a link on the way to another entry.
void checkPlaces(const std::vector<EntrySpan>& entries, Faults& faults) {
    std::vector<QString> keys;
    keys.reserve(entries.size());
    QHash<QString, qsizetype> first, notFolders;  // by key: the first entry, the first non-folder
    first.reserve(qsizetype(entries.size()));
    for (size_t at = 0; at < entries.size(); ++at) {
        keys.push_back(keyOf(entries[at].name));
        const qsizetype entry = qsizetype(at);
        const bool folder = entries[at].kind == EntryKind::Folder;
        if (!folder && !notFolders.contains(keys.back())) notFolders.insert(keys.back(), entry);
        const auto seen = first.constFind(keys.back());
        if (seen == first.cend()) {
            first.insert(keys.back(), entry);
        } else if (!folder || entries[size_t(*seen)].kind != EntryKind::Folder) {
            const QString same = QStringLiteral("outra entrada para o mesmo lugar: %1");
            addPair(faults, entries, *seen, same, entry, same);
        }
    }
    if (notFolders.isEmpty()) return;
    // The first file or link on the way to a folder, found once for a run of
    // entries in that folder: every name's parts before its last are looked up.
    QStringView folder;
    std::optional<qsizetype> folderWay;
    for (size_t at = 0; at < entries.size(); ++at) {
        const qsizetype last = keys[at].lastIndexOf(QLatin1Char('/'));
        if (last <= 0) continue;
        if (const QStringView parent = QStringView(keys[at]).left(last); parent != folder) {
            folder = parent;
            folderWay = wayThrough(keys[at], last, notFolders);
        }
        if (!folderWay) continue;
        const bool link = entries[size_t(*folderWay)].kind == EntryKind::Link;
        addPair(faults, entries, *folderWay, QStringLiteral("está onde %1 precisa de uma pasta"),
                qsizetype(at),
                link ? QStringLiteral("passa por um link: %1")
                     : QStringLiteral("passa por um arquivo: %1"));
    }
}

// Entries sharing bytes of the archive, or reaching the directory.
void checkBytes(const std::vector<EntrySpan>& entries, quint64 directoryStart, Faults& faults) {
    std::vector<size_t> order;
    for (size_t at = 0; at < entries.size(); ++at)
        if (entries[at].end > 0) order.push_back(at);
    // Stable: entries on one offset name the first of them in the directory.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return entries[a].start < entries[b].start; });
    std::optional<size_t> reaching;  // the entry whose data reaches furthest so far
    for (const size_t at : order) {
        const EntrySpan& entry = entries[at];
        if (reaching && entry.start < entries[*reaching].end) {
            const QString shared = QStringLiteral("ocupa os mesmos bytes do arquivo que %1");
            addPair(faults, entries, qsizetype(*reaching), shared, qsizetype(at), shared);
        }
        if (entry.end > directoryStart)
            faults.add(qsizetype(at),
                       QStringLiteral("seus dados avançam sobre o diretório central"));
        if (!reaching || entry.end > entries[*reaching].end) reaching = at;
    }
}

}  // namespace

ArchiveLayout readArchiveLayout(const QString& path, quint64 entries) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Error(file.errorString());
    const std::optional<DirectoryEnd> end = directoryEnd(file);
    if (!end) throw Error(QStringLiteral("registro final do diretório central ilegível"));
    if (end->records != entries)
        throw Error(QStringLiteral("o diretório central tem %1 entradas, a biblioteca leu %2")
                        .arg(end->records)
                        .arg(entries));
    ArchiveLayout layout;
    layout.directoryStart = end->start;
    layout.spans.reserve(
        size_t(std::min<quint64>(end->records, quint64(file.size()) / kRecordBytes)));
    if (!file.seek(qint64(end->start)))
        throw Error(QStringLiteral("diretório central fora do arquivo"));
    for (quint64 at = 0; at < end->records; ++at) {
        const QByteArray record = file.read(kRecordBytes);
        if (record.size() != kRecordBytes || little(record.constData(), 4) != kRecordSignature)
            throw Error(QStringLiteral("registro %1 do diretório central ilegível").arg(at));
        const qint64 restBytes =
            qint64(little(record.constData() + 28, 2) + little(record.constData() + 30, 2) +
                   little(record.constData() + 32, 2));
        const QByteArray rest = file.read(restBytes);
        if (rest.size() != restBytes)
            throw Error(QStringLiteral("registro %1 do diretório central ilegível").arg(at));
        layout.spans.push_back(spanOf(record.constData(), rest));
    }
    return layout;
}

QList<EntryFault> entryFaults(const std::vector<EntrySpan>& entries, quint64 directoryStart) {
    Faults faults(qsizetype(entries.size()));
    checkPlaces(entries, faults);
    checkBytes(entries, directoryStart, faults);
    return faults.list();
}

QStringList nameParts(QStringView name, const QStringList& like) {
    QStringList parts;
    for (const QStringView part : name.tokenize(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == u".") continue;
        const qsizetype at = parts.size();
        parts.append(at < like.size() && like[at] == part ? like[at] : part.toString());
    }
    return parts;
}

EntryKind entryKindOf(QStringView name, quint32 unixMode) {
    if (name.endsWith(QLatin1Char('/')) || S_ISDIR(unixMode)) return EntryKind::Folder;
    if (S_ISLNK(unixMode)) return EntryKind::Link;
    return EntryKind::File;
}
