// Unattended operation as the window shows it: the runs the driver
// (job/unattended_driver.h) starts, the run history and its tab, the desktop
// notifications and the tray icon that tells the state.
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTreeWidget>

#include "app/QuorvelApplication.h"
#include "app/size_text.h"
#include "app/uFrmBackup.h"
#include "history/history.h"
#include "job/unattended_driver.h"
#include "platform/autostart.h"
#include "platform/desktop_notifier.h"
#include "platform/error.h"
#include "util/funcoes.h"

namespace {

const QString kDateTime = QStringLiteral("dd/MM/yyyy HH:mm:ss");
const QString kRunStart = QStringLiteral("dd/MM/yyyy HH:mm");

// "42 s", "1 min 05 s", "2 h 03 min".
QString durationText(double seconds) {
    const qint64 whole = qRound64(seconds);
    if (whole < 60) return QStringLiteral("%1 s").arg(whole);
    if (whole < 3600)
        return QStringLiteral("%1 min %2 s")
            .arg(whole / 60)
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min")
        .arg(whole / 3600)
        .arg(whole % 3600 / 60, 2, 10, QLatin1Char('0'));
}

QString triggerText(RunTrigger trigger, int slot) {
    switch (trigger) {
        case RunTrigger::Scheduled:
            return QStringLiteral("Agendado (%1)").arg(slot);
        case RunTrigger::CatchUp:
            return QStringLiteral("Recuperado");
        case RunTrigger::Command:
            return QStringLiteral("Comando");
        case RunTrigger::Manual:
            break;
    }
    return QStringLiteral("Manual");
}

// The outcome's colour in the history.
QColor outcomeColour(BackupOutcome outcome) {
    if (outcome == BackupOutcome::Success) return QColor(0x3c, 0xb3, 0x4a);
    if (outcome == BackupOutcome::Partial) return QColor(0xe0, 0xa8, 0x20);
    return QColor(0xd9, 0x3b, 0x3b);
}

// The program's icon with a dot of the state's colour in its corner.
QIcon trayIcon(const QIcon& base, std::optional<QColor> dot) {
    QPixmap picture = base.pixmap(32, 32);
    if (dot) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(*dot);
        painter.drawEllipse(QRectF(17, 17, 14, 14));
    }
    return QIcon(picture);
}

}  // namespace

// The driver decides; the window starts what it asks for and shows the state.
void TForm1::connectDriver() {
    connect(driver_.get(), &UnattendedDriver::start, this, [this](RunTrigger trigger, int slot) {
        guarded([this, trigger, slot] { startRun(trigger, slot); });
    });
    connect(driver_.get(), &UnattendedDriver::trayStateChanged, this, &TForm1::showTrayState);
    connect(driver_.get(), &UnattendedDriver::notify, this, &TForm1::notifyUnattended);
    connect(driver_.get(), &UnattendedDriver::historyProblem, this, &TForm1::showHistoryProblem);
}

// A history that cannot be written or read (a link, a FIFO or a folder in its
// place, a full disk) is said in the window and the tray, never in a box: a
// run nobody watches must not wait for a click, and the schedule goes on.
void TForm1::showHistoryProblem(const QString& reason) {
    historyProblem_ = QStringLiteral("Histórico indisponível: ") + reason;
    ultimoBackup->setText(historyProblem_);
    ultimoBackup->setToolTip(historyProblem_);
    TrayIcon1->setToolTip(historyProblem_);
}

// The file is read off the UI thread; of reads that overlap, only the newest
// one's lines are shown.
void TForm1::showHistory() {
    const int read = ++historyReads_;
    background_->start(
        [this, read, path = RunHistory().path()] {
            const HistoryView view = RunHistory(path).read(100);
            return std::function<void()>([this, read, view] {
                if (read != historyReads_) return;
                historyShown_ = read;
                fillHistory(view);
            });
        },
        [this, read](const QString& reason) {
            if (read != historyReads_) return;
            historyShown_ = read;
            showHistoryProblem(reason);
        });
}

void TForm1::fillHistory(const HistoryView& view) {
    historyProblem_.clear();
    historico->clear();
    for (const RunRecord& run : view.runs) {
        const bool archived = !run.archivePath.isEmpty();
        auto* item = new QTreeWidgetItem(
            historico, {run.start.toString(kRunStart), triggerText(run.trigger, run.slot),
                        outcomeLabel(run.outcome), archived ? sizeText(run.bytes) : QString(),
                        durationText(run.seconds), QFileInfo(run.archivePath).fileName()});
        item->setForeground(2, outcomeColour(run.outcome));
        item->setToolTip(5, run.base.isEmpty()
                                ? run.archivePath
                                : run.archivePath + QStringLiteral("\nBase: ") + run.base);
        item->setData(0, Qt::UserRole, run.reasons.join(QLatin1Char('\n')));
        item->setData(5, Qt::UserRole, run.archivePath);
    }
    // Every column but the archive's as wide as its widest text, so none is cut.
    for (int column = 0; column + 1 < historico->columnCount(); ++column)
        historico->resizeColumnToContents(column);
    showArchiveActions();
    QString last;
    if (!view.runs.isEmpty()) {
        const RunRecord& newest = view.runs.first();
        last = QStringLiteral("Último backup: %1 — %2")
                   .arg(newest.start.toString(kDateTime), outcomeLabel(newest.outcome));
    }
    ultimoBackup->setText(last);
    ultimoBackup->setToolTip({});
    TrayIcon1->setToolTip(last.isEmpty() ? applicationTitle() : last);
    driver_->historyRead(view);
}

// The desktop's notification service, else the tray's balloon, else nothing:
// the history has the line either way. The service's answer is waited for
// off the UI thread.
void TForm1::notifyUnattended(const QString& line) {
    background_->start(
        [this, line] {
            const bool notified = DesktopNotifier().notify(line);
            return std::function<void()>([this, line, notified] {
                if (!notified && trayAvailable())
                    TrayIcon1->showMessage(QStringLiteral("Quorvel Backup"), line,
                                           QSystemTrayIcon::Warning);
            });
        },
        [](const QString&) {});
}

void TForm1::showTrayState(TrayState state) {
    static const std::optional<QColor> dots[] = {std::nullopt, QColor(0x3a, 0x7b, 0xd5),
                                                 outcomeColour(BackupOutcome::Partial),
                                                 outcomeColour(BackupOutcome::NoArchive)};
    TrayIcon1->setIcon(trayIcon(windowIcon(), dots[int(state)]));
}

TrayState TForm1::trayState() const {
    return driver_->trayState();
}

void TForm1::INICIAR_COM_SISTEMAClick() {
    if (INICIAR_COM_SISTEMA->isChecked())
        Autostart::enable(QCoreApplication::applicationFilePath());
    else
        Autostart::disable();
    INICIAR_COM_SISTEMA->setChecked(Autostart::isEnabled());
}
