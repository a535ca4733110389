#include "backup/catalogue_stage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "backup/BackupRun.h"
#include "backup/archive_chain.h"
#include "backup/change_set.h"
#include "backup/run_plan.h"
#include "backup/selection_walk.h"
#include "platform/error.h"
#include "platform/file_name.h"

namespace {

// Names tell the order of the runs, so each run's time must be later than
// every earlier name's: two runs within one second, or a clock set back,
// would otherwise share a name (the second replacing the archive it builds
// on) or sort before their base.
QDateTime nameTime(const QString& primary, const QDateTime& now) {
    const std::optional<QDateTime> newest = newestRunTime(primary);
    const QDateTime next = newest ? newest->addSecs(1) : QDateTime();
    return newest && next > now ? next : now;
}

// Names in a reason: the first few, shown on one line each.
QString someNames(const QStringList& names) {
    constexpr qsizetype kShown = 5;
    QStringList shown;
    for (qsizetype i = 0; i < std::min(names.size(), kShown); ++i) shown << shownName(names[i]);
    if (names.size() > kShown) shown << QStringLiteral("e mais %1").arg(names.size() - kShown);
    return shown.join(QStringLiteral(", "));
}

}  // namespace

CatalogueStage::CatalogueStage(const BackupSnapshot& snapshot, const QDateTime& now)
    : folder_(QDir::tempPath() + QStringLiteral("/quorvel-catalogo-XXXXXX")) {
    if (!folder_.isValid())
        throw Error(QStringLiteral("cannot make a folder for the catalogue: %1")
                        .arg(folder_.errorString()));
    const RunPlan plan = planRun(snapshot.backupKind, snapshot.fullEvery, snapshot.primary,
                                 snapshot.secondary, snapshot.archivePassword);
    fullBecause_ = plan.fullBecause;
    notes_ = plan.passedOver;
    std::optional<PointTree> base;
    if (plan.base)
        base = heldBase(plan, {snapshot.primary, snapshot.secondary}, snapshot.archivePassword);
    const RunKind kind = base ? plan.kind : RunKind::Full;
    const QString name = runArchiveName(kind, nameTime(snapshot.primary, now));
    QList<CatalogueItem> items =
        walkSelection(snapshot.sources, {snapshot.primary, snapshot.secondary});
    if (base) {
        ChangeSet changes = changesSince(std::move(items), *base, kind, name);
        base.reset();
        recordSums(changes, *plan.base, snapshot.archiveSums);
        writerNames_ = std::move(changes.writerNames);
        countBytes(changes.tree);
        write(changes);
        catalogue_ = std::move(changes.tree.catalogue);
    } else {
        const PointTree tree = fullTree(std::move(items), name);
        writerNames_ = snapshot.sources;
        countBytes(tree);
        write(tree);
        catalogue_ = tree.catalogue;
    }
}

// The base's tree as its archive really holds it. An item its run could not
// store (unreadable then, or gone before it was read) is held by none, so
// this run archives it again if it is there, and its catalogue says it is
// gone if not: passed on as held, every later restore point would lack it
// while the runs said "sucesso". A tree that
// cannot be rebuilt makes the run a full one, and says why.
std::optional<PointTree> CatalogueStage::heldBase(const RunPlan& plan, const QStringList& folders,
                                                  const QByteArray& password) {
    std::optional<PointTree> base;
    QStringList missing;
    try {
        base = readPointTree(plan.basePath, folders, password);
        if (!base) throw Error(QStringLiteral("%1: sem catálogo").arg(plan.basePath));
        missing = itemsNotHeld(*base, plan.basePath);
    } catch (const Error& error) {
        fullBecause_ =
            QStringLiteral("backup completo, pois a cadeia anterior não pôde ser lida: ") +
            error.message();
        return std::nullopt;
    }
    if (missing.isEmpty()) return base;
    const QSet<QString> left(missing.begin(), missing.end());
    const QString archive = base->catalogue.archive;
    for (CatalogueItem& item : base->items)
        if (item.holder == archive && left.contains(item.name)) item.holder.clear();
    notes_ << QStringLiteral(
                  "%1 não guarda %2 item(ns) do seu catálogo (%3); esta execução "
                  "os arquiva de novo se ainda existem")
                  .arg(archive)
                  .arg(missing.size())
                  .arg(someNames(missing));
    return base;
}

// Each holder's sum, from the base's catalogue or, for the base itself, from
// the history.
void CatalogueStage::recordSums(ChangeSet& set, const Catalogue& base,
                                const QHash<QString, QString>& known) {
    Catalogue& header = set.tree.catalogue;
    for (const QString& holder : set.tree.holders()) {
        const QString sum = base.sums.value(holder, known.value(holder));
        if (holder != header.archive && !sum.isEmpty()) header.sums.insert(holder, sum);
    }
}

void CatalogueStage::countBytes(const PointTree& tree) {
    for (const CatalogueItem& item : tree.items)
        if (item.holder == tree.catalogue.archive && item.kind == ItemKind::File)
            bytes_ += item.bytes;
}

template <typename Written>
void CatalogueStage::write(const Written& catalogue) {
    const QString path = folder_.filePath(QString::fromLatin1(kCatalogueEntry));
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw Error(
            QStringLiteral("cannot make a folder for the catalogue in %1").arg(folder_.path()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(
            QStringLiteral("cannot write the catalogue %1: %2").arg(path, file.errorString()));
    writeCatalogue(file, catalogue);
    if (!file.flush())
        throw Error(
            QStringLiteral("cannot write the catalogue %1: %2").arg(path, file.errorString()));
    writerNames_ << path;
}
