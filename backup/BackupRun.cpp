#include "backup/BackupRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "archive/Archiver.h"
#include "backup/archive_chain.h"
#include "backup/archive_digest.h"
#include "backup/archive_name.h"
#include "backup/archive_verifier.h"
#include "backup/catalogue_stage.h"
#include "backup/own_archives.h"
#include "backup/retention.h"
#include "backup/safe_copy.h"
#include "backup/source_bytes.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/hand_over.h"
#include "platform/process.h"
#include "platform/temporary_file.h"

#include <sys/stat.h>

#include <future>
#include <memory>

namespace {

// The progress signal reaches the window at most this often.
constexpr qint64 kProgressIntervalMs = 100;

// Whether two paths name one folder, however spelled: same device and inode.
bool sameFolder(const QString& a, const QString& b) {
    struct stat first {
    }, second{};
    return stat(QFile::encodeName(a).constData(), &first) == 0 &&
           stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

BackupRun::BackupRun(Archiver& archiver) : archiver_(archiver) {}

BackupRun::~BackupRun() {
    stop();
}

bool BackupRun::start(const BackupSnapshot& snapshot) {
    if (worker_) return false;
    if (snapshot.sources.isEmpty()) {
        RunReport empty;
        empty.outcome = BackupOutcome::EmptyList;
        emit finished(empty);
        return true;
    }
    cancelled_ = false;
    worker_.reset(QThread::create([this, snapshot] {
        BackupSnapshot taken = snapshot;
        if (taken.readArchiveSums) taken.archiveSums = taken.readArchiveSums();
        result_ = execute(taken);
    }));
    connect(worker_.get(), &QThread::finished, this, &BackupRun::onWorkerFinished);
    worker_->start();
    return true;
}

RunReport BackupRun::stop() {
    if (!worker_) return {};
    cancelled_ = true;
    // A worker waiting for the overwrite answer is released by dropping the
    // question still queued for this object (it then keeps the old copy).
    while (!worker_->wait(20)) QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    collectWorker();
    return result_;
}

void BackupRun::onWorkerFinished() {
    if (!worker_) return;  // already collected by stop()
    collectWorker();
    emit finished(result_);
}

void BackupRun::collectWorker() {
    worker_->wait();
    worker_.reset();
}

// Runs on the worker. The archive waits under a temporary name beside its
// final one until it has been read back, so an earlier archive of the same
// name stays whole until the new one is known to be sound; a run that ends
// before (a failure, a cancel) removes it, and one killed meanwhile leaves it
// for the next run's sweep.
RunReport BackupRun::execute(const BackupSnapshot& snapshot) {
    RunReport result;
    runProgram(snapshot, result);
    if (cancelled_) {
        result.outcome = BackupOutcome::Cancelled;
        return result;
    }
    std::optional<CatalogueStage> stage;
    if (snapshot.backupKind != 0) {
        announce(QStringLiteral("Comparando com o backup anterior…"));
        try {
            stage.emplace(snapshot, Clock::now());
        } catch (const Error& error) {
            result.reasons << error.message();
            result.outcome = cancelled_ ? BackupOutcome::Cancelled : BackupOutcome::NoArchive;
            return result;
        }
        result.kind = stage->catalogue().kind;
        if (stage->catalogue().base) result.base = stage->catalogue().base->archive;
        if (!stage->fullBecause().isEmpty()) result.reasons << stage->fullBecause();
        result.reasons << stage->notes();
    }
    const QString archiveName =
        stage ? stage->archiveName() : backupFileName(snapshot.namingScheme, Clock::now());
    const QString archivePath = snapshot.primary + QStringLiteral("/") + archiveName;
    toUi([this, archiveName, archivePath] { emit named(archiveName, archivePath); });

    result.reasons << sweepStaleTemporaryArchives(snapshot.primary);
    if (copiesToSecondary(snapshot))
        result.reasons << sweepStaleTemporaryArchives(snapshot.secondary);
    std::optional<TemporaryFile> waiting;
    try {
        waiting.emplace(temporaryPrefixFor(archivePath), ".tmp", 0600);
    } catch (const Error& error) {
        result.reasons << QStringLiteral("cannot create the archive in %1: %2")
                              .arg(snapshot.primary, error.message());
        result.outcome = cancelled_ ? BackupOutcome::Cancelled : BackupOutcome::NoArchive;
        return result;
    }
    const QString waitingPath = QFile::decodeName(waiting->path());
    archive(snapshot, stage ? &*stage : nullptr, waitingPath, result);
    // The sum is taken beside the read-back, which reads the same bytes, from
    // the file opened here: the commit may rename it before the sum starts.
    std::future<QString> sum;
    if (result.archiveWritten && !cancelled_) {
        auto file = std::make_shared<QFile>(waitingPath);
        const bool opened = file->open(QIODevice::ReadOnly);
        sum = std::async(std::launch::async, [this, file, opened] {
            if (!opened) throw Error(file->fileName() + QStringLiteral(": ") + file->errorString());
            return sha256OfFile(*file, cancelled_);
        });
    }
    if (result.archiveWritten && snapshot.verify && !cancelled_)
        verify(waitingPath, snapshot.archivePassword, result);
    if (result.archiveWritten && !cancelled_) commit(*waiting, archivePath, result);
    if (sum.valid()) takeDigest(sum, result);
    if (result.archiveWritten && stage && snapshot.verify && !cancelled_)
        checkChainOf(snapshot, stage->catalogue(), result);
    if (cancelled_) result.outcome = BackupOutcome::Cancelled;
    if (result.archiveWritten && copiesToSecondary(snapshot) && !cancelled_)
        copyToSecondary(snapshot, archivePath, archiveName, result);
    if (result.outcome == BackupOutcome::Success && !cancelled_)
        removeOldArchives(snapshot, archiveName, result);
    return result;
}

// After a full success only (every source in the archive, read back when
// verification is on, copied when a copy was asked for): a partial or failed
// run must never cost a complete archive. The newest MANTER archives of the
// program's naming stay in each folder the run wrote to; the one just written
// always does.
void BackupRun::removeOldArchives(const BackupSnapshot& snapshot, const QString& archiveName,
                                  RunReport& result) {
    if (snapshot.keepNewest <= 0) return;
    QStringList folders{snapshot.primary};
    if (result.copy == SecondaryCopy::Done) folders << snapshot.secondary;
    for (const QString& folder : folders) {
        const RetentionResult removed = removeOldRestorePoints(
            folder, snapshot.keepNewest, folder + QStringLiteral("/") + archiveName,
            snapshot.archivePassword);
        result.removedArchives << removed.removed;
        result.retentionFailures << removed.failures;
    }
}

void BackupRun::runProgram(const BackupSnapshot& snapshot, RunReport& result) {
    if (snapshot.program.isEmpty()) return;
    announce(QStringLiteral("Executando programa…"));
    result.program = Process::runInGroup(snapshot.program, QString(), cancelled_);
    const Process::Ending& ended = result.program;
    if (!ended.started)
        result.reasons << QStringLiteral("the pre-backup program %1 could not be started")
                              .arg(snapshot.program);
    else if (ended.signal && !ended.cancelled)
        result.reasons
            << QStringLiteral("the pre-backup program was ended by signal %1").arg(*ended.signal);
    else if (ended.exitCode.value_or(0) != 0)
        result.reasons
            << QStringLiteral("the pre-backup program exited with status %1").arg(*ended.exitCode);
}

void BackupRun::archive(const BackupSnapshot& snapshot, const CatalogueStage* stage,
                        const QString& archivePath, RunReport& result) {
    announce(QStringLiteral("Compactando…"));
    const qint64 total = stage ? stage->bytes() : sourceBytes(snapshot.sources);
    qint64 done = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    const auto print = [&result](const QString& line) { result.reasons << line; };
    const auto progress = [&](const QString&, qint64 bytes) {
        done += bytes;
        if (sinceProgress.elapsed() >= kProgressIntervalMs) {
            reportProgress(qMin(done, total), total);
            sinceProgress.restart();
        }
        return cancelled_.load();
    };
    const QStringList names = (stage ? stage->writerNames() : snapshot.sources) +
                              ownArchiveExclusions({snapshot.primary, snapshot.secondary});
    Archiver::Result written = Archiver::Result::NoArchive;
    try {
        written = archiver_.writeArchive(archivePath, names, snapshot.archivePassword, print,
                                         progress, stage ? stage->namingRoot() : QString());
    } catch (const std::exception& error) {
        result.reasons << QString::fromUtf8(error.what());
    }
    // The reserved name holds an empty file until the archiver renames its
    // archive over it.
    const QFileInfo archive(archivePath);
    result.archiveWritten =
        written != Archiver::Result::NoArchive && archive.isFile() && archive.size() > 0;
    result.archiveBytes = result.archiveWritten ? archive.size() : 0;
    if (cancelled_)
        result.outcome = BackupOutcome::Cancelled;
    else if (!result.archiveWritten)
        result.outcome = BackupOutcome::NoArchive;
    else if (written == Archiver::Result::Complete)
        result.outcome = BackupOutcome::Success;
    else
        result.outcome = BackupOutcome::Partial;
    if (result.archiveWritten) reportProgress(total, total);
}

// A failure counts as no archive: nothing is committed, copied or uploaded.
void BackupRun::verify(const QString& archivePath, const QByteArray& password, RunReport& result) {
    announce(QStringLiteral("Verificando…"));
    if (beforeVerificationForTests) beforeVerificationForTests(archivePath);
    const ReadBackReport verification = verifyArchive(archivePath, password, cancelled_);
    result.verified = verification.ok;
    result.entries = verification.entries;
    if (verification.ok) return;
    result.reasons << QStringLiteral("the new archive did not read back and was removed: %1")
                          .arg(verification.reason);
    result.outcome = BackupOutcome::NoArchive;
    result.archiveWritten = false;
}

// The new restore point needs its base's chain: an archive of it removed
// meanwhile makes the run partial, and the reason names it.
void BackupRun::checkChainOf(const BackupSnapshot& snapshot, const Catalogue& catalogue,
                             RunReport& result) {
    const ChainCheck chain =
        checkChain(catalogue, {snapshot.primary, snapshot.secondary}, snapshot.archivePassword);
    if (chain.problems.isEmpty()) return;
    result.reasons << chain.problems;
    if (result.outcome == BackupOutcome::Success) result.outcome = BackupOutcome::Partial;
}

void BackupRun::commit(TemporaryFile& waiting, const QString& archivePath, RunReport& result) {
    try {
        waiting.renameTo(QFile::encodeName(archivePath));
    } catch (const Error& error) {
        result.reasons << QStringLiteral("cannot put the archive in place as %1: %2")
                              .arg(archivePath, error.message());
        result.outcome = BackupOutcome::NoArchive;
        result.archiveWritten = false;
    }
}

// Every later read of a copy (a download above all) is checked against it.
void BackupRun::takeDigest(std::future<QString>& sum, RunReport& result) {
    try {
        const QString taken = sum.get();
        if (result.archiveWritten) result.sha256 = taken;
    } catch (const Error& error) {
        result.reasons << QStringLiteral("a soma SHA-256 do arquivo não pôde ser calculada: %1")
                              .arg(error.message());
    }
}

bool BackupRun::copiesToSecondary(const BackupSnapshot& snapshot) {
    return !snapshot.secondary.isEmpty() && !sameFolder(snapshot.primary, snapshot.secondary);
}

void BackupRun::copyToSecondary(const BackupSnapshot& snapshot, const QString& archivePath,
                                const QString& archiveName, RunReport& result) {
    const QString target = snapshot.secondary + QStringLiteral("/") + archiveName;
    const QFileInfo existing(target);
    if (existing.exists() && !existing.isDir() && !askOverwrite()) {
        result.copy = SecondaryCopy::Kept;
        return;
    }
    announce(QStringLiteral("Copiando…"));
    const QString failure = safeCopy(archivePath, target, cancelled_);
    result.copy = failure.isEmpty() ? SecondaryCopy::Done : SecondaryCopy::Failed;
    if (failure.isEmpty()) return;
    result.reasons << QStringLiteral("copy to %1: %2").arg(target, failure);
    result.outcome = BackupOutcome::CopyFailed;
}

// The worker's signals are emitted on the UI thread, handed over in an order
// the thread checker sees (platform/hand_over.h).
void BackupRun::toUi(std::function<void()> call) {
    postHandedOver(this, std::move(call));
}

void BackupRun::announce(const QString& text) {
    toUi([this, text] { emit phase(text); });
}

void BackupRun::reportProgress(qint64 done, qint64 total) {
    toUi([this, done, total] { emit progress(done, total); });
}

bool BackupRun::askOverwrite() {
    bool replaces = false;
    QMetaObject::invokeMethod(
        this, [this, &replaces] { replaces = confirmOverwrite && confirmOverwrite(); },
        Qt::BlockingQueuedConnection);
    return replaces && !cancelled_;
}
