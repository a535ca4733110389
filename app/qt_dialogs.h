// The program's dialogs: QMessageBox and QFileDialog, modal to the
// application, but for the result box, which stays beside the window.
#pragma once

#include <QMessageBox>
#include <QPointer>

#include "platform/dialogs.h"

class QtDialogs : public Dialogs {
public:
    void message(const QString& title, const QString& text, DialogIcon icon,
                 const QString& details) override;
    bool confirm(const QString& title, const QString& text) override;
    bool confirmUnattended(const QString& title, const QString& text, int seconds,
                           bool& answeredItself) override;
    void showResult(const QString& title, const QString& text, DialogIcon icon,
                    const QString& details) override;
    QString openFile(const OpenFileRequest& request) override;
    QString pickFolder(const QString& title) override;

private:
    QPointer<QMessageBox> openResult_;  // the result box on screen, if any
};
