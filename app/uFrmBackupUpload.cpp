// The window's side of an upload: the tabs, the status label, the failure's
// box and the progress bar. Called on the UI thread by the upload queue.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "app/QuorvelApplication.h"
#include "app/uFrmBackup.h"
#include "app/widgets/PageControl.h"
#include "platform/dialogs.h"

void TForm1::disableTabs() {
    paginas->setEnabled(false);
}

void TForm1::enableTabs() {
    paginas->setEnabled(true);
    if (!backupInProgress()) progresso->hide();
}

void TForm1::showStatus(const QString& text, std::optional<StatusColour> colour, Repaint repaint) {
    mensagem->setText(text);
    mensagem->adjustSize();
    if (colour) {
        QPalette palette = mensagem->palette();
        palette.setColor(QPalette::WindowText, QColor(colour->red, colour->green, colour->blue));
        mensagem->setPalette(palette);
    }
    mensagem->repaint();
    if (repaint == Repaint::LabelAndWindow) this->repaint();
}

// The result box does not wait, and replaces one still open: an unattended
// failure holds neither the upload queue nor the window.
void TForm1::showMessage(const QString& text) {
    dialogs().showResult(applicationTitle(), text, DialogIcon::None, {});
}

void TForm1::showProgress(qint64 sent, qint64 total) {
    progresso->show();
    progresso->setValue(total > 0 ? int(sent * 1000 / total) : 0);
}
