#include "backup/change_set.h"

#include <QHash>
#include <QSet>
#include <QUuid>

namespace {

bool sameState(const CatalogueItem& a, const CatalogueItem& b) {
    return a.kind == b.kind && a.bytes == b.bytes && a.mtimeNs == b.mtimeNs && a.mode == b.mode;
}

QString parentOf(const QString& name) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : name.left(slash);
}

// Every folder above an unchanged item: such a folder given whole would
// archive that item again.
QSet<QString> foldersAboveUnchanged(const QList<CatalogueItem>& items,
                                    const QList<bool>& archived) {
    QSet<QString> folders;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (archived[i]) continue;
        for (QString folder = parentOf(items[i].name); !folder.isEmpty();
             folder = parentOf(folder)) {
            if (folders.contains(folder)) break;  // and so are the ones above it
            folders.insert(folder);
        }
    }
    return folders;
}

// A name listed as it is would be followed; a pattern for its last part in
// its folder stores the link as a link. The pattern takes the name with its
// last character made "?", so it may also match a sibling that differs only
// there, which then goes into the archive as well.
QString linkPattern(const QString& path) {
    // A surrogate pair is one character; a lone surrogate is one byte that
    // is not UTF-8 (platform/file_name.h), which "?" takes alone.
    const bool pair =
        path.size() > 1 && path.back().isLowSurrogate() && path[path.size() - 2].isHighSurrogate();
    const qsizetype last = path.size() - (pair ? 2 : 1);
    return path.left(last) + QLatin1Char('?');
}

bool insideGivenFolder(const QString& name, const QSet<QString>& givenFolders) {
    for (QString folder = parentOf(name); !folder.isEmpty(); folder = parentOf(folder))
        if (givenFolders.contains(folder)) return true;
    return false;
}

// The writer's names for the archived items, in catalogue order (a folder
// comes before what is below it). A folder with something unchanged below
// it is held back: given whole it would archive that again; it comes out
// false in `archived`.
QStringList writerNamesFor(const QList<CatalogueItem>& items, QList<bool>& archived) {
    const QSet<QString> heldBack = foldersAboveUnchanged(items, archived);
    QSet<QString> givenFolders;
    QStringList names;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const CatalogueItem& item = items[i];
        if (!archived[i] || insideGivenFolder(item.name, givenFolders)) continue;
        const QString path = QLatin1Char('/') + item.name;
        if (item.kind == ItemKind::Folder) {
            archived[i] = !heldBack.contains(item.name);
            if (!archived[i]) continue;
            givenFolders.insert(item.name);
        }
        names << (item.kind == ItemKind::Link ? linkPattern(path) : path);
    }
    return names;
}

// An item this run does not archive keeps its base's holder: unchanged, or a
// folder held back (the catalogue has its new mode and time). A folder held
// back that its base lacks (the selection grew above it) has no entry in any
// archive; it names the run's own.
QString heldBackHolder(const CatalogueItem* old, const QString& archiveName) {
    return old ? old->holder : archiveName;
}

Catalogue newCatalogue(RunKind kind, const QString& archiveName) {
    Catalogue catalogue;
    catalogue.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    catalogue.kind = kind;
    catalogue.archive = archiveName;
    return catalogue;
}

// The other archives the new point needs: its holders, its base, and what
// its base needs (the chain its tree is rebuilt from).
QStringList needsOf(const PointTree& tree, const Catalogue& base) {
    QStringList names = tree.holders();
    for (const QString& name : QStringList{base.archive} + base.needs)
        if (!names.contains(name)) names << name;
    names.removeAll(tree.catalogue.archive);
    return names;
}

}  // namespace

ChangeSet changesSince(QList<CatalogueItem> now, const PointTree& base, RunKind kind,
                       const QString& archiveName) {
    QHash<QString, const CatalogueItem*> before;
    before.reserve(base.items.size());
    for (const CatalogueItem& item : base.items) before.insert(item.name, &item);

    ChangeSet set;
    QList<bool> archived(now.size());
    for (qsizetype i = 0; i < now.size(); ++i) {
        const CatalogueItem* old = before.value(now[i].name);
        archived[i] = !old || old->holder.isEmpty() || !sameState(*old, now[i]);
        if (archived[i]) ++(old ? set.changed : set.added);
    }
    set.writerNames = writerNamesFor(now, archived);

    set.tree.catalogue = newCatalogue(kind, archiveName);
    set.tree.catalogue.base = CatalogueBase{base.catalogue.archive, base.catalogue.id};
    for (qsizetype i = 0; i < now.size(); ++i) {
        const CatalogueItem* old = before.take(now[i].name);
        now[i].holder = archived[i] ? archiveName : heldBackHolder(old, archiveName);
        if (!old || *old != now[i]) set.delta << i;
    }
    for (const CatalogueItem& item : base.items)
        if (before.contains(item.name)) set.removed << item.name;
    set.tree.items = std::move(now);
    set.tree.catalogue.needs = needsOf(set.tree, base.catalogue);
    return set;
}

PointTree fullTree(QList<CatalogueItem> now, const QString& archiveName) {
    PointTree tree;
    tree.catalogue = newCatalogue(RunKind::Full, archiveName);
    for (CatalogueItem& item : now) item.holder = archiveName;
    tree.items = std::move(now);
    return tree;
}

void writeCatalogue(QIODevice& out, const ChangeSet& set) {
    CatalogueWriter writer(out, set.tree.catalogue);
    for (const qsizetype at : set.delta) writer.item(set.tree.items[at]);
    for (const QString& name : set.removed) writer.removed(name);
    writer.finish();
}

void writeCatalogue(QIODevice& out, const PointTree& tree) {
    CatalogueWriter writer(out, tree.catalogue);
    for (const CatalogueItem& item : tree.items) writer.item(item);
    writer.finish();
}
