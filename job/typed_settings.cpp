/*
 * Small decisions about typed remote settings, each made from its arguments alone, with blanks
 * around a host ignored.
 */
#include "job/typed_settings.h"

#include <optional>

#include "platform/error.h"
#include "upload/RemoteAddress.h"
#include "upload/destination.h"
#include "util/funcoes.h"

bool newHostDropsPin(const QString& storedHost, const QString& typedHost) {
    return trimBlanks(storedHost) != trimBlanks(typedHost);
}

HostSecurity hostSecurity(const QString& hostField) {
    const QString host = trimBlanks(hostField);
    HostSecurity security;
    // Asked before the parse, so the answer is kept even when parseRemoteAddress() raises Error
    // and pinned stays false.
    security.inClear = sendsCredentialsInClear(host);
    try {
        const RemoteAddress address = parseRemoteAddress(host);
        security.pinned = address.usesTls() || address.transport == Transport::Sftp;
    } catch (const Error&) {
        // An unfinished host is not pinned yet.
    }
    return security;
}

TypedPasswordGoes typedPasswordGoes(bool keyringAnswers, bool keyringHoldsIt) {
    return keyringAnswers || keyringHoldsIt ? TypedPasswordGoes::KeyringAfterPause
                                            : TypedPasswordGoes::FileNow;
}
