// The window's side of the keyring (settings/password_store.h). At start a
// background piece asks whether a keyring answers, so a keyring that does not
// answer never holds the window; the answer then moves the passwords the file
// still holds, or says on the "Sobre" tab and in the password fields' tooltip
// that the file keeps them. A password typed while the keyring holds the
// passwords goes there once typing pauses, not at each keystroke. Every call
// that may wait for the keyring runs off the UI thread; the settings file's
// part of it (markers, a scrambled password) follows on the UI thread. The field
// of a password the keyring holds stays empty, its placeholder saying where
// the password is, so the secret never sits in the window.
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <utility>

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

// The keyring's answer and the copies into it may each wait for seconds:
// both run off the UI thread, and the file's markers, which only the UI
// thread writes, follow here.
void TForm1::askKeyring() {
    background_->start(
        [this] {
            const bool answers = keyring::available();
            const KeyringCopies copies =
                answers ? copyPasswordsToKeyring(passwordsFile()) : KeyringCopies{};
            return std::function<void()>(
                [this, answers, copies] { keyringAnswered(answers, copies); });
        },
        [](const QString&) {});
}

void TForm1::keyringAnswered(bool answers, const KeyringCopies& copies) {
    keyringAnswers_ = answers;
    if (answers) {
        guarded([this, &copies] { finishKeyringMove(passwordsFile(), copies); });
    } else {
        avisoChaveiro->setText(kPasswordsInFileText);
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
        connect(pause, &QTimer::timeout, this, [this, field, which] { storeTyped(field, which); });
    }
    pause->start();
}

// The keyring's part off the UI thread, one store of a field at a time, so
// an older text never lands after a newer one; the file's part here. A text
// typed meanwhile is stored when the one in flight has returned.
void TForm1::storeTyped(QLineEdit* field, StoredPassword which) {
    PasswordStore& store = passwordStores_[int(which)];
    if (store.inFlight) {
        store.again = true;
        return;
    }
    store.inFlight = true;
    const QString text = field->text();
    background_->start(
        [this, field, which, text] {
            const PasswordPlace place = storeInKeyring(passwordsFile(), which, text);
            return std::function<void()>([this, field, which, text, place] {
                guarded([&] {
                    recordPasswordPlace(passwordsFile(), which, text, place);
                    showPasswordPlaces();
                });
                storeReturned(field, which);
            });
        },
        [this, field, which](const QString& reason) {
            showError(Error(reason));
            storeReturned(field, which);
        });
}

void TForm1::storeReturned(QLineEdit* field, StoredPassword which) {
    PasswordStore& store = passwordStores_[int(which)];
    store.inFlight = false;
    if (std::exchange(store.again, false)) storeTyped(field, which);
}
