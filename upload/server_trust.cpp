/*
 * Learns what a server presents by starting a connection that is meant to fail before any login.
 * Over TLS, handshake() sets a pin that cannot match and reads the certificate once libcurl
 * reports the mismatch; over SSH, a host key callback notes the key and refuses it.
 * fetchServerKey() picks the way by transport and, for TLS, tries with verification first and
 * without it second. The error code of the transfer is therefore the result to judge, not a sign
 * that the probe went wrong.
 */
#include "upload/server_trust.h"

#include <QFile>
#include <memory>

#include <curl/curl.h>

#include "upload/UploadError.h"
#include "upload/curl_common.h"
#include "upload/destination.h"
#include "upload/server_key.h"

namespace {

using Kind = UploadError::Kind;

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Handle = std::unique_ptr<CURL, CurlCleanup>;

// A pin no key has: the handshake completes (and its certificate is read),
// then libcurl ends the connection before it sends anything else.
const char* const kNoKey = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

struct Handshake {
    CURLcode code = CURLE_OK;
    QString pin;    // of the certificate presented; empty when none was read
    QString error;  // libcurl's words
};

Handle newHandle(const QByteArray& url) {
    initCurlOnce();
    Handle handle(curl_easy_init());
    if (!handle) throw UploadError(QStringLiteral("Cannot start a session."), Kind::Permanent);
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.constData());
    // Keeps libcurl from using signals for its timeouts, which a program with several threads
    // needs.
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_NOBODY, 1L);
    setTimeLimits(handle.get(), Destination::timeLimits());
    return handle;
}

// Makes one TLS handshake and reports how it ended. With `verify`, a pin mismatch means the
// certificate passed the authorities' check, since a failed check ends with another code; without
// it, a mismatch tells just that a certificate was presented.
Handshake handshake(const RemoteAddress& address, bool verify) {
    Handle handle = newHandle(address.serverUrl() + '/');
    CURL* h = handle.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    // Requires TLS for the whole FTP session, so the transfer fails instead of going on in clear
    // text.
    if (address.transport == Transport::Ftps)
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    // The value 2 also requires the certificate to name the host of the URL.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    const QByteArray authority = QFile::encodeName(Destination::certificateAuthorityForTests());
    if (!authority.isEmpty()) curl_easy_setopt(h, CURLOPT_CAINFO, authority.constData());
    curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, kNoKey);
    Handshake result;
    result.code = curl_easy_perform(h);
    // libcurl does not fill the buffer for every failure; the code's general text stands in then.
    result.error =
        QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result.code));
    if (result.code == CURLE_SSL_PINNEDPUBKEYNOTMATCH) result.pin = presentedCertificatePin(h);
    return result;
}

// Reports a probe that brought no key; the code decides whether a later try is worthwhile.
[[noreturn]] void unreachable(const Handshake& result) {
    throw UploadError(result.error, isTransient(result.code) ? Kind::Transient : Kind::Permanent);
}

int onHostKey(void* seen, int, const char* key, size_t length) {
    *static_cast<QString*>(seen) = hostKeyFingerprint(QByteArray(key, qsizetype(length)));
    return CURLKHMATCH_MISMATCH;  // seen is all that is wanted: no login follows
}

QString hostKeyOf(const RemoteAddress& address) {
    RemoteAddress home = address;
    home.folder.clear();
    Handle handle = newHandle(home.folderUrl());
    QString seen;
    curl_easy_setopt(handle.get(), CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PASSWORD));
    curl_easy_setopt(handle.get(), CURLOPT_SSH_HOSTKEYFUNCTION, &onHostKey);
    curl_easy_setopt(handle.get(), CURLOPT_SSH_HOSTKEYDATA, &seen);
    const CURLcode code = curl_easy_perform(handle.get());
    // The callback's refusal makes the transfer fail even when all went well, so `code` counts
    // just when no key was seen.
    if (seen.isEmpty())
        throw UploadError(QString::fromUtf8(curl_easy_strerror(code)),
                          isTransient(code) ? Kind::Transient : Kind::Permanent);
    return seen;
}

}  // namespace

QString ServerIdentityChanged::reasonFor(const QString& stored, const QString& presented) {
    // The marker is not a key, so this message names the presented key alone.
    if (stored == kVerifiedBySystem)
        return QStringLiteral(
                   "O certificado do servidor não é mais verificado pelas autoridades do sistema "
                   "(chave apresentada %1); nada foi enviado.")
            .arg(presented);
    return QStringLiteral(
               "A chave do servidor mudou: guardada %1, apresentada %2; nada foi "
               "enviado.")
        .arg(stored, presented);
}

QString inspectCertificatePin(const RemoteAddress& address) {
    const Handshake result = handshake(address, false);
    if (result.pin.isEmpty()) unreachable(result);
    return result.pin;
}

QString fetchServerKey(const QString& hostField) {
    RemoteAddress address;
    try {
        address = parseRemoteAddress(hostField);
    } catch (const Error& invalid) {
        // A malformed address stays malformed on a retry, hence a permanent error.
        throw UploadError(invalid.message(), Kind::Permanent);
    }
    if (address.transport == Transport::Sftp) return hostKeyOf(address);
    if (!address.usesTls()) return {};
    const Handshake verified = handshake(address, true);
    if (verified.code == CURLE_SSL_PINNEDPUBKEYNOTMATCH) return kVerifiedBySystem;
    // Only a failed verification leads on to the unchecked handshake. A timeout or a refused
    // connection is raised here, so it is not mistaken for a self-signed certificate.
    if (verified.code != CURLE_PEER_FAILED_VERIFICATION) unreachable(verified);
    return inspectCertificatePin(address);
}
