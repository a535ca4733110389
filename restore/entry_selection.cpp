#include "restore/entry_selection.h"

#include <QSet>

#include "backup/catalogue.h"

namespace {

QString withoutSlashes(QString name) {
    while (name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
    while (name.endsWith(QLatin1Char('/'))) name.chop(1);
    return name;
}

QStringList partsOf(const QString& name) {
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts;
}

bool takes(const QString& path, const QString& key, bool exact) {
    if (exact) return key == path;
    return path.isEmpty() || key == path || key.startsWith(path + QLatin1Char('/'));
}

bool isCatalogueEntry(const QString& key) {
    static const QString folder = withoutSlashes(QString::fromLatin1(kCatalogueFolder));
    return key == folder || key.startsWith(folder + QLatin1Char('/'));
}

// The reason to refuse the entry, empty when it stays under the target.
QString refusalOf(const ArchiveEntry& entry, const QStringList& parts,
                  const QSet<QString>& linkEntries) {
    if (entry.name.startsWith(QLatin1Char('/'))) return QStringLiteral("nome absoluto");
    if (entry.name.contains(QChar(0))) return QStringLiteral("contém um caractere nulo");
    if (parts.contains(QStringLiteral(".."))) return QStringLiteral("contém ..");
    if (parts.isEmpty()) return QStringLiteral("nome vazio");
    QString prefix;
    for (qsizetype at = 0; at + 1 < parts.size(); ++at) {
        prefix += (at ? QStringLiteral("/") : QString()) + parts[at];
        if (linkEntries.contains(prefix)) return QStringLiteral("passa por um link");
    }
    return {};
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

}  // namespace

Selection selectEntries(const QList<ArchiveEntry>& entries, const QStringList& paths, bool exact) {
    QSet<QString> linkEntries;
    for (const ArchiveEntry& entry : entries) {
        if (entry.kind == EntryKind::Link) linkEntries.insert(partsOf(entry.name).join('/'));
    }
    QStringList wanted;
    for (const QString& path : paths) wanted.append(withoutSlashes(path));
    if (wanted.isEmpty()) wanted.append(QString());
    QList<bool> used(wanted.size(), false);

    Selection selection;
    for (const ArchiveEntry& entry : entries) {
        const QString key = withoutSlashes(entry.name);
        if (isCatalogueEntry(key)) continue;
        bool taken = false;
        for (qsizetype at = 0; at < wanted.size(); ++at) {
            if (takes(wanted[at], key, exact)) taken = used[at] = true;
        }
        if (!taken) continue;
        selection.matchedAny = true;
        const QStringList parts = partsOf(entry.name);
        const QString refusal = refusalOf(entry, parts, linkEntries);
        if (!refusal.isEmpty())
            selection.refused.append({entry.name, refusal});
        else
            listFor(selection, entry.kind).append({entry, parts});
    }
    for (qsizetype at = 0; at < paths.size(); ++at) {
        if (!used[at]) selection.unmatched.append(paths[at]);
    }
    return selection;
}
