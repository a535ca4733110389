// The window's side of the keyring (settings/password_store.h). At start a
// background piece asks whether a keyring answers, so a keyring that does not
// answer never holds the window; the answer then moves the passwords the file
// still holds, or says on the "Sobre" tab and in the password fields' tooltip
// that the file keeps them. A password typed while the keyring holds the
// passwords goes there once typing pauses, not at each keystroke; the field
// of a password the keyring holds stays empty, its placeholder saying where
// the password is, so the secret never sits in the window.
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "app/QuorvelApplication.h"
#include "app/background_work.h"
#include "app/settings_binding.h"
#include "app/uFrmBackup.h"
#include "job/typed_settings.h"
#include "platform/app_paths.h"
#include "platform/error.h"
#include "settings/password_store.h"
#include "settings/setting_keys.h"

namespace {

constexpr int kTypingPauseMs = 600;
const QString kInKeyring = QStringLiteral("(guardada no chaveiro)");

QString passwordsFile() {
    return AppPaths::settingsFile(QStringLiteral("Quorvel.ini"));
}

}  // namespace

// The move, which writes the keyring, runs with the question; an error of
// it is shown once the answer is back.
void TForm1::askKeyring() {
    background_->start(
        [this] {
            const bool answers = keyring::available();
            QString moveFailed;
            try {
                if (answers) movePasswordsToKeyring(passwordsFile());
            } catch (const std::exception& error) {
                moveFailed = QString::fromUtf8(error.what());
            }
            return std::function<void()>(
                [this, answers, moveFailed] { keyringAnswered(answers, moveFailed); });
        },
        [](const QString&) {});
}

void TForm1::keyringAnswered(bool answers, const QString& moveFailed) {
    keyringAnswers_ = answers;
    if (!moveFailed.isEmpty()) showError(Error(moveFailed));
    if (!answers) {
        keyringNotice->setText(kPasswordsInFileText);
        SENHA->setToolTip(kPasswordsInFileText);
        SENHA_ARQUIVO->setToolTip(kPasswordsInFileText);
    }
    showPasswordPlaces();
}

void TForm1::showPasswordPlaces() {
    SENHA->setPlaceholderText(keyringHolds(passwordsFile(), StoredPassword::Server) ? kInKeyring
                                                                                    : QString());
    SENHA_ARQUIVO->setPlaceholderText(
        keyringHolds(passwordsFile(), StoredPassword::Archive) ? kInKeyring : QString());
}

bool TForm1::keyringHoldsAPassword() const {
    return keyringHolds(passwordsFile(), StoredPassword::Server) ||
           keyringHolds(passwordsFile(), StoredPassword::Archive);
}

void TForm1::passwordTyped(QLineEdit* field) {
    const StoredPassword which = field == SENHA ? StoredPassword::Server : StoredPassword::Archive;
    if (typedPasswordGoes(keyringAnswers_, keyringHolds(passwordsFile(), which)) ==
        TypedPasswordGoes::FileNow)
        return writeControlSetting(field, storedValueOf(field, *keyOfControl(field->objectName())));
    QTimer*& pause = field == SENHA ? serverPasswordPause_ : archivePasswordPause_;
    if (!pause) {
        pause = new QTimer(this);
        pause->setSingleShot(true);
        pause->setInterval(kTypingPauseMs);
        connect(pause, &QTimer::timeout, this,
                [this, field, which] { storeTypedPassword(which, field->text()); });
    }
    pause->start();
}

// The keyring's store may wait for seconds, so it runs off the UI thread; one
// store of a password at a time, and the last text typed meanwhile follows
// it, so an older text never lands after a newer one.
void TForm1::storeTypedPassword(StoredPassword which, const QString& text) {
    PasswordStoring& storing = passwordStoring_[int(which)];
    if (storing.busy) {
        storing.next = text;
        return;
    }
    storing.busy = true;
    const auto stored = [this, which] {
        PasswordStoring& done = passwordStoring_[int(which)];
        done.busy = false;
        showPasswordPlaces();
        if (const std::optional<QString> next = std::exchange(done.next, std::nullopt))
            storeTypedPassword(which, *next);
    };
    background_->start(
        [which, text, stored] {
            storePassword(passwordsFile(), which, text);
            return std::function<void()>(stored);
        },
        [this, stored](const QString& reason) {
            stored();
            showError(Error(reason));
        });
}
