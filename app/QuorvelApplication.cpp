#include "app/QuorvelApplication.h"

#include <QFileInfo>
#include <QPalette>

#include "app/DarkStyle.h"
#include "platform/dialogs.h"

QuorvelApplication::QuorvelApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The window hides to the tray and message boxes may be the only window
    // shown: only "Fechar" or a granted close ends the program.
    setQuitOnLastWindowClosed(false);
}

bool QuorvelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showError(error);
    }
    return false;
}

void QuorvelApplication::applyDarkTheme() {
    QApplication::setStyle(new DarkStyle);
    QPalette dark;
    const QColor window(0x2b, 0x2b, 0x2e), base(0x1e, 0x1e, 0x21), text(0xe6, 0xe6, 0xe6);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Text, text);
    // The bevels and frames in shades of the button's colour: Qt's defaults
    // for these are the light palette's, a white line on a dark window.
    const QColor button(0x38, 0x38, 0x3c);
    dark.setColor(QPalette::Button, button);
    dark.setColor(QPalette::Light, button.lighter(150));
    dark.setColor(QPalette::Midlight, button.lighter(125));
    dark.setColor(QPalette::Mid, button.darker(130));
    dark.setColor(QPalette::Dark, button.darker(180));
    dark.setColor(QPalette::Shadow, button.darker(300));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::red);
    dark.setColor(QPalette::Highlight, QColor(0x2e, 0x9b, 0xd6));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    QApplication::setPalette(dark);
}

QString applicationTitle() {
    const QString base =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().section('.', 0, 0);
    if (base.isEmpty()) return base;
    return base.left(1) + base.mid(1).toLower();
}

void showError(const std::exception& error) {
    dialogs().message(applicationTitle(), QString::fromUtf8(error.what()), DialogIcon::Error);
}
