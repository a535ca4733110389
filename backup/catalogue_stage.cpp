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
    const QString name = runArchiveName(plan.kind, nameTime(snapshot.primary, now));
    const QList<CatalogueItem> items =
        walkSelection(snapshot.sources, {snapshot.primary, snapshot.secondary});
    if (plan.base) {
        ChangeSet changes = changesSince(items, heldBase(plan), plan.kind, name);
        catalogue_ = std::move(changes.catalogue);
        writerNames_ = std::move(changes.writerNames);
        recordSums(*plan.base, snapshot.archiveSums);
    } else {
        catalogue_ = fullCatalogue(items, name);
        writerNames_ = snapshot.sources;
    }
    for (const CatalogueItem& item : catalogue_.items)
        if (item.holder == name && item.kind == ItemKind::File) bytes_ += item.bytes;
    write();
}

// The base as its archive really holds it. An item its run could not store
// (unreadable then, or gone before it was read) is left out, so this run
// archives it again if it is there: passed on as held, every later restore
// point would lack it while the runs said "sucesso".
Catalogue CatalogueStage::heldBase(const RunPlan& plan) {
    Catalogue base = *plan.base;
    const QStringList missing = itemsNotHeld(base, plan.basePath);
    if (missing.isEmpty()) return base;
    const QSet<QString> left(missing.begin(), missing.end());
    base.items.removeIf([&](const CatalogueItem& item) {
        return item.holder == base.archive && left.contains(item.name);
    });
    notes_ << QStringLiteral(
                  "%1 não guarda %2 item(ns) do seu catálogo (%3); esta execução "
                  "os arquiva de novo se ainda existem")
                  .arg(base.archive)
                  .arg(missing.size())
                  .arg(someNames(missing));
    return base;
}

// Each holder's sum, from the base's catalogue or, for the base itself, from
// the history.
void CatalogueStage::recordSums(const Catalogue& base, const QHash<QString, QString>& known) {
    for (const QString& holder : catalogue_.holders()) {
        const QString sum = base.sums.value(holder, known.value(holder));
        if (holder != catalogue_.archive && !sum.isEmpty()) catalogue_.sums.insert(holder, sum);
    }
}

void CatalogueStage::write() {
    const QString path = folder_.filePath(QString::fromLatin1(kCatalogueEntry));
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw Error(
            QStringLiteral("cannot make a folder for the catalogue in %1").arg(folder_.path()));
    QFile file(path);
    const QByteArray json = catalogue_.toJson();
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(json) != json.size() ||
        !file.flush())
        throw Error(
            QStringLiteral("cannot write the catalogue %1: %2").arg(path, file.errorString()));
    writerNames_ << path;
}
