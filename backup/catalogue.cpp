#include "backup/catalogue.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <mutex>

#include "backup/libzip_handles.h"
#include "platform/error.h"

namespace {

constexpr int kFormat = 1;
// Far above a catalogue of a million items; a larger entry is not ours.
constexpr zip_uint64_t kMostCatalogueBytes = 256ull << 20;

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
        if (!c.isLowSurrogate() || (at > 0 && text[at - 1].isHighSurrogate())) continue;
        appendUtf8(out, QStringView(text).mid(plainFrom, at - plainFrom).toUtf8());
        out += "\\u" + QByteArray::number(c.unicode(), 16);
        plainFrom = at + 1;
    }
    appendUtf8(out, QStringView(text).mid(plainFrom).toUtf8());
    out += '"';
}

// Written by hand: building a QJsonObject per item takes several times as
// long for a large selection. Times go as decimal text: a JSON number is a
// double, exact only up to 2^53.
void appendItem(QByteArray& out, const CatalogueItem& item) {
    out += "{\"nome\":";
    appendString(out, item.name);
    out += ",\"tipo\":\"";
    out += kItemKindNames[static_cast<int>(item.kind)];
    out += "\",\"bytes\":" + QByteArray::number(item.bytes);
    out += ",\"mtime_ns\":\"" + QByteArray::number(item.mtimeNs);
    out += "\",\"modo\":" + QByteArray::number(item.mode);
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

std::optional<CatalogueItem> itemFrom(const QJsonObject& object) {
    CatalogueItem item;
    item.name = object.value("nome").toString();
    const std::optional<ItemKind> kind = itemKindFrom(object.value("tipo").toString());
    bool timeRead = false;
    item.mtimeNs = object.value("mtime_ns").toString().toLongLong(&timeRead);
    const QJsonValue bytes = object.value("bytes");
    const QJsonValue mode = object.value("modo");
    if (item.name.isEmpty() || !kind || !timeRead || !bytes.isDouble() || !mode.isDouble())
        return std::nullopt;
    item.kind = *kind;
    item.bytes = bytes.toInteger();
    item.mode = static_cast<quint32>(mode.toInteger()) & 07777;
    item.holder = object.value("em").toString();
    for (auto [key, id] : {std::pair{"uid", &item.uid}, std::pair{"gid", &item.gid}})
        if (const QJsonValue value = object.value(QLatin1String(key)); value.isDouble())
            *id = static_cast<quint32>(value.toInteger());
    item.user = object.value("dono").toString();
    item.group = object.value("grupo").toString();
    return item;
}

std::optional<CatalogueBase> baseFrom(const QJsonValue& value, bool& valid) {
    valid = value.isNull() || value.isObject();
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    CatalogueBase base{object.value("arquivo").toString(), object.value("id").toString()};
    valid = !base.archive.isEmpty() && !base.id.isEmpty();
    return base;
}

}  // namespace

QString runKindName(RunKind kind) {
    switch (kind) {
        case RunKind::Full:
            return QStringLiteral("completo");
        case RunKind::Differential:
            return QStringLiteral("diferencial");
        case RunKind::Incremental:
            return QStringLiteral("incremental");
    }
    return {};
}

std::optional<RunKind> runKindFrom(const QString& name) {
    for (RunKind kind : {RunKind::Full, RunKind::Differential, RunKind::Incremental})
        if (runKindName(kind) == name) return kind;
    return std::nullopt;
}

QByteArray Catalogue::toJson() const {
    QByteArray out;
    out.reserve(256 + items.size() * 160);
    out += "{\"formato\":" + QByteArray::number(kFormat) + ",\"id\":";
    appendString(out, id);
    out += ",\"tipo\":";
    appendString(out, runKindName(kind));
    out += ",\"arquivo\":";
    appendString(out, archive);
    out += ",\"base\":";
    if (base) {
        out += "{\"arquivo\":";
        appendString(out, base->archive);
        out += ",\"id\":";
        appendString(out, base->id);
        out += '}';
    } else {
        out += "null";
    }
    if (!sums.isEmpty()) {
        out += ",\"somas\":{";
        for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
            if (it != sums.cbegin()) out += ',';
            appendString(out, it.key());
            out += ':';
            appendString(out, it.value());
        }
        out += '}';
    }
    out += ",\"itens\":[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        appendItem(out, items[i]);
    }
    out += "]}";
    return out;
}

std::optional<Catalogue> Catalogue::fromJson(const QByteArray& json) {
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const std::optional<RunKind> kind = runKindFrom(root.value("tipo").toString());
    Catalogue catalogue;
    catalogue.id = root.value("id").toString();
    catalogue.archive = root.value("arquivo").toString();
    bool baseValid = false;
    catalogue.base = baseFrom(root.value("base"), baseValid);
    if (root.value("formato").toInt() != kFormat || !kind || catalogue.id.isEmpty() ||
        catalogue.archive.isEmpty() || !baseValid || !root.value("itens").isArray())
        return std::nullopt;
    catalogue.kind = *kind;
    const QJsonObject sums = root.value("somas").toObject();
    for (auto it = sums.begin(); it != sums.end(); ++it)
        catalogue.sums.insert(it.key(), it.value().toString());
    const QJsonArray itemArray = root.value("itens").toArray();
    catalogue.items.reserve(itemArray.size());
    for (const QJsonValue& value : itemArray) {
        std::optional<CatalogueItem> item = itemFrom(value.toObject());
        if (!item) return std::nullopt;
        catalogue.items.append(std::move(*item));
    }
    return catalogue;
}

QStringList Catalogue::needs() const {
    QStringList names = holders();
    if (base && !names.contains(base->archive)) names << base->archive;
    names.removeAll(archive);
    return names;
}

QStringList Catalogue::holders() const {
    QStringList names{archive};
    for (const CatalogueItem& item : items)
        if (!item.holder.isEmpty() && !names.contains(item.holder)) names.append(item.holder);
    return names;
}

namespace {

QByteArray readEntry(zip_t* archive, zip_int64_t index, const QString& path) {
    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        throw Error(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(zip_strerror(archive))));
    if (stat.size > kMostCatalogueBytes)
        throw Error(
            QStringLiteral("%1: catálogo grande demais (%2 bytes)").arg(path).arg(stat.size));
    EntryHandle entry(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    const int code = entry ? ZIP_ER_OK : zip_error_code_zip(zip_get_error(archive));
    if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
        throw Error(QStringLiteral("%1: a senha do arquivo não o abre").arg(path));
    if (!entry)
        throw Error(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(zip_strerror(archive))));
    QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    zip_uint64_t done = 0;
    while (done < stat.size) {
        const zip_int64_t read = zip_fread(entry.get(), bytes.data() + done, stat.size - done);
        if (read <= 0) throw Error(QStringLiteral("%1: %2").arg(path, libzipFileText(entry.get())));
        done += static_cast<zip_uint64_t>(read);
    }
    return bytes;
}

}  // namespace

namespace {

std::optional<Catalogue> readFromArchive(const QString& path, const QByteArray& password) {
    QString reason;
    const ArchiveHandle archive =
        openLibzipArchive(QFile::encodeName(path), ZIP_RDONLY, password, reason);
    if (!archive) throw Error(QStringLiteral("%1: %2").arg(path, reason));
    const zip_int64_t index = zip_name_locate(archive.get(), kCatalogueEntry, 0);
    if (index < 0) return std::nullopt;
    std::optional<Catalogue> catalogue = Catalogue::fromJson(readEntry(archive.get(), index, path));
    if (!catalogue) throw Error(QStringLiteral("%1: o catálogo não pode ser lido").arg(path));
    return catalogue;
}

// A run reads the same catalogues several times (its plan, its base's
// chain, the chain after its read-back, retention, the server's retention),
// and each read costs the archive's central directory and a parse of the
// whole selection. The last few read stay here while their file is
// unchanged (same inode, size and time) and asked with the same password,
// of which only a hash is kept.
class RecentCatalogues {
public:
    std::optional<Catalogue> read(const QString& path, const QByteArray& password) {
        const std::optional<Key> key = keyOf(path, password);
        {
            const std::lock_guard lock(mutex_);
            for (const auto& [known, catalogue] : recent_)
                if (key && known == *key) return catalogue;
        }
        std::optional<Catalogue> catalogue = readFromArchive(path, password);
        if (key) remember(*key, catalogue);
        return catalogue;
    }

private:
    struct Key {
        QString path;
        dev_t device;
        ino_t inode;
        qint64 bytes;
        qint64 mtimeNs;
        QByteArray passwordHash;
        bool operator==(const Key&) const = default;
    };
    static constexpr qsizetype kKept = 4;

    static std::optional<Key> keyOf(const QString& path, const QByteArray& password) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
        return Key{path,
                   info.st_dev,
                   info.st_ino,
                   qint64(info.st_size),
                   qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                   QCryptographicHash::hash(password, QCryptographicHash::Sha256)};
    }
    void remember(const Key& key, const std::optional<Catalogue>& catalogue) {
        const std::lock_guard lock(mutex_);
        recent_.prepend({key, catalogue});
        if (recent_.size() > kKept) recent_.removeLast();
    }

    std::mutex mutex_;
    QList<std::pair<Key, std::optional<Catalogue>>> recent_;
};

}  // namespace

std::optional<Catalogue> readCatalogue(const QString& path, const QByteArray& password) {
    static RecentCatalogues recent;
    return recent.read(path, password);
}
