#include "job/BackupJob.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "backup/archive_chain.h"
#include "backup/catalogue.h"
#include "backup/retention.h"
#include "backup/run_plan.h"
#include "history/history.h"
#include "job/history_writer.h"
#include "job/job_endings.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/run_lock.h"
#include "settings/IniFile.h"
#include "settings/setting_keys.h"
#include "upload/RemoteAddress.h"
#include "upload/UploadQueue.h"

namespace {

BackupSnapshot runSnapshot(const JobRequest& request) {
    const SettingsSnapshot& s = request.settings;
    BackupSnapshot snapshot;
    snapshot.primary = s.primary;
    snapshot.secondary = s.secondary;
    snapshot.program = s.program;
    snapshot.namingScheme = s.namingScheme;
    snapshot.sources = request.sources;
    snapshot.verify = s.verify;
    snapshot.archivePassword = s.archivePassword;
    snapshot.keepNewest = s.keepNewest;
    snapshot.backupKind = s.backupKind;
    snapshot.fullEvery = s.fullEvery;
    return snapshot;
}

Verification verificationOf(const RunReport& result, bool verifyOn) {
    if (result.verified) return *result.verified ? Verification::Ok : Verification::Failed;
    return verifyOn ? Verification::Absent : Verification::Off;
}

// The other archives the point of `archivePath` needs (its holders and its
// base), oldest first, with their local paths. An archive whose catalogue
// cannot be read has none to tell: the upload sends it alone, and its notes
// say why the server's copy of the point may lack the rest.
QList<std::pair<QString, QString>> chainOf(const QString& archivePath, const SettingsSnapshot& s,
                                           QStringList& notes) {
    std::optional<Catalogue> catalogue;
    try {
        catalogue = readCatalogue(archivePath, s.archivePassword);
    } catch (const Error& error) {
        notes << QStringLiteral(
                     "o catálogo de %1 não pôde ser lido (%2): só este arquivo foi enviado, sem "
                     "conferir se o servidor tem os arquivos de que ele depende")
                     .arg(QFileInfo(archivePath).fileName(), error.message());
        return {};
    }
    if (!catalogue) return {};
    QStringList names = catalogue->needs;
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return runTimeOf(a).value_or(QDateTime()) < runTimeOf(b).value_or(QDateTime());
    });
    QHash<QString, QString> local;
    for (const QString& path :
         checkChain(*catalogue, {s.primary, s.secondary}, s.archivePassword).archives)
        local.insert(QFileInfo(path).fileName(), path);
    QList<std::pair<QString, QString>> chain;
    for (const QString& name : names) chain.append({name, local.value(name)});
    return chain;
}

}  // namespace

BackupJob::BackupJob(Archiver& archiver, UploadFace* face)
    : face_(face),
      run_(std::make_unique<BackupRun>(archiver)),
      uploads_(std::make_unique<UploadQueue>(static_cast<UploadView&>(*this))),
      history_(std::make_unique<HistoryWriter>(this)) {
    run_->confirmOverwrite = [this] {
        return confirmOverwrite && confirmOverwrite(request_, overwriteAnsweredItself_);
    };
    connect(run_.get(), &BackupRun::named, this, [this](const QString& name, const QString& path) {
        archiveName_ = name;
        archivePath_ = path;
        emit named(name, path);
    });
    connect(run_.get(), &BackupRun::phase, this, [this](const QString& text) {
        phase_ = text;
        emit phase(text);
    });
    connect(run_.get(), &BackupRun::progress, this, &BackupJob::progress);
    connect(run_.get(), &BackupRun::finished, this, &BackupJob::finishRun);
}

BackupJob::~BackupJob() {
    shutDown();
}

bool BackupJob::running() const {
    return run_->inProgress() || finishing_;
}

BackupJob::Start BackupJob::start(const JobRequest& request) {
    if (running()) {
        lockRefusal_ = QStringLiteral("o backup anterior ainda não terminou");
        return Start::Busy;
    }
    if (const std::optional<QString> reason = refusalOf(request)) {
        refuse(request, *reason);
        return Start::Refused;
    }
    if (lock_) {  // this job's uploads still go on
        lockRefusal_ = QStringLiteral("o envio do backup anterior ainda está em andamento");
        return Start::Locked;
    }
    if (const std::optional<Start> refused = takeLock()) return *refused;
    request_ = request;
    start_ = Clock::now();
    phase_.clear();
    overwriteAnsweredItself_ = false;
    archiveName_.clear();
    archivePath_.clear();
    BackupSnapshot snapshot = runSnapshot(request);
    if (request.settings.backupKind != 0) snapshot.readArchiveSums = [] { return recordedSums(); };
    run_->start(snapshot);
    return Start::Started;
}

// The lock, for the run and the uploads it queues; nothing when held.
std::optional<BackupJob::Start> BackupJob::takeLock() {
    try {
        AppPaths::makeSettingsDir();
    } catch (const Error& error) {
        lockRefusal_ = error.message();
        return Start::Failed;
    }
    lock_ = std::make_unique<RunLock>(AppPaths::settingsDir());
    if (lock_->held()) return std::nullopt;
    lockRefusal_ = lock_->refusal();
    const bool busy = lock_->busy();
    lock_.reset();
    return busy ? Start::Locked : Start::Failed;
}

// A second run during an upload would race it for the server's folder (the
// first one's retry sent the second one's archive): the lock goes only when
// the run and every upload it queued have ended.
void BackupJob::releaseLockWhenDone() {
    if (!running() && pendingUploads_ == 0) lock_.reset();
}

void BackupJob::stop() {
    if (!run_->inProgress()) return releaseLockWhenDone();
    const RunReport stopped = run_->stop();
    RunReport cancelled;
    cancelled.outcome = BackupOutcome::Cancelled;
    cancelled.removedArchives = stopped.removedArchives;
    cancelled.retentionFailures = stopped.retentionFailures;
    cancelled.reasons << QStringLiteral("cancelado durante: %1")
                             .arg(phase_.isEmpty() ? QStringLiteral("o início") : phase_);
    RunRecord record = recordOf(cancelled);
    append([record](RunHistory& history) { history.append(record); });
    flushHistory();
    releaseLockWhenDone();
}

void BackupJob::shutDown() {
    const bool uploading = pendingUploads_ > 0;
    uploads_->shutdown();
    if (uploading) recordCancelledUploads();
    stop();
    flushHistory();
}

// The queue ended without a word for the uploads it held: each leaves its
// line, or an upload cut short would look like the run's "sucesso".
void BackupJob::recordCancelledUploads() {
    while (!queuedUploads_.empty()) {
        UploadReport cancelled;
        cancelled.archive = queuedUploads_.front().archivePath;
        cancelled.destination = queuedUploads_.front().destination;
        cancelled.outcome = UploadOutcome::Cancelled;
        cancelled.serverReply =
            QStringLiteral("interrompido: o arquivo ficou só nas pastas locais, sem envio");
        uploadFinished(cancelled);
    }
}

// A run that cannot start: a person who clicked is told by the face; a run
// nobody watches leaves its history line and notification.
void BackupJob::refuse(const JobRequest& request, const QString& reason) {
    if (!request.unattended()) return;
    request_ = request;
    start_ = Clock::now();
    archiveName_.clear();
    archivePath_.clear();
    RunReport refused;
    refused.reasons << reason;
    RunRecord record = recordOf(refused);
    append([record](RunHistory& history) { history.append(record); });
    if (const auto line = runNotification(request, refused.outcome, {}))
        inOrder([this, line = *line] { emit notify(line); });
}

// On this thread once the run's worker has ended: the history line and the
// notification come first, then the upload is queued, then the face is told.
// The job counts as running until then.
void BackupJob::finishRun(const RunReport& result) {
    RunRecord record = recordOf(result);
    const bool uploads = result.archiveWritten && request_.settings.sendsToServer;
    record.uploadRequested = uploads;
    finishing_ = true;
    append([record](RunHistory& history) { history.append(record); });
    inOrder([this, result, record, uploads] {
        finishing_ = false;
        if (const auto line = runNotification(request_, result.outcome, archiveName_))
            emit notify(*line);
        if (uploads)
            enqueueUpload(archivePath_, request_.trigger, result.outcome == BackupOutcome::Success,
                          request_.settings);
        emit runEnded({result, record, messageFor(result.outcome)});
        releaseLockWhenDone();
        emitIdleWhenDone();
    });
}

RunRecord BackupJob::recordOf(const RunReport& result) const {
    RunRecord record;
    record.start = start_;
    record.end = Clock::now();
    record.trigger = request_.trigger;
    record.slot = request_.slot;
    record.archivePath = archivePath_;
    record.bytes = result.archiveBytes;
    record.sha256 = result.sha256;
    record.entries = result.entries;
    record.seconds = start_.msecsTo(record.end) / 1000.0;
    record.outcome = result.outcome;
    record.reasons = result.reasons;
    if (overwriteAnsweredItself_)
        record.reasons << QStringLiteral(
            "nobody answered the overwrite question in 60 s: the copy was replaced");
    record.secondaryCopy = result.copy;
    record.verification = verificationOf(result, request_.settings.verify);
    if (!request_.settings.program.isEmpty()) record.preBackup = result.program;
    record.kind = result.kind;
    record.base = result.base;
    record.removedArchives = result.removedArchives;
    record.reasons << result.retentionFailures;
    return record;
}

// A history that cannot be written (a link, a FIFO or a folder in its place,
// a full disk) is said by the face, never in a box that waits: the job goes on.
void BackupJob::append(std::function<void(RunHistory&)> write) {
    ++writesPending_;
    history_->post(std::move(write), [this](const QString& failure) {
        --writesPending_;
        if (!failure.isEmpty()) emit historyProblem(failure);
        runWaitingSteps();
    });
}

// What follows a history line waits for it: the faces read the history when
// told a run or an upload ended, and an upload's box comes after its line.
void BackupJob::inOrder(std::function<void()> step) {
    waitingSteps_.push_back(std::move(step));
    runWaitingSteps();
}

void BackupJob::runWaitingSteps() {
    while (writesPending_ == 0 && !waitingSteps_.empty()) {
        const std::function<void()> step = std::move(waitingSteps_.front());
        waitingSteps_.pop_front();
        step();
    }
}

// Writes every line asked for and runs what waited for them, now: a cancel
// and the program's end leave the history as they return.
void BackupJob::flushHistory() {
    history_->flush();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// The history is read on its writer's thread, after the lines still waiting.
void BackupJob::resumeUnfinishedUpload(const JobRequest& request) {
    if (!request.settings.sendsToServer) return;
    auto run = std::make_shared<std::optional<RunRecord>>();
    history_->post(
        [run](RunHistory& history) {
            *run = unfinishedUpload(history.read(100));
            if (*run && !QFileInfo((*run)->archivePath).isFile()) run->reset();
        },
        [this, run, settings = request.settings](const QString& failure) {
            if (!failure.isEmpty()) return emit historyProblem(failure);
            if (!*run) return;
            if (!lock_ && takeLock()) return;  // another job of the folder runs: resumed next time
            enqueueUpload((*run)->archivePath, (*run)->trigger,
                          (*run)->outcome == BackupOutcome::Success, settings);
        });
}

// The upload connects with the settings of the newest job that queued one.
void BackupJob::enqueueUpload(const QString& archivePath, RunTrigger trigger,
                              bool removesOldArchives, const SettingsSnapshot& settings) {
    uploadSettings_ = settings;
    ++pendingUploads_;
    const QString destination =
        hostForDisplay(settings.host) + '/' + QFileInfo(archivePath).fileName();
    queuedUploads_.push_back({trigger, archivePath, destination});
    // The run went on without the server's password (a locked keyring): the
    // archive is kept, and its upload fails with the reason, unsent.
    if (!settings.passwordUnreadable.isEmpty()) {
        UploadReport unsent;
        unsent.archive = archivePath;
        unsent.destination = destination;
        unsent.serverReply = settings.passwordUnreadable;
        return uploadFinished(unsent);
    }
    uploads_->enqueue(archivePath, QFileInfo(archivePath).fileName(), removesOldArchives);
}

void BackupJob::emitIdleWhenDone() {
    if (!running() && pendingUploads_ == 0) emit idle();
}

void BackupJob::uploadStarted() {
    if (face_) inOrder([this] { face_->uploadStarted(); });
}

void BackupJob::uploadsDone() {
    if (face_) inOrder([this] { face_->uploadsDone(); });
}

// As an upload starts, the settings' plain values; the server keeps what the
// kept restore points need, told by the primary folder's catalogues (the
// newest archive there is the one being sent), read on the upload's worker.
ConnectionValues BackupJob::connectionValues(const QString& archivePath) {
    const SettingsSnapshot& s = uploadSettings_;
    ConnectionValues values{s.user, s.password, s.host, s.serverKey, s.keepNewest, s.region};
    values.readNeeds = [archivePath, s] {
        PointNeeds needs;
        if (s.keepNewest > 0)
            needs.neededArchives = neededByNewest(s.primary, s.keepNewest, {}, s.archivePassword);
        needs.chain = chainOf(archivePath, s, needs.notes);
        return needs;
    };
    return values;
}

void BackupJob::uploadStatus(UploadStep step, const QString& text) {
    if (face_) inOrder([this, step, text] { face_->uploadStatus(step, text); });
}

void BackupJob::uploadProgress(qint64 sent, qint64 total) {
    if (face_) inOrder([this, sent, total] { face_->uploadProgress(sent, total); });
}

void BackupJob::uploadFailed(const QString& message) {
    if (face_) inOrder([this, message] { face_->uploadFailed(message); });
}

void BackupJob::storeServerKey(const QString& pin) {
    uploadSettings_.serverKey = pin;
    try {
        AppPaths::makeSettingsDir();
        IniFile(AppPaths::settingsFile(QStringLiteral("Quorvel.ini")))
            .WriteString(kServerKeySetting.section, kServerKeySetting.key, pin);
    } catch (const Error& error) {
        emit historyProblem(error.message());
        return;
    }
    emit serverKeyStored(pin);
}

void BackupJob::uploadFinished(const UploadReport& report) {
    UploadRecord record;
    record.end = Clock::now();
    record.start = record.end.addMSecs(qint64(-report.seconds * 1000));
    record.archivePath = report.archive;
    record.destination = report.destination;
    record.bytes = report.bytes;
    record.seconds = report.seconds;
    record.outcome = report.outcome;
    record.serverReply = report.serverReply.isEmpty()
                             ? report.attempts.value(report.attempts.size() - 1)
                             : report.serverReply;
    if (report.outcome == UploadOutcome::IdentityChanged)
        record.serverReply =
            QStringLiteral("the server's identity changed: stored %1, presented %2")
                .arg(report.storedKey, report.presentedKey);
    record.attempts = int(report.attempts.size());
    record.pinnedKey = report.pinnedKey;
    record.chainSent = report.chainSent;
    record.notes = report.notes;
    append([record](RunHistory& history) { history.append(record); });
    const RunTrigger trigger =
        queuedUploads_.empty() ? RunTrigger::Manual : queuedUploads_.front().trigger;
    if (!queuedUploads_.empty()) queuedUploads_.pop_front();
    inOrder([this, trigger, record] {
        if (const auto line = uploadNotification(trigger, record)) emit notify(*line);
        --pendingUploads_;
        emit uploadEnded(record);
        releaseLockWhenDone();
        emitIdleWhenDone();
    });
}
