// The backup command, its result messages and the scheduled start.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>

#include "app/QuorvelApplication.h"
#include "app/uFrmBackup.h"
#include "app/widgets/ButtonEdit.h"
#include "backup/outcome.h"
#include "job/BackupJob.h"
#include "job/job_endings.h"
#include "job/overwrite_question.h"
#include "job/start_refusal.h"
#include "job/unattended_driver.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "util/funcoes.h"

void TForm1::connectJob() {
    job_->confirmOverwrite = [](const JobRequest& request, bool& answeredItself) {
        const OverwriteQuestion question = overwriteQuestion(request);
        if (!question.answersItselfAfterSeconds)
            return dialogs().confirm(question.title, question.text);
        return dialogs().confirmUnattended(question.title, question.text,
                                           *question.answersItselfAfterSeconds, answeredItself);
    };
    connect(job_.get(), &BackupJob::named, this,
            [this](const QString& name, const QString& archivePath) {
                FNomeZip = name;
                FCaminhoZip = archivePath;
            });
    connect(job_.get(), &BackupJob::progress, this, &TForm1::showProgress);
    // The run's phases beside the progress bar; the status label is the upload's.
    connect(job_.get(), &BackupJob::phase, fase, &QLabel::setText);
    connect(job_.get(), &BackupJob::runEnded, this, &TForm1::finishBackup);
    connect(job_.get(), &BackupJob::uploadEnded, this, [this] { showHistory(); });
    connect(job_.get(), &BackupJob::notify, this, &TForm1::notifyUnattended);
    connect(job_.get(), &BackupJob::historyProblem, this, &TForm1::showHistoryProblem);
    connect(job_.get(), &BackupJob::serverKeyStored, this, &TForm1::showServerTrust);
}

bool TForm1::backupInProgress() const {
    return driver_->running();
}

void TForm1::BtnConfirmarClick() {
    startRun(RunTrigger::Manual, 0);
}

// One run at a time: a start request while a run is in progress, by the
// button or by the schedule, is refused without a message.
void TForm1::startRun(RunTrigger trigger, int slot) {
    if (!driver_->claimRun()) return;
    BtnConfirmar->setEnabled(false);
    repaint();
    ExecutaBackup(trigger, slot);
}

// The job starts from the settings folder's snapshot, which every control
// writes through at each change. What only a person at the window can be
// told (no primary folder, passwords that differ) is said in a plain box; a
// job nobody watches records its refusal itself. The start goes on once the
// snapshot is read (off the UI thread when it reads the keyring), the run
// counting as in progress meanwhile.
void TForm1::ExecutaBackup(RunTrigger trigger, int slot) {
    if (trigger == RunTrigger::Manual && !archivePasswordsMatch())
        return refuseRun(trigger, QStringLiteral("As Senhas do Arquivo Não Conferem!"));
    keeper_->readRequest(
        trigger, slot, [this](const JobRequest& request) { startJob(request); },
        [this, trigger](const QString& reason) { requestUnreadable(trigger, reason); });
}

// A settings file that cannot be read, a keyring that holds a password and
// does not give it: an unattended run says so on the desktop too.
void TForm1::requestUnreadable(RunTrigger trigger, const QString& reason) {
    if (trigger != RunTrigger::Manual) notifyUnattended(reason);
    refuseRun(trigger, reason);
}

void TForm1::startJob(JobRequest request) {
    request.sources = listEntries();  // the list as the window shows it
    request.watched = isVisible();
    const BackupJob::Start start = job_->start(request);
    if (start == BackupJob::Start::Refused) {
        refuseRun(request.trigger, *refusalOf(request));
        if (!request.unattended() && DESTINO_PRINCIPAL->isVisible() &&
            DESTINO_PRINCIPAL->isEnabled())
            DESTINO_PRINCIPAL->setFocus();
        return;
    }
    if (const std::optional<QString> refusal = startRefusal(start, job_->lockRefusal()))
        return refuseRun(request.trigger, *refusal);
    if (!job_->running()) return;  // an empty list ended at once
    progresso->setValue(0);
    progresso->show();
}

// A box for someone who clicked; one that waits for nobody otherwise. The
// run no longer counts as in progress once the box is shown.
void TForm1::refuseRun(RunTrigger trigger, const QString& reason) {
    if (trigger == RunTrigger::Manual)
        dialogs().message(applicationTitle(), reason, DialogIcon::None);
    else
        dialogs().showResult(applicationTitle(), reason, DialogIcon::None, {});
    driver_->runNotStarted();
    BtnConfirmar->setEnabled(true);
}

// Once the run has ended: the job has written its history line and queued
// its upload; the result box waits for nobody. The run no longer counts as in
// progress while the box is open, so an unattended box never blocks the next
// scheduled run.
void TForm1::finishBackup(const JobRunEnd& end) {
    progresso->hide();
    fase->clear();
    driver_->runEnded(end.result.outcome, end.record.end);
    showHistory();
    BtnConfirmar->setEnabled(true);
    repaint();
    if (end.message)
        dialogs().showResult(end.message->title, end.message->text, DialogIcon::Warning,
                             end.result.reasons.join(QLatin1Char('\n')));
}

void TForm1::Timer1Timer() {
    driver_->tick(Clock::now());
}
