// The window's side of an upload: the tabs, the status label, the failure's
// box and the progress bar. Called on the UI thread by the backup job.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "app/QuorvelApplication.h"
#include "app/uFrmBackup.h"
#include "app/widgets/PageControl.h"
#include "platform/dialogs.h"

namespace {

// How the status label shows a step: its font colour (none keeps the one it
// has) and whether the whole window is repainted at once with it.
struct StepLook {
    std::optional<QColor> colour;
    bool repaintsWindow;
};

StepLook lookOf(UploadStep step) {
    switch (step) {
        case UploadStep::Connected:
            return {QColor(0, 128, 0), true};
        case UploadStep::Transferring:
            return {std::nullopt, true};
        case UploadStep::Retrying:
            return {std::nullopt, false};
        case UploadStep::Sent:
            return {QColor(255, 0, 0), false};
    }
    return {std::nullopt, false};
}

}  // namespace

// The settings an upload connects with stay as they are until the last ends.
void TForm1::uploadStarted() {
    paginas->setEnabled(false);
}

void TForm1::uploadsDone() {
    paginas->setEnabled(true);
    if (!backupInProgress()) progresso->hide();
}

void TForm1::uploadStatus(UploadStep step, const QString& text) {
    const StepLook look = lookOf(step);
    mensagem->setText(text);
    mensagem->adjustSize();
    if (look.colour) {
        QPalette palette = mensagem->palette();
        palette.setColor(QPalette::WindowText, *look.colour);
        mensagem->setPalette(palette);
    }
    mensagem->repaint();
    if (look.repaintsWindow) repaint();
}

// The result box does not wait, and replaces one still open: an unattended
// failure holds neither the upload queue nor the window.
void TForm1::uploadFailed(const QString& message) {
    dialogs().showResult(applicationTitle(), message, DialogIcon::None, {});
}

void TForm1::uploadProgress(qint64 sent, qint64 total) {
    showProgress(sent, total);
}

void TForm1::showProgress(qint64 done, qint64 total) {
    progresso->show();
    progresso->setValue(total > 0 ? int(done * 1000 / total) : 0);
}
