/*
 * Follows one catalogue to the archives it depends on, gathering the paths found and a line of
 * text for each one absent or carrying another catalogue. checkChain enters the catalogue's own
 * archive first, then walks the base links, then the needed names, all through one ChainChecker
 * whose set of seen names lets each name count once. itemsNotHeld stands apart and compares a
 * tree's items with the real entries of one zip.
 */
#include "backup/archive_chain.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <sys/stat.h>

#include "backup/libzip_handles.h"
#include "platform/error.h"

namespace {

// Refusing the slash covers both "../x" and an absolute name, for which QDir::filePath would
// ignore the folder.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

// lstat does not follow links, so a symbolic link fails here even when it points to a regular
// file.
bool isRegularFile(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

class ChainChecker {
public:
    ChainChecker(const QStringList& folders, const QByteArray& password)
        : folders_(folders), password_(password) {}

    // `id` empty: any catalogue that names the archive itself will do. The
    // header found, when it is the one expected.
    std::optional<Catalogue> check(const QString& name, const QString& id) {
        // A name seen before gives no catalogue and no problem line, which ends a base chain that
        // loops back on itself.
        if (checked_.contains(name)) return std::nullopt;
        checked_.insert(name);
        const QString path = locateArchive(name, folders_);
        if (path.isEmpty()) {
            result_.problems
                << QStringLiteral("falta o arquivo %1, do qual este depende").arg(name);
            return std::nullopt;
        }
        // Listed before its catalogue is read, so an archive with the wrong catalogue appears in
        // both lists.
        result_.archives << path;
        QString reason;
        std::optional<Catalogue> found = expectedCatalogue(path, name, id, reason);
        if (!found)
            result_.problems << QStringLiteral("o arquivo %1 não tem o catálogo esperado%2")
                                    .arg(name, reason.isEmpty() ? QString() : ": " + reason);
        return found;
    }

    void addOwn(const QString& name) {
        checked_.insert(name);
        const QString path = locateArchive(name, folders_);
        if (!path.isEmpty()) result_.archives << path;
    }

    ChainCheck take() { return std::move(result_); }

private:
    std::optional<Catalogue> expectedCatalogue(const QString& path, const QString& name,
                                               const QString& id, QString& reason) const {
        try {
            std::optional<Catalogue> found = readCatalogue(path, password_);
            // The name catches a renamed archive, the id another archive made under the same name.
            if (found && found->archive == name && (id.isEmpty() || found->id == id)) return found;
        } catch (const Error& error) {
            reason = error.message();
        }
        return std::nullopt;
    }

    // References, not copies: the caller's folders and password must outlive the checker.
    const QStringList& folders_;
    const QByteArray& password_;
    QSet<QString> checked_;
    ChainCheck result_;
};

}  // namespace

ChainCheck checkChain(const Catalogue& catalogue, const QStringList& folders,
                      const QByteArray& password) {
    ChainChecker checker(folders, password);
    checker.addOwn(catalogue.archive);
    // Down the base chain, each link by the id its successor names.
    for (std::optional<CatalogueBase> base = catalogue.base; base;) {
        const std::optional<Catalogue> link = checker.check(base->archive, base->id);
        // A link that fails ends the walk, since its own base is then unknown: with C on B on A
        // and B absent, A is not looked up here.
        base = link ? link->base : std::nullopt;
    }
    // Must follow the base walk: a base already seen through this loop would return nothing there,
    // ending the walk with its id never compared.
    for (const QString& name : catalogue.needs) checker.check(name, QString());
    return checker.take();
}

QString locateArchive(const QString& name, const QStringList& folders) {
    if (!isPlainFileName(name)) return {};
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(name);
        if (isRegularFile(path)) return path;
    }
    return {};
}

QStringList itemsNotHeld(const PointTree& tree, const QString& path) {
    QString reason;
    const ArchiveHandle archive =
        openLibzipArchive(QFile::encodeName(path), ZIP_RDONLY, {}, reason);
    if (!archive) throw Error(QStringLiteral("%1: %2").arg(path, reason));
    QSet<QString> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // libzip can return -1 for the count, which must not reach reserve.
    entries.reserve(qsizetype(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t index = 0; index < count; ++index)
        if (const std::optional<QString> name = entryName(archive.get(), zip_uint64_t(index)))
            entries.insert(*name);
    QStringList missing;
    for (const CatalogueItem& item : tree.items)
        if (item.kind != ItemKind::Folder && item.holder == tree.catalogue.archive &&
            !entries.contains(item.name))
            missing << item.name;
    return missing;
}
