// A real server of one destination, started by a test on 127.0.0.1 and a free
// port, with a throw-away account and its storage in a temporary folder: the
// common face of the WebDAV (rclone, Apache), S3 (s3rver) and SMB (smbd)
// servers, so one table of cases runs against each.
#pragma once

#include <QString>

class DestinationServer {
public:
    virtual ~DestinationServer() = default;

    // Empty when the server runs; otherwise why it does not (a skip).
    virtual QString skipReason() const = 0;
    // The host field reaching `folder` ("" for the login's folder, or
    // "pasta/sub"), without a login: the account goes in user() and password().
    virtual QString hostField(const QString& folder) const = 0;
    virtual QString user() const = 0;
    virtual QString password() const = 0;
    // Where the server keeps the file `name` of `folder` on this machine's
    // disk, for a reader of our own choosing to compare its bytes.
    virtual QString storedFile(const QString& folder, const QString& name) const = 0;
    // The names the server keeps in `folder`, read from its storage, hidden
    // ones included.
    virtual QStringList storedNames(const QString& folder) const = 0;
    // Kills the server at once, as a crash or a lost link would.
    virtual void stop() = 0;
    // Stops the server without ending it (SIGSTOP): its connections stay
    // open and nothing answers, as over a stalled link. stop() still ends it.
    virtual void freeze() = 0;
};
