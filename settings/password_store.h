// Where the two passwords of a settings folder are kept: the server's
// ([FTP] SENHA) and the archive's ([BASICO] SENHA_ARQUIVO).
//
// With a keyring (settings/keyring.h) each one is stored there under a key
// naming the settings folder and the setting ("<folder>/SENHA"), so two
// portable copies keep their own; Quorvel.ini keeps the key, empty, beside a
// marker that the keyring holds it ([FTP] SENHA_NO_CHAVEIRO=S). Without one,
// the file keeps the password (scrambled), as it always did, and the faces
// say so with kPasswordsInFileText.
//
// A password the file holds moves to a keyring that works at the first start
// that finds one, and leaves the file only after the keyring confirmed the
// store. A password the keyring held is never read from anywhere else: when
// that keyring is gone, reading raises KeyringUnavailable and whoever needed
// it fails with that reason, rather than run without it.
//
// Any thread; each call may wait for the keyring (kKeyringWait, once).
#pragma once

#include <QList>
#include <QString>

#include <utility>

#include "settings/keyring.h"

enum class StoredPassword { Server, Archive };

// Where a password went.
enum class PasswordPlace { Keyring, File };

inline const QString kPasswordsInFileText =
    QStringLiteral("Senhas guardadas no arquivo de configuração: nenhum chaveiro disponível");

// The password, as typed; empty when none is stored. Raises
// KeyringUnavailable when the keyring holds it and does not answer.
QString readPassword(const QString& iniPath, StoredPassword which);

// Stores the password (empty: removes it) in the keyring when one answers,
// else in the file. Raises Error when the file cannot be written.
PasswordPlace storePassword(const QString& iniPath, StoredPassword which, const QString& password);
// The two halves of storePassword(), for a face that must not wait for the
// keyring on the thread that writes the settings: the keyring's (any thread;
// File when none answers or it refused), then the file's (the marker, or the
// scrambled password when the keyring did not take it).
PasswordPlace storeInKeyring(const QString& iniPath, StoredPassword which, const QString& password);
void recordPasswordPlace(const QString& iniPath, StoredPassword which, const QString& password,
                         PasswordPlace place);

// Moves the passwords the file still holds into the keyring, when one
// answers; whether the file still holds one afterwards. A file that holds
// none does not ask the keyring.
bool movePasswordsToKeyring(const QString& iniPath);
// Its two halves, as above: the copies into the keyring (any thread), then
// the file's markers. A password the file changed in between stays there,
// for the next move.
struct KeyringCopies {
    QList<std::pair<StoredPassword, QString>> copied;  // each with the value copied
    bool leftInFile = false;                           // one the keyring did not take
};
KeyringCopies copyPasswordsToKeyring(const QString& iniPath);
// Whether the file still holds a password afterwards.
bool finishKeyringMove(const QString& iniPath, const KeyringCopies& copies);

// Whether the keyring holds this password (the file's marker says so).
bool keyringHolds(const QString& iniPath, StoredPassword which);
