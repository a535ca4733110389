#include "backup/run_plan.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

#include "backup/archive_chain.h"
#include "backup/archive_name.h"
#include "platform/error.h"

namespace {

struct Found {
    QDateTime made;  // from the name
    Catalogue catalogue;
};

// "Backup_" + day, month, year, hour, minute, second + an optional kind.
const QRegularExpression kRunName(QStringLiteral(R"(^Backup_(\d{14})(_dif|_inc)?\.zip$)"));

QDateTime madeAt(const QRegularExpressionMatch& name) {
    return QDateTime::fromString(name.captured(1), QStringLiteral("ddMMyyyyHHmmss"));
}

// The archives of the folder that carry a catalogue, newest first. One whose
// catalogue cannot be read is no base.
QList<Found> runsIn(const QString& folder, const QByteArray& password) {
    QList<Found> runs;
    for (const QFileInfo& file :
         QDir(folder).entryInfoList({QStringLiteral("Backup_*.zip")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch name = kRunName.match(file.fileName());
        if (file.isSymLink() || !name.hasMatch()) continue;
        try {
            std::optional<Catalogue> catalogue = readCatalogue(file.filePath(), password);
            if (catalogue && catalogue->archive == file.fileName())
                runs.append({madeAt(name), std::move(*catalogue)});
        } catch (const Error&) {
            // Not a base; a chain that needs it is found broken below.
        }
    }
    std::sort(runs.begin(), runs.end(),
              [](const Found& a, const Found& b) { return a.made > b.made; });
    return runs;
}

// The runs since the full one `full` (the newest first), itself left out:
// for a differential those built on it, for an incremental the chain down to it.
int runsSince(const QList<Found>& runs, const Catalogue& full) {
    int count = 0;
    for (const Found& run : runs) {
        if (run.catalogue.id == full.id) break;
        if (run.catalogue.base) ++count;
    }
    return count;
}

RunPlan full(const QString& because) {
    return {RunKind::Full, std::nullopt, because};
}

}  // namespace

RunPlan planRun(int backupKind, int fullEvery, const QString& primary, const QString& secondary,
                const QByteArray& password) {
    const QList<Found> runs = runsIn(primary, password);
    const auto lastFull = std::find_if(runs.begin(), runs.end(), [](const Found& run) {
        return run.catalogue.kind == RunKind::Full;
    });
    if (lastFull == runs.end()) return full({});
    const RunKind kind = backupKind == 1 ? RunKind::Differential : RunKind::Incremental;
    if (runsSince(runs, lastFull->catalogue) + 1 >= fullEvery)
        return full(QStringLiteral("backup completo a cada %1 execuções").arg(fullEvery));
    const Catalogue& base =
        kind == RunKind::Differential ? lastFull->catalogue : runs.first().catalogue;
    const ChainCheck chain = checkChain(base, {primary, secondary}, password);
    if (!chain.problems.isEmpty())
        return full(QStringLiteral("backup completo, pois a cadeia anterior está incompleta: ") +
                    chain.problems.join(QStringLiteral("; ")));
    return {kind, base, {}};
}

std::optional<QDateTime> newestRunTime(const QString& folder) {
    std::optional<QDateTime> newest;
    for (const QString& name :
         QDir(folder).entryList({QStringLiteral("Backup_*.zip")}, QDir::Files)) {
        const QRegularExpressionMatch match = kRunName.match(name);
        if (!match.hasMatch()) continue;
        const QDateTime made = madeAt(match);
        if (made.isValid() && (!newest || made > *newest)) newest = made;
    }
    return newest;
}

QString runArchiveName(RunKind kind, const QDateTime& now) {
    QString name = backupFileName(1, now);
    if (kind == RunKind::Full) return name;
    name.chop(4);  // ".zip"
    return name + (kind == RunKind::Differential ? QStringLiteral("_dif.zip")
                                                 : QStringLiteral("_inc.zip"));
}
