// A real SMB server for tests: Samba's smbd in the foreground on 127.0.0.1
// and a free port, with its own smb.conf, password database, state and lock
// folders in a temporary folder (nothing of the system's Samba is read or
// written), one share "backups" in that folder, and a throw-away Unix user
// who owns the share and is the only login. Guests are refused. Making the
// user and binding smbd need root: skipReason() says when the server cannot
// run.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "support/child_process.h"
#include "support/destination_server.h"
#include "support/throwaway_user.h"

class SmbServer final : public DestinationServer {
public:
    // Whether smbd takes SMB3 encryption when a client asks for it.
    enum class Encryption { Offered, Refused };

    explicit SmbServer(Encryption encryption = Encryption::Offered);
    ~SmbServer() override;  // stops the server and removes the user
    SmbServer(const SmbServer&) = delete;
    SmbServer& operator=(const SmbServer&) = delete;

    QString skipReason() const override { return skipReason_; }
    // "smb://127.0.0.1:port/backups[/folder]", each folder part percent-encoded.
    QString hostField(const QString& folder) const override;
    QString user() const override { return user_; }
    QString password() const override { return password_; }
    QString storedFile(const QString& folder, const QString& name) const override;
    QStringList storedNames(const QString& folder) const override;
    // Kills smbd and every process it forked (one per connection), so a
    // running transfer ends at once.
    void stop() override;
    // Stops smbd and its processes without ending them (SIGSTOP): connections
    // stay open and nothing answers, as over a stalled link.
    void freeze() override;

    quint16 port() const { return port_; }
    // The share's folder on this machine's disk.
    QString sharePath() const;

private:
    bool run(const QString& program, const QStringList& arguments, const QByteArray& input = {});
    bool writeConfiguration();
    bool makeUser();
    bool start();

    Encryption encryption_;
    QTemporaryDir dir_;
    std::unique_ptr<ChildProcess> smbd_;
    QString user_;
    QString password_;
    quint16 port_ = 0;
    QString skipReason_;
    ThrowawayUser account_;  // removed after the destructor stopped the server
};
