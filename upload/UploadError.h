// How an upload step failed, for the retry rule of the upload worker: a
// transient failure (connection refused, reset or timed out, a 4xx reply) is
// worth another attempt, a permanent one (a 5xx reply, a refused login, a
// local file that cannot be read) is not, and a server whose key no longer
// matches the stored pin is never retried.
#pragma once

#include <QString>

#include "platform/error.h"

class UploadError : public Error {
public:
    enum class Kind { Transient, Permanent, IdentityChanged };

    UploadError(const QString& message, Kind kind, QString serverReply = {})
        : Error(message), kind_(kind), serverReply_(std::move(serverReply)) {}

    Kind kind() const { return kind_; }
    // The server's last reply line when it refused; empty otherwise.
    const QString& serverReply() const { return serverReply_; }

private:
    Kind kind_;
    QString serverReply_;
};

// The server presented a key other than the pin stored for it.
class ServerIdentityChanged : public UploadError {
public:
    ServerIdentityChanged(QString storedKey, QString presentedKey)
        : UploadError(QStringLiteral("The server's key %1 does not match the stored %2.")
                          .arg(presentedKey, storedKey),
                      Kind::IdentityChanged),
          storedKey_(std::move(storedKey)),
          presentedKey_(std::move(presentedKey)) {}

    const QString& storedKey() const { return storedKey_; }
    const QString& presentedKey() const { return presentedKey_; }

private:
    QString storedKey_;
    QString presentedKey_;
};
