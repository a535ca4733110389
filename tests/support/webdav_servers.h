// Two real WebDAV servers for tests, each on 127.0.0.1 and a free port with
// its files in a temporary folder and one account (Basic authentication):
// rclone's ("rclone serve webdav", Debian rclone) and Apache's mod_dav
// (Debian apache2, started in the foreground with a configuration of its
// own). Apache started as root serves as www-data, so its folder is handed
// to that user.
#pragma once

#include <QTemporaryDir>
#include <memory>

#include "support/child_process.h"
#include "support/destination_server.h"

class WebDavServer final : public DestinationServer {
public:
    enum class Kind { Rclone, Apache };

    // `tls`: rclone serves HTTPS ("davs://") with a self-signed certificate
    // made for it; keyPin() is its key's pin.
    explicit WebDavServer(Kind kind, bool tls = false);
    ~WebDavServer() override;

    QString skipReason() const override { return skipReason_; }
    QString hostField(const QString& folder) const override;
    QString user() const override { return QStringLiteral("dav user"); }
    QString password() const override { return QStringLiteral("d:pass 9"); }
    QString storedFile(const QString& folder, const QString& name) const override;
    QStringList storedNames(const QString& folder) const override;
    void stop() override;
    void freeze() override;
    QString keyPin() const { return keyPin_; }
    // Stops the server and starts it again on the same port with a new
    // self-signed certificate.
    void restartWithNewCertificate();
    // Stops the server and starts it again on the same port with this
    // certificate and key (PEM files), as a renewal does.
    void restartWithCertificate(const QString& certificate, const QString& key);

private:
    bool makeCertificate();
    bool readKeyPin();
    bool startRclone();
    bool startApache();
    bool writeApacheConfig(const QString& path);
    QString files() const;

    Kind kind_;
    QTemporaryDir dir_;
    std::unique_ptr<ChildProcess> server_;
    quint16 port_ = 0;
    bool tls_ = false;
    QString keyPin_;
    QString skipReason_;
};
