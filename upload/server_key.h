// The pins by which a server is recognised on later connections.
#pragma once

#include <QByteArray>
#include <QString>

// The pin of the certificate's public key in libcurl's CURLOPT_PINNEDPUBLICKEY
// form: "sha256//" + base64 of the SHA-256 of its SubjectPublicKeyInfo. Raises
// Error when `pem` holds no certificate.
QString certificateKeyPin(const QByteArray& pem);

// An SSH host key's SHA-256 fingerprint as OpenSSH prints it and
// CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256 takes it: base64 without padding.
QString hostKeyFingerprint(const QByteArray& keyBlob);
