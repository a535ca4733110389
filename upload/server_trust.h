// How a server over TLS or SSH is recognised again, so that a renewed
// certificate goes on working and a man in the middle is refused before any
// password goes out. The stored key (CHAVE_SERVIDOR) holds one of:
//
// - the marker kVerifiedBySystem, for a server first reached through a
//   certificate the system's authorities verified: every later certificate
//   must verify too, whatever its key, so a renewal (a new key, as certbot
//   makes at each one) goes on and a self-signed stand-in is refused;
// - the pin of the key (server_key.h) of a server that no authority vouched
//   for (a self-signed certificate, an SSH host key): every later connection
//   requires that very key, and another one is reported with both.
//
// fetchServerKey() is the call behind accepting a server's new key: it only
// completes the handshake (nothing of the login is sent), and returns what
// to store in place of the old key.
#pragma once

#include <QString>

#include "upload/RemoteAddress.h"

// The stored key of a server the system's authorities verified.
inline const QString kVerifiedBySystem = QStringLiteral("sistema");

// What the server of `hostField` presents now, in the stored key's form: the
// marker when the authorities verify its certificate, else its key's pin
// (FTPS, HTTPS) or host key's fingerprint (SFTP); empty for a scheme without
// TLS or SSH. Raises UploadError when the server cannot be reached.
QString fetchServerKey(const QString& hostField);

// The pin of the certificate the TLS server at `address` presents, taken
// from the handshake alone: the certificate is not checked, and the
// connection ends before any request or login. Raises UploadError when
// there is no handshake.
QString inspectCertificatePin(const RemoteAddress& address);
