// How an upload step failed, for the retry rule of the upload worker: a
// transient failure (connection refused, reset or timed out, a 4xx reply) is
// worth another attempt, a permanent one (a 5xx reply, a refused login, a
// local file that cannot be read, a server without room) is not, and a server
// whose key no longer matches the stored pin is never retried. A time-out is
// marked as such: the worker retries it once only, so a silent server never
// holds a run for every attempt's whole limit.
#pragma once

#include <QString>

#include "platform/error.h"

class UploadError : public Error {
public:
    enum class Kind { Transient, Permanent, IdentityChanged };

    enum class Cause { Other, TimedOut };

    UploadError(const QString& message, Kind kind, QString serverReply = {},
                Cause cause = Cause::Other)
        : Error(message), kind_(kind), serverReply_(std::move(serverReply)), cause_(cause) {}

    // The server has no room for the file (a full disk or quota, an object
    // too large): permanent, since a retry minutes later meets the same disk.
    // `detail` names what the server said ("HTTP 507", "452 ...").
    static UploadError fullDisk(const QString& detail) {
        return UploadError(
            QStringLiteral("O servidor não tem espaço para o arquivo (%1); o envio não será "
                           "repetido.")
                .arg(detail),
            Kind::Permanent, detail);
    }

    Kind kind() const { return kind_; }
    // The server's last reply line when it refused; empty otherwise.
    const QString& serverReply() const { return serverReply_; }
    bool timedOut() const { return cause_ == Cause::TimedOut; }

private:
    Kind kind_;
    QString serverReply_;
    Cause cause_;
};

// The server presented a key other than the pin stored for it, or, for a
// server the system's authorities verified before, a certificate they no
// longer verify. The reason names both: the stored pin (or the marker of a
// verified server, server_trust.h) and the presented key's.
class ServerIdentityChanged : public UploadError {
public:
    ServerIdentityChanged(QString storedKey, QString presentedKey)
        : UploadError(reasonFor(storedKey, presentedKey), Kind::IdentityChanged),
          storedKey_(std::move(storedKey)),
          presentedKey_(std::move(presentedKey)) {}

    const QString& storedKey() const { return storedKey_; }
    const QString& presentedKey() const { return presentedKey_; }

private:
    static QString reasonFor(const QString& stored, const QString& presented);

    QString storedKey_;
    QString presentedKey_;
};
