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

void TForm1::askKeyring() {
    background_->start(
        [this] {
            const bool answers = keyring::available();
            return std::function<void()>([this, answers] { keyringAnswered(answers); });
        },
        [](const QString&) {});
}

// The move writes Quorvel.ini, which only the UI thread writes.
void TForm1::keyringAnswered(bool answers) {
    keyringAnswers_ = answers;
    if (answers) {
        guarded([this] { movePasswordsToKeyring(passwordsFile()); });
    } else {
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

// A snapshot that reads the keyring may wait for seconds: it is read off the
// UI thread, and `then` or `failed` runs here when it returns. Without the
// keyring it is read at once.
void TForm1::withJobRequest(RunTrigger trigger, int slot,
                            std::function<void(const JobRequest&)> then,
                            std::function<void(const QString&)> failed) {
    if (!keyringHoldsAPassword()) {
        JobRequest request;
        try {
            request = readJobRequest(trigger, slot);
        } catch (const Error& error) {
            return failed(error.message());
        }
        return then(request);
    }
    background_->start(
        [this, trigger, slot, then = std::move(then)] {
            const JobRequest request = readJobRequest(trigger, slot);
            return std::function<void()>(
                [this, then, request] { guarded([&then, &request] { then(request); }); });
        },
        std::move(failed));
}

// Where a typed password goes: job/typed_settings.h.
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
        connect(pause, &QTimer::timeout, this, [this, field, which] {
            guarded([this, field, which] {
                storePassword(passwordsFile(), which, field->text());
                showPasswordPlaces();
            });
        });
    }
    pause->start();
}
