// Reading catalogues: a header from the first line, a point's tree from its
// chain. A run asks for the same headers several times (its plan, its base's
// chain, the chain after its read-back, retention, the upload's needs), and
// the restore dialog for the same tree twice (its list, then the restore),
// so both stay in memory while their file is unchanged (same inode, size and
// time) and asked with the same password, of which only a hash is kept.
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "backup/archive_chain.h"
#include "backup/catalogue.h"
#include "backup/catalogue_entry.h"
#include "backup/catalogue_lines.h"
#include "backup/point_index.h"
#include "platform/error.h"

namespace {

struct FileKey {
    QString path;
    dev_t device;
    ino_t inode;
    qint64 bytes;
    qint64 mtimeNs;
    QByteArray passwordHash;
    bool operator==(const FileKey&) const = default;
};

std::optional<FileKey> keyOf(const QString& path, const QByteArray& password) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return FileKey{path,
                   info.st_dev,
                   info.st_ino,
                   qint64(info.st_size),
                   qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                   QCryptographicHash::hash(password, QCryptographicHash::Sha256)};
}

// The last `kept` values read, newest first.
template <typename Value>
class RecentReads {
public:
    explicit RecentReads(qsizetype kept) : kept_(kept) {}

    std::optional<Value> find(const std::optional<FileKey>& key) {
        const std::lock_guard lock(mutex_);
        for (const auto& [known, value] : recent_)
            if (key && known == *key) return value;
        return std::nullopt;
    }
    void remember(const std::optional<FileKey>& key, const Value& value) {
        if (!key) return;
        const std::lock_guard lock(mutex_);
        recent_.prepend({*key, value});
        if (recent_.size() > kept_) recent_.removeLast();
    }

private:
    const qsizetype kept_;
    std::mutex mutex_;
    QList<std::pair<FileKey, Value>> recent_;
};

// A header as read, and whether its catalogue is the first format's whole tree.
struct Header {
    Catalogue catalogue;
    bool whole = false;
};

QString unreadable(const QString& path) {
    return QStringLiteral("%1: o catálogo não pode ser lido").arg(path);
}

std::optional<PointTree> wholeTreeOf(CatalogueEntry& entry, const QString& path) {
    StringPool pool;
    std::optional<PointTree> tree = wholeTreeFrom(entry.wholeText(), pool);
    if (!tree) throw Error(unreadable(path));
    return tree;
}

std::optional<Header> headerFromArchive(const QString& path, const QByteArray& password) {
    CatalogueEntry entry(path, password);
    switch (entry.format()) {
        case CatalogueEntry::Format::None:
            return std::nullopt;
        case CatalogueEntry::Format::Whole:
            return Header{wholeTreeOf(entry, path)->catalogue, true};
        case CatalogueEntry::Format::Lines:
            break;
    }
    QByteArray line;
    std::optional<Catalogue> header;
    if (entry.nextLine(line)) header = headerFrom(line);
    if (!header) throw Error(unreadable(path));
    return Header{std::move(*header), false};
}

std::optional<Header> readHeader(const QString& path, const QByteArray& password) {
    static RecentReads<std::optional<Header>> recent(64);  // a few bytes each
    const std::optional<FileKey> key = keyOf(path, password);
    if (std::optional<std::optional<Header>> known = recent.find(key)) return *known;
    std::optional<Header> header = headerFromArchive(path, password);
    recent.remember(key, header);
    return header;
}

// A tree as lines change it: an item replaced where it stands, a new one
// after the rest (its folder is there already, or came before it in the
// same lines), a name gone left empty until the end.
class TreeBuilder {
public:
    void apply(CatalogueLine&& line) {
        if (auto* gone = std::get_if<RemovedName>(&line)) {
            if (const auto at = index_.constFind(gone->name); at != index_.cend()) {
                items_[*at].name.clear();
                index_.erase(at);
            }
            return;
        }
        auto& item = std::get<CatalogueItem>(line);
        if (const auto at = index_.constFind(item.name); at != index_.cend()) {
            items_[*at] = std::move(item);
            return;
        }
        index_.insert(item.name, items_.size());
        items_.append(std::move(item));
    }
    QList<CatalogueItem> take() {
        items_.removeIf([](const CatalogueItem& item) { return item.name.isEmpty(); });
        index_.clear();
        return std::move(items_);
    }

private:
    QList<CatalogueItem> items_;
    QHash<QString, qsizetype> index_;
};

// Applies the lines after the header of the archive at `path`.
void applyLines(const QString& path, const QByteArray& password, TreeBuilder& tree,
                StringPool& pool) {
    CatalogueEntry entry(path, password);
    QByteArray line;
    if (entry.format() != CatalogueEntry::Format::Lines || !entry.nextLine(line))
        throw Error(unreadable(path));
    while (entry.nextLine(line)) {
        std::optional<CatalogueLine> read = lineFrom(line, pool);
        if (!read) throw Error(unreadable(path));
        tree.apply(std::move(*read));
    }
}

struct Link {
    QString path;
    Header header;
    std::optional<PointTree> stored{};  // its tree as the index kept it
};

// The index in use; none until the faces choose one.
std::optional<PointIndex>& indexInUse() {
    static std::optional<PointIndex> index;
    return index;
}

std::optional<PointTree> storedTree(const QString& path, const Catalogue& header) {
    const std::optional<PointIndex>& index = indexInUse();
    return index ? index->load(path, header.id) : std::nullopt;
}

// The index keeps the trees of the folders of archives only: a download's
// folder is gone after its restore, and its file would stay.
void storeTree(const QString& path, const QStringList& folders, const PointTree& tree) {
    const std::optional<PointIndex>& index = indexInUse();
    const QString folder = QFileInfo(path).absolutePath();
    const bool archivesFolder =
        std::any_of(folders.cbegin(), folders.cend(),
                    [&](const QString& f) { return QFileInfo(f).absoluteFilePath() == folder; });
    if (!index || !archivesFolder) return;
    try {
        index->store(path, tree);
    } catch (const Error& error) {
        // The tree was read whole from the archives; only the next read is slower.
        qWarning("%s", qUtf8Printable(QStringLiteral("índice dos pontos não gravado: ") +
                                      error.message()));
    }
}

// The links from the point at `path` down to the first whole tree (a full
// run's, the first format's, or one the index keeps), newest first.
QList<Link> chainOf(const QString& path, Header header, const QStringList& folders,
                    const QByteArray& password, const ChainLinkFinder& elsewhere) {
    QList<Link> chain{{path, std::move(header)}};
    while (!chain.last().stored && !chain.last().header.whole &&
           chain.last().header.catalogue.base) {
        const Catalogue& newer = chain.last().header.catalogue;
        const CatalogueBase base = *newer.base;
        QString basePath = locateArchive(base.archive, folders);
        if (basePath.isEmpty() && elsewhere) basePath = elsewhere(base.archive);
        if (basePath.isEmpty())
            throw Error(QStringLiteral("falta o arquivo %1, do qual %2 depende")
                            .arg(base.archive, newer.archive));
        std::optional<Header> found = readHeader(basePath, password);
        const bool looped = std::any_of(chain.cbegin(), chain.cend(), [&](const Link& link) {
            return link.header.catalogue.archive == base.archive;
        });
        if (!found || looped || found->catalogue.archive != base.archive ||
            found->catalogue.id != base.id)
            throw Error(QStringLiteral("o arquivo %1 não tem o catálogo que %2 nomeia")
                            .arg(base.archive, newer.archive));
        std::optional<PointTree> stored = storedTree(basePath, found->catalogue);
        chain.append({basePath, std::move(*found), std::move(stored)});
    }
    return chain;
}

PointTree treeFromChain(QList<Link> chain, const QByteArray& password) {
    PointTree tree;
    tree.catalogue = chain.first().header.catalogue;
    StringPool pool;
    TreeBuilder builder;
    qsizetype from = chain.size() - 1;
    if (chain.last().stored) {
        for (CatalogueItem& item : chain.last().stored->items) builder.apply(std::move(item));
        --from;
    } else if (chain.last().header.whole) {
        CatalogueEntry entry(chain.last().path, password);
        std::optional<PointTree> whole = wholeTreeOf(entry, chain.last().path);
        for (CatalogueItem& item : whole->items) builder.apply(std::move(item));
        --from;
    }
    for (qsizetype at = from; at >= 0; --at) applyLines(chain[at].path, password, builder, pool);
    tree.items = builder.take();
    return tree;
}

}  // namespace

std::optional<Catalogue> readCatalogue(const QString& path, const QByteArray& password) {
    std::optional<Header> header = readHeader(path, password);
    if (!header) return std::nullopt;
    return std::move(header->catalogue);
}

std::optional<PointTree> readPointTree(const QString& path, const QStringList& folders,
                                       const QByteArray& password,
                                       const ChainLinkFinder& elsewhere) {
    static RecentReads<PointTree> recent(1);  // a tree is the size of the selection
    const std::optional<FileKey> key = keyOf(path, password);
    if (std::optional<PointTree> known = recent.find(key)) return known;
    std::optional<Header> header = readHeader(path, password);
    if (!header) return std::nullopt;
    if (std::optional<PointTree> stored = storedTree(path, header->catalogue)) {
        recent.remember(key, *stored);
        return stored;
    }
    QList<Link> chain = chainOf(path, std::move(*header), folders, password, elsewhere);
    PointTree tree = treeFromChain(std::move(chain), password);
    storeTree(path, folders, tree);
    recent.remember(key, tree);
    return tree;
}

void usePointIndex(const QString& folder) {
    if (folder.isEmpty())
        indexInUse().reset();
    else
        indexInUse().emplace(folder);
}
