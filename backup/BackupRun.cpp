#include "backup/BackupRun.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>

#include "backup/safe_copy.h"
#include "backup/archive_name.h"
#include "archive/Archiver.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

// Bytes the sources hold, for the progress bar: a folder pattern counts its
// folder whole, a file its size. Links are not followed.
qint64 sourceBytes(const QStringList& sources) {
    qint64 total = 0;
    for (const QString& source : sources) {
        const QFileInfo info(source);
        if (info.fileName().contains('*') || info.fileName().contains('?')) {
            QDirIterator it(info.path(),
                            QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                if (!it.fileInfo().isSymLink()) total += it.fileInfo().size();
            }
        } else if (info.isFile()) {
            total += info.size();
        }
    }
    return total;
}

}  // namespace

BackupRun::BackupRun(Archiver& archiver) : archiver_(archiver) {}

BackupRun::~BackupRun() {
    stop();
}

bool BackupRun::start(const BackupSnapshot& snapshot) {
    if (worker_) return false;
    if (snapshot.sources.isEmpty()) {
        emit finished(RunResult{BackupOutcome::EmptyList, false, {}});
        return true;
    }
    cancelled_ = false;
    worker_.reset(QThread::create([this, snapshot] { result_ = execute(snapshot); }));
    connect(worker_.get(), &QThread::finished, this, &BackupRun::onWorkerFinished);
    worker_->start();
    return true;
}

void BackupRun::stop() {
    if (!worker_) return;
    cancelled_ = true;
    // A worker waiting for the overwrite answer is released by dropping the
    // question still queued for this object (it then keeps the old copy).
    while (!worker_->wait(20)) QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    collectWorker();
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

// Runs on the worker.
RunResult BackupRun::execute(const BackupSnapshot& snapshot) {
    Process::runInGroup(snapshot.program, QString(), cancelled_);
    if (cancelled_) return RunResult{BackupOutcome::Cancelled, false, {}};
    const QString zipName = backupFileName(snapshot.namingScheme, Clock::now());
    const QString zipPath = snapshot.primary + QStringLiteral("/") + zipName;
    emit named(zipName, zipPath);

    RunResult result;
    archive(snapshot, zipPath, result);
    if (!result.archiveWritten || snapshot.secondary.isEmpty() || cancelled_) return result;

    const QString target = snapshot.secondary + QStringLiteral("/") + zipName;
    const QFileInfo existing(target);
    if (existing.exists() && !existing.isDir() && !askOverwrite()) return result;
    const QString failure = safeCopy(zipPath, target);
    if (!failure.isEmpty()) {
        result.reasons << QStringLiteral("copy to %1: %2").arg(target, failure);
        result.outcome = BackupOutcome::CopyFailed;
    }
    return result;
}

void BackupRun::archive(const BackupSnapshot& snapshot, const QString& zipPath,
                        RunResult& result) {
    const qint64 total = sourceBytes(snapshot.sources);
    qint64 done = 0;
    const auto print = [&result](const QString& line) { result.reasons << line; };
    const auto progress = [this, total, &done](const QString&, qint64 bytes) {
        done += bytes;
        emit this->progress(qMin(done, total), total);
        return cancelled_.load();
    };
    Archiver::Result written = Archiver::Result::NoArchive;
    try {
        written = archiver_.writeArchive(zipPath, snapshot.sources, print, progress);
    } catch (const std::exception& error) {
        result.reasons << QString::fromUtf8(error.what());
    }
    result.archiveWritten = written != Archiver::Result::NoArchive && QFileInfo(zipPath).isFile();
    if (cancelled_) result.outcome = BackupOutcome::Cancelled;
    else if (!result.archiveWritten) result.outcome = BackupOutcome::NoArchive;
    else if (written == Archiver::Result::Complete) result.outcome = BackupOutcome::Success;
    else result.outcome = BackupOutcome::Partial;
}

bool BackupRun::askOverwrite() {
    bool replaces = false;
    QMetaObject::invokeMethod(
        this, [this, &replaces] { replaces = confirmOverwrite && confirmOverwrite(); },
        Qt::BlockingQueuedConnection);
    return replaces && !cancelled_;
}
