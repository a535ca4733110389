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
    QString path;
    Catalogue catalogue;
};

struct Runs {
    QList<Found> found;                               // newest first
    QList<std::pair<QDateTime, QString>> unreadable;  // when made, and why
};

// "Backup_" + day, month, year, hour, minute, second + an optional kind.
const QRegularExpression kRunName(QStringLiteral(R"(^Backup_(\d{14})(_dif|_inc)?\.zip$)"));

QDateTime madeAt(const QRegularExpressionMatch& name) {
    return QDateTime::fromString(name.captured(1), QStringLiteral("ddMMyyyyHHmmss"));
}

// The archives of the folder that carry a catalogue, newest first, down to
// the newest full run's: nothing older counts, so a run reads as many
// headers as its chain is long, however many archives are kept. One whose
// catalogue cannot be read is no base; it is kept with its reason.
Runs runsIn(const QString& folder, const QByteArray& password) {
    QList<std::pair<QDateTime, QFileInfo>> named;
    for (const QFileInfo& file :
         QDir(folder).entryInfoList({QStringLiteral("Backup_*.zip")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch name = kRunName.match(file.fileName());
        if (!file.isSymLink() && name.hasMatch()) named.append({madeAt(name), file});
    }
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    Runs runs;
    for (const auto& [made, file] : named) {
        try {
            std::optional<Catalogue> catalogue = readCatalogue(file.filePath(), password);
            if (!catalogue || catalogue->archive != file.fileName()) continue;
            const bool full = catalogue->kind == RunKind::Full;
            runs.found.append({made, file.filePath(), std::move(*catalogue)});
            if (full) break;
        } catch (const Error& error) {
            runs.unreadable.append({made, error.message()});
        }
    }
    return runs;
}

// The unreadable archives made after `since` (all of them when unset).
QStringList passedOverSince(const Runs& runs, const std::optional<QDateTime>& since) {
    QStringList lines;
    for (const auto& [made, reason] : runs.unreadable)
        if (!since || made > *since)
            lines << QStringLiteral("arquivo ignorado, pois não pôde ser lido: %1").arg(reason);
    return lines;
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

RunPlan full(const QString& because, QStringList passedOver = {}) {
    return {RunKind::Full, std::nullopt, {}, because, std::move(passedOver)};
}

}  // namespace

RunPlan planRun(int backupKind, int fullEvery, const QString& primary, const QString& secondary,
                const QByteArray& password) {
    const Runs runs = runsIn(primary, password);
    const auto lastFull = std::find_if(runs.found.begin(), runs.found.end(), [](const Found& run) {
        return run.catalogue.kind == RunKind::Full;
    });
    if (lastFull == runs.found.end()) {
        QStringList passedOver = passedOverSince(runs, std::nullopt);
        if (passedOver.isEmpty()) return full({});
        return full(QStringLiteral("backup completo, pois nenhum backup anterior pôde ser lido"),
                    std::move(passedOver));
    }
    const RunKind kind = backupKind == 1 ? RunKind::Differential : RunKind::Incremental;
    if (runsSince(runs.found, lastFull->catalogue) + 1 >= fullEvery)
        return full(QStringLiteral("backup completo a cada %1 execuções").arg(fullEvery));
    const Found& base = kind == RunKind::Differential ? *lastFull : runs.found.first();
    QStringList passedOver = passedOverSince(runs, base.made);
    const ChainCheck chain = checkChain(base.catalogue, {primary, secondary}, password);
    if (!chain.problems.isEmpty())
        return full(QStringLiteral("backup completo, pois a cadeia anterior está incompleta: ") +
                        chain.problems.join(QStringLiteral("; ")),
                    std::move(passedOver));
    return {kind, base.catalogue, base.path, {}, std::move(passedOver)};
}

std::optional<QDateTime> runTimeOf(const QString& name) {
    const QRegularExpressionMatch match = kRunName.match(name);
    if (!match.hasMatch()) return std::nullopt;
    const QDateTime made = madeAt(match);
    return made.isValid() ? std::optional(made) : std::nullopt;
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
