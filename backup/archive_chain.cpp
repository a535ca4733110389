#include "backup/archive_chain.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <sys/stat.h>

#include "backup/libzip_handles.h"
#include "platform/error.h"

namespace {

// A holder is a file name; anything else in a catalogue could lead out of the folders.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

bool isRegularFile(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first regular file of that name in the folders; empty when none.
QString locate(const QString& name, const QStringList& folders) {
    if (!isPlainFileName(name)) return {};
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(name);
        if (isRegularFile(path)) return path;
    }
    return {};
}

class ChainChecker {
public:
    ChainChecker(const QStringList& folders, const QByteArray& password)
        : folders_(folders), password_(password) {}

    // `id` empty: any catalogue that names the archive itself will do.
    void check(const QString& name, const QString& id) {
        if (checked_.contains(name)) return;
        checked_.insert(name);
        const QString path = locate(name, folders_);
        if (path.isEmpty()) {
            result_.problems
                << QStringLiteral("falta o arquivo %1, do qual este depende").arg(name);
            return;
        }
        result_.archives << path;
        QString reason;
        if (!hasExpectedCatalogue(path, name, id, reason))
            result_.problems << QStringLiteral("o arquivo %1 não tem o catálogo esperado%2")
                                    .arg(name, reason.isEmpty() ? QString() : ": " + reason);
    }

    void addOwn(const QString& name) {
        checked_.insert(name);
        const QString path = locate(name, folders_);
        if (!path.isEmpty()) result_.archives << path;
    }

    ChainCheck take() { return std::move(result_); }

private:
    bool hasExpectedCatalogue(const QString& path, const QString& name, const QString& id,
                              QString& reason) const {
        try {
            const std::optional<Catalogue> found = readCatalogue(path, password_);
            return found && found->archive == name && (id.isEmpty() || found->id == id);
        } catch (const Error& error) {
            reason = error.message();
            return false;
        }
    }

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
    if (catalogue.base) checker.check(catalogue.base->archive, catalogue.base->id);
    for (const QString& holder : catalogue.holders()) checker.check(holder, QString());
    return checker.take();
}

QStringList itemsNotHeld(const Catalogue& catalogue, const QString& path) {
    QString reason;
    const ArchiveHandle archive =
        openLibzipArchive(QFile::encodeName(path), ZIP_RDONLY, {}, reason);
    if (!archive) throw Error(QStringLiteral("%1: %2").arg(path, reason));
    QSet<QString> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    entries.reserve(qsizetype(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t index = 0; index < count; ++index)
        if (const std::optional<QString> name = entryName(archive.get(), zip_uint64_t(index)))
            entries.insert(*name);
    QStringList missing;
    for (const CatalogueItem& item : catalogue.items)
        if (item.kind != ItemKind::Folder && item.holder == catalogue.archive &&
            !entries.contains(item.name))
            missing << item.name;
    return missing;
}
