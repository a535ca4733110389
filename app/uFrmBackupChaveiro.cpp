// The window's side of the keyring: what the password keeper
// (job/password_keeper.h) says is shown here. Without a keyring the "Sobre"
// tab and the password fields' tooltip say that the file keeps the
// passwords. Nothing here waits for the keyring: the keeper's calls run off
// the UI thread, as does the snapshot of a start that reads it. The field
// of a password the keyring holds stays empty, its placeholder saying where
// the password is, so the secret never sits in the window.
#include <QLabel>
#include <QLineEdit>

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

const QString kInKeyring = QStringLiteral("(guardada no chaveiro)");

QString passwordsFile() {
    return AppPaths::settingsFile(QStringLiteral("Quorvel.ini"));
}

}  // namespace

void TForm1::connectPasswordKeeper() {
    connect(keeper_.get(), &PasswordKeeper::keyringAnswered, this, &TForm1::keyringAnswered);
    connect(keeper_.get(), &PasswordKeeper::stored, this, &TForm1::showPasswordPlaces);
    connect(keeper_.get(), &PasswordKeeper::failed, this,
            [](const QString& reason) { showError(Error(reason)); });
}

void TForm1::keyringAnswered(bool answers) {
    if (!answers) {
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

// Where a typed password goes: job/typed_settings.h.
void TForm1::passwordTyped(QLineEdit* field) {
    const StoredPassword which = field == SENHA ? StoredPassword::Server : StoredPassword::Archive;
    if (typedPasswordGoes(keeper_->keyringAnswers(), keyringHolds(passwordsFile(), which)) ==
        TypedPasswordGoes::FileNow)
        return writeControlSetting(field, storedValueOf(field, *keyOfControl(field->objectName())));
    keeper_->typed(which, field->text());
}
