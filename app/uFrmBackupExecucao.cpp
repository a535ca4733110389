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
#include "backup/BackupRun.h"
#include "backup/outcome.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "upload/UploadQueue.h"
#include "util/Scheduler.h"
#include "util/funcoes.h"

void TForm1::connectBackupRun() {
    // A run nobody started by hand must not wait for a person: the question
    // answers itself with its default after 60 s.
    backupRun_->confirmOverwrite = [this] {
        const QString title = QStringLiteral("Confirm");
        const QString text = QStringLiteral(
            "O Arquivo Selecionado Já Existe na Pasta Indicada... Deseja Sobrescreve-Lo?");
        if (runTrigger_ == RunTrigger::Manual) return dialogs().confirm(title, text);
        return dialogs().confirmUnattended(title, text, 60, overwriteAnsweredItself_);
    };
    connect(backupRun_.get(), &BackupRun::named, this,
            [this](const QString& name, const QString& zipPath) {
                FNomeZip = name;
                FCaminhoZip = zipPath;
            });
    connect(backupRun_.get(), &BackupRun::progress, this, &TForm1::showProgress);
    // The run's phases beside the progress bar; the status label is the upload's.
    connect(backupRun_.get(), &BackupRun::phase, fase, &QLabel::setText);
    connect(backupRun_.get(), &BackupRun::finished, this, &TForm1::finishBackup);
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
    if (!backupRun_->inProgress()) {
        runInProgress_ = false;
        BtnConfirmar->setEnabled(true);
    }
}

void TForm1::ExecutaBackup() {
    BackupSnapshot snapshot;
    snapshot.primary = trimBlanks(DESTINO_PRINCIPAL->text());
    if (snapshot.primary.isEmpty()) {
        refuseRun(QStringLiteral("É Necessario Indicar o Caminho Principal"));
        if (DESTINO_PRINCIPAL->isVisible() && DESTINO_PRINCIPAL->isEnabled())
            DESTINO_PRINCIPAL->setFocus();
        return;
    }
    if (!archivePasswordsMatch())
        return refuseRun(QStringLiteral("As Senhas do Arquivo Não Conferem!"));
    snapshot.archivePassword = SENHA_ARQUIVO->text().toUtf8();
    snapshot.secondary = trimBlanks(DESTINO_SECUNDARIO->text());
    snapshot.program = trimBlanks(EXECUTAR_APLICACAO->text());
    snapshot.namingScheme = RGNomeArquivo->itemIndex();
    snapshot.sources = listEntries();
    snapshot.verify = VERIFICAR->isChecked();
    snapshot.keepNewest = MANTER->value();
    sendsByFtp_ = cxRadioGroup2->itemIndex() == 0;
    runSnapshot_ = snapshot;
    progresso->setValue(0);
    progresso->show();
    runTrigger_ = nextTrigger_;
    runSlot_ = nextSlot_;
    runStart_ = Clock::now();
    overwriteAnsweredItself_ = false;
    showTrayState();
    backupRun_->start(snapshot);
}

// A run that cannot start. Someone who clicked reads the plain box at once;
// a run nobody watches must not wait for a click: it leaves a history line
// and a notification, and a box that holds nothing up.
void TForm1::refuseRun(const QString& reason) {
    if (nextTrigger_ == RunTrigger::Manual) {
        dialogs().message(applicationTitle(), reason, DialogIcon::None);
        return;
    }
    runTrigger_ = nextTrigger_;
    runSlot_ = nextSlot_;
    runStart_ = Clock::now();
    runSnapshot_ = BackupSnapshot{};
    FNomeZip.clear();
    FCaminhoZip.clear();
    RunResult refused;
    refused.reasons << reason;
    recordRun(refused);
    notifyUnattended(unattendedPrefix() + reason);
    dialogs().showResult(applicationTitle(), reason, DialogIcon::None, {});
}

QString TForm1::unattendedPrefix() const {
    return runTrigger_ == RunTrigger::Scheduled ? QStringLiteral("Backup agendado: ")
                                                : QStringLiteral("Backup recuperado: ");
}

// On the UI thread once the worker has ended: the history line and the
// notification come first, then the upload starts, then the result box, which
// waits for nobody. The run no longer counts as in progress while the box is
// open, so an unattended box never blocks the next scheduled run.
void TForm1::finishBackup(const RunResult& result) {
    progresso->hide();
    fase->clear();
    runInProgress_ = false;
    showTrayState();
    BtnConfirmar->setEnabled(true);
    repaint();
    recordRun(result);
    if (runTrigger_ != RunTrigger::Manual && result.outcome != BackupOutcome::Success)
        notifyUnattended(unattendedPrefix() +
                         messageFor(result.outcome)
                             .value_or(OutcomeMessage{QStringLiteral("cancelado"), {}})
                             .text);
    else if (runTrigger_ == RunTrigger::Scheduled && !isVisible())
        notifyUnattended(QStringLiteral("Backup agendado efetuado com sucesso: %1").arg(FNomeZip));
    if (result.archiveWritten && sendsByFtp_)
        IdFTP1->enqueue(FCaminhoZip, FNomeZip, result.outcome == BackupOutcome::Success);
    if (const auto message = messageFor(result.outcome))
        dialogs().showResult(message->title, message->text, DialogIcon::Warning,
                             result.reasons.join(QLatin1Char('\n')));
}

void TForm1::Timer1Timer() {
    const QList<int> firings =
        scheduler_->firingSlots(Clock::now(), cxRadioGroup1->itemIndex() == 0, slotTexts());
    for (const int slot : firings) startUnattended(RunTrigger::Scheduled, slot);
    if (scheduler_->lastTickAfterGap()) catchUpIfDue();  // back from a sleep
    checkSilence();
}
