/*
 * Sorts an archive's entries, in one pass, into folders, files, links and refusals. Both
 * selectEntries overloads run the same template, which drops catalogue entries, asks Wanted
 * whether a path takes the entry, splits its name and only then judges it. Wanted also records
 * which paths were used, so the unmatched ones are read after the loop. An entry outside the asked
 * paths is dropped without a refusal.
 */
#include "restore/entry_selection.h"

#include <QHash>

#include "backup/catalogue.h"

namespace {

QString withoutSlashes(QString name) {
    while (name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
    while (name.endsWith(QLatin1Char('/'))) name.chop(1);
    return name;
}

bool isCatalogueEntry(const QString& key) {
    // Compared with the slash added back, so a name that merely begins with the folder's name is
    // not mistaken for the catalogue.
    static const QString folder = withoutSlashes(QString::fromLatin1(kCatalogueFolder));
    return key == folder || key.startsWith(folder + QLatin1Char('/'));
}

// The reason to refuse the entry, empty when it may be restored.
QString refusalOf(const ArchiveEntry& entry, const QStringList& parts) {
    // Looked at in the raw name, because the parts leave out empty pieces and would make /etc/x
    // look relative.
    if (entry.name.startsWith(QLatin1Char('/'))) return QStringLiteral("nome absoluto");
    if (entry.name.contains(QChar(0))) return QStringLiteral("contém um caractere nulo");
    if (parts.contains(QStringLiteral(".."))) return QStringLiteral("contém ..");
    if (parts.isEmpty()) return QStringLiteral("nome vazio");
    return entry.fault;
}

QList<PlannedEntry>& listFor(Selection& selection, EntryKind kind) {
    switch (kind) {
        case EntryKind::Folder:
            return selection.folders;
        case EntryKind::Link:
            return selection.links;
        case EntryKind::File:
            break;
    }
    return selection.files;
}

// The paths asked for, by name without slashes: each name's places among them.
class Wanted {
public:
    // Each name keeps all its positions, so docs and /docs/ given together are both marked as
    // used.
    Wanted(const QStringList& paths, bool exact) : exact_(exact), used_(paths.size(), false) {
        for (qsizetype at = 0; at < paths.size(); ++at)
            byName_[withoutSlashes(paths[at])].append(at);
        if (paths.isEmpty()) all_ = true;
    }

    // Whether the paths take the entry of `key`, marking those that do.
    bool take(const QString& key) {
        if (all_) return true;
        bool taken = mark(key);
        if (exact_) return taken;
        // mark() stands left of the || so that it runs even after a match; otherwise an
        // overlapping path would be reported as unmatched. The key a/b/c looks up a/b/c, the empty
        // name, a and a/b.
        taken = mark(QString()) || taken;  // "/" takes every entry
        for (qsizetype slash = key.indexOf(QLatin1Char('/')); slash >= 0;
             slash = key.indexOf(QLatin1Char('/'), slash + 1))
            taken = mark(key.left(slash)) || taken;
        return taken;
    }

    QStringList unused(const QStringList& paths) const {
        QStringList left;
        for (qsizetype at = 0; at < paths.size(); ++at)
            if (!used_[at]) left.append(paths[at]);
        return left;
    }

private:
    bool mark(const QString& name) {
        const auto found = byName_.constFind(name);
        if (found == byName_.cend()) return false;
        for (const qsizetype at : *found) used_[at] = true;
        return true;
    }

    const bool exact_;
    bool all_ = false;
    QHash<QString, QList<qsizetype>> byName_;
    QList<bool> used_;
};

// Room for every entry of each kind, so that the lists never grow by copying.
void reserveByKind(Selection& selection, const QList<ArchiveEntry>& entries) {
    // Indexed by the value of EntryKind, so a further kind needs a larger array.
    qsizetype counts[3] = {};
    for (const ArchiveEntry& entry : entries) ++counts[int(entry.kind)];
    selection.files.reserve(counts[int(EntryKind::File)]);
    selection.folders.reserve(counts[int(EntryKind::Folder)]);
    selection.links.reserve(counts[int(EntryKind::Link)]);
}

// Each entry is taken as `Entry&&` moves it (the caller's own list) or copies it.
template <typename Entry, typename List>
Selection selectFrom(List& entries, const QStringList& paths, bool exact,
                     const std::atomic<bool>* cancel) {
    Wanted wanted(paths, exact);
    Selection selection;
    reserveByKind(selection, entries);
    QStringList previous;  // the last entry's parts, which the next one's share
    for (auto& entry : entries) {
        // After a cancel, unmatched may hold paths whose entries were not reached yet.
        if (cancel && *cancel) break;
        const QString key = withoutSlashes(entry.name);
        // The catalogue is tested first, so a path that names only catalogue entries stays
        // unmatched.
        if (isCatalogueEntry(key) || !wanted.take(key)) continue;
        selection.matchedAny = true;
        QStringList parts = nameParts(entry.name, previous);
        previous = parts;
        // Judged while the entry is still whole: the append below may move it away.
        const QString refusal = refusalOf(entry, parts);
        if (!refusal.isEmpty())
            selection.refused.append({entry.name, refusal});
        else
            listFor(selection, entry.kind).append({static_cast<Entry&&>(entry), std::move(parts)});
    }
    selection.unmatched = wanted.unused(paths);
    return selection;
}

}  // namespace

Selection selectEntries(const QList<ArchiveEntry>& entries, const QStringList& paths, bool exact,
                        const std::atomic<bool>* cancel) {
    return selectFrom<const ArchiveEntry&>(entries, paths, exact, cancel);
}

Selection selectEntries(QList<ArchiveEntry>&& entries, const QStringList& paths, bool exact,
                        const std::atomic<bool>* cancel) {
    QList<ArchiveEntry> owned = std::move(entries);  // freed on return
    return selectFrom<ArchiveEntry&&>(owned, paths, exact, cancel);
}
