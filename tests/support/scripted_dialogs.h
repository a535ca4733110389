// The dialog seam for tests: records every dialog shown and answers from a
// queue the test fills. A dialog with no answer queued takes the cancel or No
// branch, so a forgotten answer never hangs a test.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/dialogs.h"

struct ShownDialog {
    enum Kind { Message, Confirm, OpenFile, PickFolder } kind;
    QString title;
    QString text;
    DialogIcon icon = DialogIcon::None;
    OpenFileRequest openFile;
    QString details;
    int autoAnswerSeconds = 0;  // of an unattended question
    bool waits = true;          // false for a result box, which holds nothing up
};

class ScriptedDialogs : public Dialogs {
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

    // The installed instance (set up by the test main).
    static ScriptedDialogs& instance();

    void reset();
    QList<ShownDialog> shown;
    QList<bool> confirmAnswers;  // next answers of confirm(); empty: No
    QStringList fileAnswers;     // next answers of openFile(); empty: cancel
    QStringList folderAnswers;   // next answers of pickFolder(); empty: cancel

    // Texts of the message boxes shown so far, in order.
    QStringList messageTexts() const;
    // The dialogs shown so far that wait for a person.
    QList<ShownDialog> waiting() const;
};
