// The program's dialogs: QMessageBox and QFileDialog, modal to the application.
#pragma once

#include "platform/dialogs.h"

class QtDialogs : public Dialogs {
public:
    void message(const QString& title, const QString& text, DialogIcon icon,
                 const QString& details) override;
    bool confirm(const QString& title, const QString& text) override;
    QString openFile(const OpenFileRequest& request) override;
    QString pickFolder(const QString& title) override;
};
