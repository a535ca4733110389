// What a face does with the remote settings a person types: a pin belongs to
// the host it was taken from, the host's scheme says whether the login goes
// readable and whether its key is pinned, and a typed password goes to the
// keyring or the file (settings/password_store.h).
#pragma once

#include <QString>

// Whether typing `typed` in place of the stored host drops the stored pin:
// another host, blanks at its ends aside.
bool newHostDropsPin(const QString& storedHost, const QString& typedHost);

struct HostSecurity {
    bool inClear = false;  // the login or the data go readable (ftp, dav, s3+http)
    bool pinned = false;   // the server's key is pinned (TLS, SFTP); false for a host not parsed
};
HostSecurity hostSecurity(const QString& hostField);

// Where a typed password goes. Without a keyring (none answered, and the
// file's marker does not name it) the file takes every change, as it always
// did; else the keyring takes it once typing pauses, not at each keystroke.
enum class TypedPasswordGoes { FileNow, KeyringAfterPause };
TypedPasswordGoes typedPasswordGoes(bool keyringAnswers, bool keyringHoldsIt);
