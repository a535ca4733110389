// Every message box and file or folder picker of the program goes through this
// seam, so tests answer them without a person. Called on the UI thread only.
#pragma once

#include <QString>
#include <QStringList>

enum class DialogIcon { None, Warning, Error, Question };

struct OpenFileRequest {
    QString title;
    QString defaultSuffix;
    QStringList filters;  // in order; the first is selected
    QString initialDir;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal box with one OK button; `details`, when not empty, behind a
    // button that shows them (the reasons of a run).
    virtual void message(const QString& title, const QString& text, DialogIcon icon,
                         const QString& details = {}) = 0;

    // A modal question with Yes and No, Yes the default, Esc answering No.
    // True for Yes.
    virtual bool confirm(const QString& title, const QString& text) = 0;

    // The same question for a run nobody watches: it answers itself Yes after
    // `seconds` when nobody has answered, and `answeredItself` says so.
    virtual bool confirmUnattended(const QString& title, const QString& text, int seconds,
                                   bool& answeredItself) = 0;

    // A run's result box. It does not wait: the box stays open beside the
    // window, and a newer result replaces one that is still open, so at most
    // one is on screen.
    virtual void showResult(const QString& title, const QString& text, DialogIcon icon,
                            const QString& details) = 0;

    // The chosen file's full path, or empty text on cancel.
    virtual QString openFile(const OpenFileRequest& request) = 0;

    // The chosen folder's path, or empty text on cancel.
    virtual QString pickFolder(const QString& title) = 0;
};

// The process-wide seam: the program installs the Qt dialogs at start-up,
// tests install a scripted one.
Dialogs& dialogs();
void setDialogs(Dialogs* implementation);
