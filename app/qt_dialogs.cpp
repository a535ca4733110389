#include "app/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <optional>

namespace {

QMessageBox::Icon toQtIcon(DialogIcon icon) {
    switch (icon) {
        case DialogIcon::Warning:
            return QMessageBox::Warning;
        case DialogIcon::Error:
            return QMessageBox::Critical;
        case DialogIcon::Question:
            return QMessageBox::Question;
        case DialogIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// The application's window when it is shown; a hidden owner would hide the box.
QWidget* owner() {
    QWidget* active = QApplication::activeWindow();
    return active && active->isVisible() ? active : nullptr;
}

// Centred on the work area's size, placed as if the work area began at the
// screen's corner.
void centreOnWorkArea(QWidget& dialog) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = dialog.sizeHint().expandedTo(dialog.size());
    dialog.move(area.width() / 2 - size.width() / 2, area.height() / 2 - size.height() / 2);
}

// Texts come from servers, files and the archive library as well as from the
// program: never read as rich text, so a reply cannot put a link or a picture
// into a box.
void showAsPlainText(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
}

}  // namespace

void QtDialogs::message(const QString& title, const QString& text, DialogIcon icon,
                        const QString& details) {
    QMessageBox box(toQtIcon(icon), title, text, QMessageBox::Ok, owner());
    showAsPlainText(box);
    box.setDetailedText(details);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

namespace {

// Asks Yes or No, Yes the default and Esc No; after `seconds` (when given)
// without an answer, Yes answers itself.
bool ask(const QString& title, const QString& text, std::optional<int> seconds,
         bool& answeredItself) {
    // Standard buttons, so that their texts come from Qt's translation ("Sim", "Não").
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    owner());
    showAsPlainText(box);
    QAbstractButton* yes = box.button(QMessageBox::Yes);
    QAbstractButton* no = box.button(QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(no);
    box.setWindowModality(Qt::ApplicationModal);
    QTimer unanswered;
    unanswered.setSingleShot(true);
    QObject::connect(&unanswered, &QTimer::timeout, &box, [&] {
        answeredItself = true;
        yes->click();
    });
    if (seconds) unanswered.start(*seconds * 1000);
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace

bool QtDialogs::confirm(const QString& title, const QString& text) {
    bool answeredItself = false;
    return ask(title, text, std::nullopt, answeredItself);
}

bool QtDialogs::confirmUnattended(const QString& title, const QString& text, int seconds,
                                  bool& answeredItself) {
    answeredItself = false;
    return ask(title, text, seconds, answeredItself);
}

void QtDialogs::showResult(const QString& title, const QString& text, DialogIcon icon,
                           const QString& details) {
    if (openResult_) openResult_->close();
    auto* box = new QMessageBox(toQtIcon(icon), title, text, QMessageBox::Ok, owner());
    showAsPlainText(*box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDetailedText(details);
    box->setWindowModality(Qt::NonModal);
    box->show();
    openResult_ = box;
}

QString QtDialogs::openFile(const OpenFileRequest& request) {
    QFileDialog dialog(owner(), request.title, request.initialDir);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(request.filters);
    if (!request.filters.isEmpty()) dialog.selectNameFilter(request.filters.first());
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString QtDialogs::pickFolder(const QString& title) {
    QFileDialog dialog(owner(), title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.adjustSize();
    centreOnWorkArea(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}
