// The desktop's keyring: the Secret Service of the session (GNOME Keyring,
// KWallet's Secret Service), reached through QtKeychain, under the service
// "Quorvel Backup". It keeps the passwords of the settings
// (settings/password_store.h); nothing else of ours talks to it.
//
// Threads and time. QtKeychain answers through an event loop, so every
// request runs on one thread of the keyring's own, one at a time, and the
// caller waits for the answer at most kKeyringWait. A keyring that has not
// answered by then (a frozen daemon, a keyring that waits for a prompt
// nobody sees) is taken for none for the rest of the process: it costs those
// seconds once, never at each request. Any thread may call.
//
// Failures raise KeyringUnavailable: no session bus, no keyring service, a
// locked keyring, no answer in time, a refusal. Its text says which, and
// never holds the secret.
#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "platform/error.h"

inline constexpr std::chrono::seconds kKeyringWait{3};

class KeyringUnavailable : public Error {
public:
    using Error::Error;
};

namespace keyring {

// Whether a keyring answers: the first call asks it (a read of a key nobody
// stores), later ones repeat that answer.
bool available();
// The reason available() said no; empty while it says yes or was not asked.
QString unavailableReason();

// Stores `secret` under `key`; returns once the keyring confirmed it.
void store(const QString& key, const QString& secret);
// The secret stored under `key`; none when the keyring holds nothing there.
std::optional<QString> read(const QString& key);
// Removes what `key` holds; nothing there is no failure.
void remove(const QString& key);

}  // namespace keyring
