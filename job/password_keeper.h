// Where a face's typed passwords go, without the face's thread ever waiting
// for the keyring (settings/password_store.h). start() asks whether a keyring
// answers and moves there the passwords the file still holds; a password
// typed while the keyring takes them goes there once typing pauses, not at
// each keystroke (job/typed_settings.h). A job's snapshot is read after the
// stores asked before it, off the face's thread whenever it may ask the keyring.
//
// Threads: lives on the face's thread, which alone writes the settings file.
// The keyring's part of each call runs on one worker of its own, in the order
// asked, so an older text never lands after a newer one; the settings file's
// part (the markers, a scrambled password the keyring did not take) follows
// on the face's thread. The destructor waits for the keyring call in flight
// (kKeyringWait at most).
#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <array>
#include <functional>

#include "job/JobRequest.h"
#include "settings/password_store.h"

class PasswordKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int kTypingPauseMs = 600;

    explicit PasswordKeeper(QString iniPath, QObject* parent = nullptr);
    ~PasswordKeeper() override;

    void start();
    // Whether a keyring answered at start.
    bool keyringAnswers() const { return keyringAnswers_; }

    // A password typed for the keyring: stored once typing pauses.
    void typed(StoredPassword which, const QString& password);

    // The job's snapshot of the settings folder (readJobRequest), then `then`
    // on this thread, or `failed` with the reason it could not be read; a
    // password still waiting for its pause is stored first. At once when no
    // keyring answers nor holds a password.
    void readRequest(RunTrigger trigger, int slot, std::function<void(const JobRequest&)> then,
                     std::function<void(const QString&)> failed);

signals:
    // The keyring's answer at start, once the file's passwords have moved.
    void keyringAnswered(bool answers);
    // A typed password is where it goes now, the keyring or the file.
    void stored(StoredPassword which);
    // The settings file could not be written; the reason.
    void failed(const QString& reason);

private:
    void store(StoredPassword which);
    template <typename Work, typename Then>
    void inOrder(Work work, Then then);

    QString iniPath_;
    bool keyringAnswers_ = false;
    std::array<QString, 2> typed_;  // by StoredPassword: the text to store
    std::array<QTimer, 2> pauses_;
    QThreadPool keyring_;  // one thread: the keyring's calls in the order asked
};
