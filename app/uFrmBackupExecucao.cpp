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
#include "app/widgets/RadioGroup.h"
#include "backup/outcome.h"
#include "job/BackupJob.h"
#include "job/job_endings.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "util/Scheduler.h"
#include "util/funcoes.h"

void TForm1::connectJob() {
    // A run nobody started by hand must not wait for a person: the question
    // answers itself with its default after 60 s.
    job_->confirmOverwrite = [](const JobRequest& request, bool& answeredItself) {
        const QString title = QStringLiteral("Confirm");
        const QString text = QStringLiteral(
            "O Arquivo Selecionado Já Existe na Pasta Indicada... Deseja Sobrescreve-Lo?");
        if (!request.unattended()) return dialogs().confirm(title, text);
        return dialogs().confirmUnattended(title, text, 60, answeredItself);
    };
    connect(job_.get(), &BackupJob::named, this,
            [this](const QString& name, const QString& zipPath) {
                FNomeZip = name;
                FCaminhoZip = zipPath;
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
    return runInProgress_;
}

// One run at a time: a start request while a run is in progress, by the
// button or by the schedule, is refused without a message.
void TForm1::BtnConfirmarClick() {
    if (runInProgress_) return;
    runInProgress_ = true;
    BtnConfirmar->setEnabled(false);
    repaint();
    ExecutaBackup();
    if (!job_->running()) {
        runInProgress_ = false;
        BtnConfirmar->setEnabled(true);
        showTrayState();
    }
}

// The job starts from the settings folder's snapshot, which every control
// writes through at each change. What only a person at the window can be
// told (no primary folder, passwords that differ) is said in a plain box; a
// job nobody watches records its refusal itself.
void TForm1::ExecutaBackup() {
    const bool unattended = nextTrigger_ != RunTrigger::Manual;
    if (!unattended && !archivePasswordsMatch())
        return refuseRun(QStringLiteral("As Senhas do Arquivo Não Conferem!"));
    JobRequest request;
    try {
        request = readJobRequest(nextTrigger_, nextSlot_);
    } catch (const Error& error) {
        // A settings file that cannot be read, a keyring that holds a password
        // and does not give it: an unattended run says so on the desktop too.
        if (unattended) notifyUnattended(error.message());
        return refuseRun(error.message());
    }
    request.sources = listEntries();  // the list as the window shows it
    request.watched = isVisible();
    switch (job_->start(request)) {
        case BackupJob::Start::Started:
            break;
        case BackupJob::Start::Refused:
            if (!unattended) {
                refuseRun(*refusalOf(request));
                if (DESTINO_PRINCIPAL->isVisible() && DESTINO_PRINCIPAL->isEnabled())
                    DESTINO_PRINCIPAL->setFocus();
            } else {
                dialogs().showResult(applicationTitle(), *refusalOf(request), DialogIcon::None, {});
            }
            return;
        case BackupJob::Start::Locked:
        case BackupJob::Start::Busy:
            return refuseRun(QStringLiteral("Outro backup está em andamento: ") +
                             job_->lockRefusal());
        case BackupJob::Start::Failed:
            return refuseRun(QStringLiteral("Não foi possível iniciar o backup: ") +
                             job_->lockRefusal());
    }
    if (!job_->running()) return;  // an empty list ended at once
    progresso->setValue(0);
    progresso->show();
    showTrayState();
}

// A box for someone who clicked; one that waits for nobody otherwise.
void TForm1::refuseRun(const QString& reason) {
    if (nextTrigger_ == RunTrigger::Manual)
        dialogs().message(applicationTitle(), reason, DialogIcon::None);
    else
        dialogs().showResult(applicationTitle(), reason, DialogIcon::None, {});
}

// Once the run has ended: the job has written its history line and queued
// its upload; the result box waits for nobody. The run no longer counts as in
// progress while the box is open, so an unattended box never blocks the next
// scheduled run.
void TForm1::finishBackup(const JobRunEnd& end) {
    progresso->hide();
    fase->clear();
    runInProgress_ = false;
    lastOutcome_ = end.result.outcome;
    if (end.result.outcome == BackupOutcome::Success) lastSuccessEnd_ = end.record.end;
    showHistory();
    BtnConfirmar->setEnabled(true);
    repaint();
    if (end.message)
        dialogs().showResult(end.message->title, end.message->text, DialogIcon::Warning,
                             end.result.reasons.join(QLatin1Char('\n')));
}

void TForm1::Timer1Timer() {
    const QList<int> firings =
        scheduler_->firingSlots(Clock::now(), cxRadioGroup1->itemIndex() == 0, slotTexts());
    for (const int slot : firings) startUnattended(RunTrigger::Scheduled, slot);
    if (scheduler_->lastTickAfterGap()) catchUpIfDue();  // back from a sleep
    checkSilence();
}
