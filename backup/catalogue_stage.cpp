#include "backup/catalogue_stage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "backup/BackupRun.h"
#include "backup/change_set.h"
#include "backup/run_plan.h"
#include "backup/selection_walk.h"
#include "platform/error.h"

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

}  // namespace

CatalogueStage::CatalogueStage(const BackupSnapshot& snapshot, const QDateTime& now)
    : folder_(QDir::tempPath() + QStringLiteral("/quorvel-catalogo-XXXXXX")) {
    if (!folder_.isValid())
        throw Error(QStringLiteral("cannot make a folder for the catalogue: %1")
                        .arg(folder_.errorString()));
    const RunPlan plan = planRun(snapshot.backupKind, snapshot.fullEvery, snapshot.primary,
                                 snapshot.secondary, snapshot.archivePassword);
    fullBecause_ = plan.fullBecause;
    const QString name = runArchiveName(plan.kind, nameTime(snapshot.primary, now));
    const QList<CatalogueItem> items =
        walkSelection(snapshot.sources, {snapshot.primary, snapshot.secondary});
    if (plan.base) {
        ChangeSet changes = changesSince(items, *plan.base, plan.kind, name);
        catalogue_ = std::move(changes.catalogue);
        writerNames_ = std::move(changes.writerNames);
    } else {
        catalogue_ = fullCatalogue(items, name);
        writerNames_ = snapshot.sources;
    }
    for (const CatalogueItem& item : catalogue_.items)
        if (item.holder == name && item.kind == ItemKind::File) bytes_ += item.bytes;
    write();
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
