// "Restaurar": which entries of an archive (a tree with boxes), where to
// (their original places or another folder), and what to do with a file that
// is already there; then the restore, with its progress, and a summary of
// what it did. Opened window-modal without waiting (open()), deleted on
// close, so no test ever waits on it.
//
// The restore runs on a thread of the dialog's own (runRestore blocks: a
// remote archive is downloaded and read back first) with the archive
// password of the settings; its progress and its end reach the dialog through
// postHandedOver. "Cancelar", Esc and closing the dialog cancel a running
// restore through its flag and wait for it to stop; the dialog closes only
// when nothing runs. A wrong password writes nothing: the box says so and a
// password field appears for an archive made with another password. The
// password is never shown or logged.
#pragma once

#include <QDialog>

#include <atomic>
#include <memory>
#include <thread>

#include "restore/archive_entries.h"
#include "restore/restore_run.h"

class ArchiveTree;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

class RestoreDialog : public QDialog {
    Q_OBJECT
public:
    // `entries` are the central directory of a local copy; a remote copy's
    // are unknown before its download, and the whole archive is restored.
    RestoreDialog(const ArchiveCopy& copy, const QList<ArchiveEntry>& entries, QWidget* parent);
    ~RestoreDialog() override;

    bool running() const { return running_; }

    ArchiveTree* tree = nullptr;  // null for a remote copy
    QRadioButton* originalPlace = nullptr;
    QRadioButton* otherFolder = nullptr;
    QLineEdit* folder = nullptr;
    QPushButton* browse = nullptr;
    QRadioButton* skipExisting = nullptr;
    QRadioButton* overwriteExisting = nullptr;
    QRadioButton* keepBoth = nullptr;
    QLabel* passwordLabel = nullptr;
    QLineEdit* password = nullptr;  // shown after a wrong password
    QLabel* phase = nullptr;
    QProgressBar* progress = nullptr;
    QPlainTextEdit* summary = nullptr;
    QPushButton* restoreButton = nullptr;
    QPushButton* cancelButton = nullptr;

public slots:
    void reject() override;

private:
    struct Progress;

    QWidget* createContents(const QList<ArchiveEntry>& entries);
    QWidget* createTarget();
    QWidget* createRule();
    QWidget* createPassword();
    void chooseFolder();
    void startRestore();
    // The request the controls describe; empty text when it is complete, else why not.
    QString describe(RestoreRequest& request) const;
    void showPhase(RestorePhase phase);
    void showEnd(const RestoreReport& report);
    void setRunning(bool running);

    ArchiveCopy copy_;
    bool running_ = false;
    std::atomic<bool> cancel_{false};
    std::shared_ptr<Progress> progress_;
    std::jthread worker_;  // last: joined before anything it uses ends
};
