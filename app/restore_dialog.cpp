/*
 * Lets the user choose entries, a target and a rule for existing files, then restores on a worker
 * thread. startRestore turns the controls into a RestoreRequest, locks them and starts the thread;
 * phase, progress and the final report come back through postHandedOver to showPhase, the bar and
 * showEnd, which unlocks the controls. The thread works on its own copies of the request and
 * settings, and shares copy_, the cancel_ flag and the Progress counters with the dialog. running_
 * decides whether reject closes the dialog or only cancels.
 */
#include "app/restore_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/QuorvelApplication.h"
#include "app/archive_tree.h"
#include "history/history.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "platform/file_name.h"
#include "platform/hand_over.h"
#include "settings/settings_snapshot.h"

namespace {

const QString kWrongPassword = wrongPasswordText();

QString problemLines(const QString& title, const QList<EntryProblem>& problems) {
    QString text = QStringLiteral("%1: %2\n").arg(title).arg(problems.size());
    // Name and reason go in through one arg call: with two chained calls, a file name holding "%2"
    // would have the reason put into it.
    for (const EntryProblem& problem : problems)
        text += QStringLiteral("  %1: %2\n").arg(shownName(problem.entry), problem.reason);
    return text;
}

QString headline(const RestoreReport& report) {
    switch (report.outcome) {
        case RestoreOutcome::Done:
            return QStringLiteral("Restauração concluída.");
        case RestoreOutcome::Partial:
            return QStringLiteral("Restauração concluída com problemas.");
        case RestoreOutcome::Cancelled:
            return QStringLiteral("Restauração cancelada.");
        case RestoreOutcome::WrongPassword:
        case RestoreOutcome::Failed:
            break;
    }
    return QStringLiteral("A restauração falhou: ") + report.reason;
}

QString summaryOf(const RestoreReport& report) {
    QString text = headline(report) + u'\n';
    text += QStringLiteral("Restaurados: %1 (arquivos e links)\n").arg(report.restored);
    text += QStringLiteral("Pastas criadas: %1\n").arg(report.folders);
    text += QStringLiteral("Ignorados (já existiam): %1\n").arg(report.skipped);
    text += QStringLiteral("Mantidos ambos: %1\n").arg(report.keptBoth);
    text += problemLines(QStringLiteral("Recusados"), report.refused);
    text += problemLines(QStringLiteral("Com falha"), report.failed);
    if (!report.unmatched.isEmpty())
        text += QStringLiteral("Não encontrados: ") + report.unmatched.join(QStringLiteral(", "));
    // Drops the line break problemLines leaves at the end when nothing is unmatched.
    return text.trimmed();
}

}  // namespace

// The latest progress, handed over at most once at a time: the restore's
// threads report every block, far more often than the bar can show.
struct RestoreDialog::Progress {
    // Two separate atomics, so the bar may pair values of neighbouring reports; that only shifts
    // its position for a moment.
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> posted{false};
};

RestoreDialog::RestoreDialog(const ArchiveCopy& copy, const QList<ArchiveEntry>& entries,
                             QWidget* parent)
    : QDialog(parent), copy_(copy), progress_(std::make_shared<Progress>()) {
    setObjectName(QStringLiteral("restauracao"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Restaurar de ") + copy.name);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(createContents(entries), 1);
    auto* options = new QHBoxLayout;
    options->addWidget(createTarget(), 3);
    options->addWidget(createRule(), 2);
    layout->addLayout(options);
    layout->addWidget(createPassword());
    phase = new QLabel(this);
    progress = new QProgressBar(this);
    // Thousandths of the total, since the bar takes int and byte counts are qint64.
    progress->setRange(0, 1000);
    progress->setFormat(QStringLiteral("%p%"));
    progress->setValue(0);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(phase);
    progressRow->addWidget(progress, 1);
    layout->addLayout(progressRow);
    summary = new QPlainTextEdit(this);
    summary->setObjectName(QStringLiteral("resumo"));
    summary->setReadOnly(true);
    summary->setMaximumHeight(90);
    layout->addWidget(summary);
    restoreButton = new QPushButton(QStringLiteral("Restaurar"), this);
    restoreButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancelar"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(restoreButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(restoreButton, &QPushButton::clicked, this, &RestoreDialog::startRestore);
    connect(cancelButton, &QPushButton::clicked, this, &RestoreDialog::reject);
    resize(600, 560);
}

// Members end in reverse order, so worker_ is joined right after this body. Its function takes no
// stop token: without the flag the join would wait for the whole restore.
RestoreDialog::~RestoreDialog() {
    cancel_ = true;
}

QWidget* RestoreDialog::createContents(const QList<ArchiveEntry>& entries) {
    auto* box = new QGroupBox(
        QStringLiteral("Arquivo %1 (%2)").arg(copy_.name, placeName(copy_.place)), this);
    auto* layout = new QVBoxLayout(box);
    // A remote copy leaves tree null, so describe and setRunning test it before use.
    if (copy_.place == ArchivePlace::Remote) {
        auto* note = new QLabel(
            QStringLiteral(
                "O arquivo está no servidor: ele será baixado e restaurado por inteiro."),
            box);
        note->setWordWrap(true);
        layout->addWidget(note);
        return box;
    }
    tree = new ArchiveTree(true, box);
    tree->setEntries(entries);
    layout->addWidget(tree);
    return box;
}

QWidget* RestoreDialog::createTarget() {
    auto* box = new QGroupBox(QStringLiteral("Restaurar em"), this);
    auto* layout = new QGridLayout(box);
    // Radio buttons exclude each other within one parent; the separate boxes keep this choice
    // independent of the rule for existing files.
    originalPlace = new QRadioButton(QStringLiteral("Local original"), box);
    otherFolder = new QRadioButton(QStringLiteral("Outra pasta"), box);
    folder = new QLineEdit(box);
    folder->setObjectName(QStringLiteral("pastaDestino"));
    browse = new QPushButton(QStringLiteral("…"), box);
    browse->setToolTip(QStringLiteral("Escolher a pasta"));
    browse->setFixedWidth(28);
    layout->addWidget(originalPlace, 0, 0, 1, 2);
    layout->addWidget(otherFolder, 1, 0, 1, 2);
    layout->addWidget(folder, 2, 0);
    layout->addWidget(browse, 2, 1);
    originalPlace->setChecked(true);
    const auto followChoice = [this] {
        folder->setEnabled(otherFolder->isChecked());
        browse->setEnabled(otherFolder->isChecked());
    };
    connect(otherFolder, &QRadioButton::toggled, this, followChoice);
    // Called once by hand: checking originalPlace does not toggle otherFolder, so no signal has
    // set the first state.
    followChoice();
    connect(browse, &QPushButton::clicked, this, &RestoreDialog::chooseFolder);
    return box;
}

QWidget* RestoreDialog::createRule() {
    auto* box = new QGroupBox(QStringLiteral("Arquivos existentes"), this);
    auto* layout = new QVBoxLayout(box);
    skipExisting = new QRadioButton(QStringLiteral("Ignorar"), box);
    overwriteExisting = new QRadioButton(QStringLiteral("Substituir"), box);
    keepBoth = new QRadioButton(QStringLiteral("Manter ambos"), box);
    for (QRadioButton* choice : {skipExisting, overwriteExisting, keepBoth})
        layout->addWidget(choice);
    skipExisting->setChecked(true);
    return box;
}

QWidget* RestoreDialog::createPassword() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    passwordLabel = new QLabel(QStringLiteral("Senha deste arquivo:"), row);
    password = new QLineEdit(row);
    password->setObjectName(QStringLiteral("senhaRestauracao"));
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(passwordLabel);
    layout->addWidget(password, 1);
    // Hides the whole row, label included; showEnd brings it back through the field's parent.
    row->hide();
    return row;
}

void RestoreDialog::chooseFolder() {
    const QString chosen = dialogs().pickFolder(QStringLiteral("Selecione a Pasta de Destino"));
    if (!chosen.isEmpty()) folder->setText(chosen);
}

QString RestoreDialog::describe(RestoreRequest& request) const {
    // Both checks come before the first write, so an incomplete form leaves the request untouched.
    if (tree && tree->nothingChecked()) return QStringLiteral("Marque o que deseja restaurar.");
    if (otherFolder->isChecked() && folder->text().trimmed().isEmpty())
        return QStringLiteral("Indique a pasta de destino.");
    if (tree) request.paths = tree->checkedPaths();
    // The original places are expressed as a restore below the root folder.
    request.target = otherFolder->isChecked() ? folder->text().trimmed() : QStringLiteral("/");
    request.existing = overwriteExisting->isChecked() ? ExistingFiles::Overwrite
                       : keepBoth->isChecked()        ? ExistingFiles::KeepBoth
                                                      : ExistingFiles::Skip;
    return {};
}

void RestoreDialog::startRestore() {
    RestoreRequest request;
    const QString missing = describe(request);
    if (!missing.isEmpty())
        return dialogs().message(applicationTitle(), missing, DialogIcon::Warning);
    const SettingsSnapshot settings =
        readSettingsSnapshot(AppPaths::settingsFile(QStringLiteral("Quorvel.ini")));
    // isVisibleTo asks whether the row was hidden, not whether the dialog is on screen. Until a
    // wrong password shows the row, the password of the settings is used; from then on, what is
    // typed counts for every further try in this dialog, even an empty text.
    request.password =
        password->isVisibleTo(this) ? password->text().toUtf8() : settings.archivePassword;
    summary->clear();
    progress->setValue(0);
    // Reset before the thread starts: done inside it, this could wipe out an early cancel.
    cancel_ = false;
    setRunning(true);
    if (worker_.joinable()) worker_.join();  // the last restore's thread, which has ended
    worker_ = std::jthread([this, request = std::move(request), settings, state = progress_] {
        RestoreRunCallbacks callbacks;
        callbacks.phase = [this](RestorePhase now) {
            postHandedOver(this, [this, now] { showPhase(now); });
        };
        callbacks.progress = [this, state](qint64 done, qint64 total) {
            state->done = done;
            state->total = total;
            // Only the first report since the last delivery posts an event; the others just update
            // the counters, so the event queue does not fill with one entry per block.
            if (state->posted.exchange(true)) return;
            postHandedOver(this, [this, state] {
                // Cleared before the counters are read: a report arriving after the read then
                // posts again. In the other order the newest value could stay unshown.
                state->posted = false;
                // Read once, so the test for zero and the division see the same number.
                const qint64 total = state->total;
                // Multiplied in 64 bits before the cast: 512 of 2048 bytes gives 250, shown as
                // 25%. A total of zero leaves the bar empty.
                progress->setValue(total > 0 ? int(state->done * 1000 / total) : 0);
            });
        };
        RestoreReport report;
        // An exception leaving a thread's function ends the program. Turned into a Failed report,
        // it still reaches showEnd, which unlocks the controls. The history is opened inside the
        // block so that its errors take the same path.
        try {
            RunHistory history;
            report = runRestore(copy_, request, settings, history, cancel_, callbacks);
        } catch (const std::exception& error) {
            report.outcome = RestoreOutcome::Failed;
            report.reason = QString::fromUtf8(error.what());
        }
        postHandedOver(this, [this, report] { showEnd(report); });
    });
}

void RestoreDialog::showPhase(RestorePhase now) {
    phase->setText(phaseText(now));
}

void RestoreDialog::showEnd(const RestoreReport& report) {
    setRunning(false);
    phase->clear();
    // Handled apart from the summary: the dialog stays open with the field focused, ready for
    // another try with the same choices.
    if (report.outcome == RestoreOutcome::WrongPassword) {
        summary->setPlainText(kWrongPassword);
        password->parentWidget()->show();
        password->clear();
        password->setFocus();
        return dialogs().message(applicationTitle(), kWrongPassword, DialogIcon::Error);
    }
    // The last progress shown may fall short of 1000, or be 0 when the total was 0. Other outcomes
    // keep the bar where it stopped.
    if (report.outcome == RestoreOutcome::Done) progress->setValue(progress->maximum());
    summary->setPlainText(summaryOf(report));
}

void RestoreDialog::setRunning(bool running) {
    running_ = running;
    restoreButton->setEnabled(!running);
    for (QWidget* choice :
         {static_cast<QWidget*>(originalPlace), static_cast<QWidget*>(otherFolder),
          static_cast<QWidget*>(skipExisting), static_cast<QWidget*>(overwriteExisting),
          static_cast<QWidget*>(keepBoth)})
        choice->setEnabled(!running);
    // Unlocking must respect the target choice: with the original place checked, both stay
    // disabled after a run too.
    folder->setEnabled(!running && otherFolder->isChecked());
    browse->setEnabled(!running && otherFolder->isChecked());
    if (tree) tree->setEnabled(!running);
}

// While a restore runs, Cancelar, Esc and the close button stop it; the dialog stays to show how it
// ended.
void RestoreDialog::reject() {
    // Closing a QDialog calls reject and is ignored while the dialog stays visible, so skipping
    // the base call keeps it open until showEnd has cleared running_.
    if (!running_) return QDialog::reject();
    cancel_ = true;
    phase->setText(QStringLiteral("Cancelando…"));
}
