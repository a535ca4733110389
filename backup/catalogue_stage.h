// A run of a differential or incremental setting, before its archive: the
// plan (backup/run_plan.h: full, or what it builds on), the walk of the
// selection, the change set against the base's tree, and the new catalogue
// (a full run's whole tree, or the delta) written to a private temporary
// folder, where the writer takes it as the entry ".quorvel/catalogo.jsonl"
// (that folder is the writer's naming root, so the user's sources keep their
// whole paths). The folder goes with the object; the trees do not outlive
// the constructor.
//
// On the run's worker thread. Raises Error when the catalogue cannot be
// written.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

#include "backup/catalogue.h"

struct BackupSnapshot;
struct ChangeSet;
struct RunPlan;

class CatalogueStage {
public:
    CatalogueStage(const BackupSnapshot& snapshot, const QDateTime& now);

    const QString& archiveName() const { return catalogue_.archive; }
    const Catalogue& catalogue() const { return catalogue_; }
    // Why a full run where a partial one was asked; empty: none.
    const QString& fullBecause() const { return fullBecause_; }
    // What the run found wrong in the archives before it and went around
    // (unreadable archives, items a base lacks), for the run's reasons.
    const QStringList& notes() const { return notes_; }
    // The writer's names (the catalogue's file among them) and its naming root.
    const QStringList& writerNames() const { return writerNames_; }
    QString namingRoot() const { return folder_.path(); }
    // The bytes of the files this run archives, for the progress bar.
    qint64 bytes() const { return bytes_; }

private:
    template <typename Written>
    void write(const Written& catalogue);
    std::optional<PointTree> heldBase(const RunPlan& plan, const QStringList& folders,
                                      const QByteArray& password);
    void recordSums(ChangeSet& set, const Catalogue& base, const QHash<QString, QString>& known);
    void countBytes(const PointTree& tree);

    QTemporaryDir folder_;
    Catalogue catalogue_;
    QString fullBecause_;
    QStringList notes_;
    QStringList writerNames_;
    qint64 bytes_ = 0;
};
