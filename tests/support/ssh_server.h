// A real SFTP server for tests: Debian's OpenSSH sshd in the foreground on
// 127.0.0.1 and a free port, with its own configuration, host key and pid
// file in a temporary folder, password logins and the built-in SFTP server,
// and a throw-away user whose home is in that folder. Making and removing
// the user needs root: skipReason() says when the server cannot run.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "support/child_process.h"
#include "support/throwaway_user.h"

class SshServer {
public:
    struct Options {
        // Files the server writes stop growing at this size (RLIMIT_FSIZE).
        std::optional<qint64> fileSizeLimit;
    };

    SshServer();
    explicit SshServer(Options options);
    ~SshServer();  // stops the server and removes the user
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    // Empty when the server runs; otherwise why it does not.
    QString skipReason() const { return skipReason_; }

    QString user() const { return user_; }
    QString password() const { return password_; }
    QString hostField() const;  // "sftp://127.0.0.1:port"
    QString home() const;       // the user's login folder
    // The host key's SHA-256 fingerprint as ssh-keygen prints it, without "SHA256:".
    QString keyFingerprint() const { return fingerprint_; }

    // Whether the user may write to the login folder.
    void setHomeWritable(bool writable);
    // Ends every open session at once, as a dropped connection would.
    void dropSessions();
    // Stops the server and starts it again on the same port with a new host key.
    void restart();

private:
    bool run(const QString& program, const QStringList& arguments, const QByteArray& input = {});
    bool makeUser();
    bool makeHostKey();
    bool start();
    void stop();

    Options options_;
    QTemporaryDir dir_;
    std::unique_ptr<ChildProcess> sshd_;
    QString user_;
    QString password_;
    quint16 port_ = 0;
    QString fingerprint_;
    QString skipReason_;
    ThrowawayUser account_;  // removed after the destructor stopped the server
};
