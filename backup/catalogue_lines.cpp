/*
 * Turns headers, items and removed names into JSON lines and back. The append functions write
 * straight into the caller's buffer, with appendString() doing the escaping; the readers parse
 * with Qt and check the fields, answering nothing when a required one is wrong. Both formats go
 * through headerKeysFrom() and itemFrom(), so a change to either alters how both are read. One
 * StringPool passed through a whole read lets equal holder, owner and group names share their text
 * across lines.
 */
#include "backup/catalogue_lines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kWholeFormat = 1;

// In the order of ItemKind: appendItem() indexes it by the enum's value and itemKindFrom() casts
// the index back. A new kind needs its name here and a higher bound in that loop.
const char* const kItemKindNames[] = {"arquivo", "pasta", "link"};

std::optional<ItemKind> itemKindFrom(const QString& name) {
    for (int k = 0; k < 3; ++k)
        if (name == QLatin1String(kItemKindNames[k])) return static_cast<ItemKind>(k);
    return std::nullopt;
}

// JSON text for UTF-8 bytes: quotes, backslashes and control characters escaped.
void appendUtf8(QByteArray& out, QByteArrayView utf8) {
    for (const char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast matters where char is signed: bytes of 0x80 and up, parts of longer UTF-8
            // sequences, would be negative and be escaped as control characters.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00";
            out += QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
}

// A JSON string. A name's byte that is not UTF-8 (held as a lone surrogate,
// platform/file_name.h) goes as its escape "\udcXX", which Qt's parser and
// Python's json give back as the same surrogate: the name survives exactly.
void appendString(QByteArray& out, const QString& text) {
    out += '"';
    qsizetype plainFrom = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text[at];
        // A low surrogate right after a high one is half of an ordinary character, left for
        // toUtf8() to encode.
        if (!c.isLowSurrogate() || (at > 0 && text[at - 1].isHighSurrogate())) continue;
        appendUtf8(out, QStringView(text).mid(plainFrom, at - plainFrom).toUtf8());
        out += "\\u" + QByteArray::number(c.unicode(), 16);
        plainFrom = at + 1;
    }
    appendUtf8(out, QStringView(text).mid(plainFrom).toUtf8());
    out += '"';
}

// Times go as decimal text: a JSON number is a double, exact only up to 2^53.
void appendItem(QByteArray& out, const CatalogueItem& item) {
    out += "{\"nome\":";
    appendString(out, item.name);
    out += ",\"tipo\":\"";
    out += kItemKindNames[static_cast<int>(item.kind)];
    out += "\",\"bytes\":" + QByteArray::number(item.bytes);
    out += ",\"mtime_ns\":\"" + QByteArray::number(item.mtimeNs);
    out += "\",\"modo\":" + QByteArray::number(item.mode);
    // An unset id is left out rather than written as 0, which is root's, so it reads back as
    // unset.
    if (item.uid) out += ",\"uid\":" + QByteArray::number(*item.uid);
    if (item.gid) out += ",\"gid\":" + QByteArray::number(*item.gid);
    if (!item.user.isEmpty()) {
        out += ",\"dono\":";
        appendString(out, item.user);
    }
    if (!item.group.isEmpty()) {
        out += ",\"grupo\":";
        appendString(out, item.group);
    }
    out += ",\"em\":";
    appendString(out, item.holder);
    out += '}';
}

std::optional<CatalogueItem> itemFrom(const QJsonObject& object, StringPool& pool) {
    CatalogueItem item;
    item.name = object.value("nome").toString();
    const std::optional<ItemKind> kind = itemKindFrom(object.value("tipo").toString());
    bool timeRead = false;
    item.mtimeNs = object.value("mtime_ns").toString().toLongLong(&timeRead);
    const QJsonValue bytes = object.value("bytes");
    const QJsonValue mode = object.value("modo");
    // These five fields are required. Holder, owner and group are not: a missing holder or name
    // reads as empty, a missing id as unset.
    if (item.name.isEmpty() || !kind || !timeRead || !bytes.isDouble() || !mode.isDouble())
        return std::nullopt;
    item.kind = *kind;
    item.bytes = bytes.toInteger();
    // The mask keeps the permission bits only: a full st_mode of 0100644 becomes 0644.
    item.mode = static_cast<quint32>(mode.toInteger()) & 07777;
    item.holder = pool.intern(object.value("em").toString());
    for (auto [key, id] : {std::pair{"uid", &item.uid}, std::pair{"gid", &item.gid}})
        if (const QJsonValue value = object.value(QLatin1String(key)); value.isDouble())
            *id = static_cast<quint32>(value.toInteger());
    item.user = pool.intern(object.value("dono").toString());
    item.group = pool.intern(object.value("grupo").toString());
    return item;
}

std::optional<CatalogueBase> baseFrom(const QJsonValue& value, bool& valid) {
    // A run without a base must say null: a missing key is undefined, neither null nor an object,
    // and makes the header invalid. An object counts only with both its names, so the caller
    // checks `valid`, not just the result.
    valid = value.isNull() || value.isObject();
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    CatalogueBase base{object.value("arquivo").toString(), object.value("id").toString()};
    valid = !base.archive.isEmpty() && !base.id.isEmpty();
    return base;
}

// The header's keys both formats share; nothing when one is wrong.
std::optional<Catalogue> headerKeysFrom(const QJsonObject& root, int format) {
    const std::optional<RunKind> kind = runKindFrom(root.value("tipo").toString());
    Catalogue header;
    header.id = root.value("id").toString();
    header.archive = root.value("arquivo").toString();
    bool baseValid = false;
    header.base = baseFrom(root.value("base"), baseValid);
    // toInt() gives 0 for a missing or non-numeric "formato", which matches neither format.
    if (root.value("formato").toInt() != format || !kind || header.id.isEmpty() ||
        header.archive.isEmpty() || !baseValid)
        return std::nullopt;
    header.kind = *kind;
    // Sums are optional: without the key this is an empty object and the map stays empty.
    const QJsonObject sums = root.value("somas").toObject();
    for (auto it = sums.begin(); it != sums.end(); ++it)
        header.sums.insert(it.key(), it.value().toString());
    return header;
}

QJsonObject objectOf(QByteArrayView text) {
    // fromRawData() borrows the caller's bytes without a copy, which holds because the parse ends
    // before the return. Text that is not a JSON object gives an empty object, so callers see the
    // failure as missing keys.
    return QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size())).object();
}

}  // namespace

QString StringPool::intern(const QString& text) {
    if (text.isEmpty()) return {};
    const auto known = known_.constFind(text);
    // Returns the stored string, not the argument, so the caller's own copy of the text can be
    // freed.
    if (known != known_.cend()) return *known;
    known_.insert(text);
    return text;
}

void appendHeaderLine(QByteArray& out, const Catalogue& header) {
    out += "{\"formato\":" + QByteArray::number(kLinesFormat) + ",\"id\":";
    appendString(out, header.id);
    out += ",\"tipo\":";
    appendString(out, runKindName(header.kind));
    out += ",\"arquivo\":";
    appendString(out, header.archive);
    out += ",\"base\":";
    if (header.base) {
        out += "{\"arquivo\":";
        appendString(out, header.base->archive);
        out += ",\"id\":";
        appendString(out, header.base->id);
        out += '}';
    } else {
        // Written out because baseFrom() refuses a header that lacks the key.
        out += "null";
    }
    out += ",\"somas\":{";
    for (auto it = header.sums.cbegin(); it != header.sums.cend(); ++it) {
        if (it != header.sums.cbegin()) out += ',';
        appendString(out, it.key());
        out += ':';
        appendString(out, it.value());
    }
    out += "},\"precisa\":[";
    for (qsizetype i = 0; i < header.needs.size(); ++i) {
        if (i > 0) out += ',';
        appendString(out, header.needs[i]);
    }
    out += "]}\n";
}

void appendItemLine(QByteArray& out, const CatalogueItem& item) {
    appendItem(out, item);
    out += '\n';
}

void appendRemovedLine(QByteArray& out, const QString& name) {
    out += "{\"removido\":";
    appendString(out, name);
    out += "}\n";
}

std::optional<Catalogue> headerFrom(QByteArrayView line) {
    const QJsonObject root = objectOf(line);
    std::optional<Catalogue> header = headerKeysFrom(root, kLinesFormat);
    // The list may be empty but must be there, and one bad name refuses the whole header, so a
    // needed archive is not dropped unnoticed.
    if (!header || !root.value("precisa").isArray()) return std::nullopt;
    for (const QJsonValue& name : root.value("precisa").toArray()) {
        if (!name.isString() || name.toString().isEmpty()) return std::nullopt;
        header->needs << name.toString();
    }
    return header;
}

std::optional<CatalogueLine> lineFrom(QByteArrayView line, StringPool& pool) {
    const QJsonObject object = objectOf(line);
    // Looked for first, since a removal has none of an item's fields and itemFrom() would refuse
    // it.
    if (const QJsonValue removed = object.value("removido"); removed.isString()) {
        if (removed.toString().isEmpty()) return std::nullopt;
        return RemovedName{removed.toString()};
    }
    std::optional<CatalogueItem> item = itemFrom(object, pool);
    if (!item) return std::nullopt;
    return std::move(*item);
}

std::optional<PointTree> wholeTreeFrom(const QByteArray& json, StringPool& pool) {
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    PointTree tree;
    std::optional<Catalogue> header = headerKeysFrom(root, kWholeFormat);
    if (!header || !root.value("itens").isArray()) return std::nullopt;
    tree.catalogue = std::move(*header);
    const QJsonArray itemArray = root.value("itens").toArray();
    tree.items.reserve(itemArray.size());
    for (const QJsonValue& value : itemArray) {
        std::optional<CatalogueItem> item = itemFrom(value.toObject(), pool);
        // One bad item refuses the whole tree; skipped, it would look like a file absent at that
        // run.
        if (!item) return std::nullopt;
        tree.items.append(std::move(*item));
    }
    // Worked out only now, as holders() reads the items. For archive C with base B and items held
    // by A and C, holders() gives C, A; B is added, C removed, and the needs are A, B.
    QStringList needs = tree.holders();
    const std::optional<CatalogueBase>& base = tree.catalogue.base;
    if (base && !needs.contains(base->archive)) needs << base->archive;
    needs.removeAll(tree.catalogue.archive);
    tree.catalogue.needs = std::move(needs);
    return tree;
}
