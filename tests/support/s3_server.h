// A real S3-compatible server for tests: s3rver (npm, version 3) on
// 127.0.0.1 and a port the kernel picks, storing in a temporary folder, with
// one bucket made at the start; over HTTP, or over HTTPS with a self-signed
// certificate made for it. Its one account is built in (access key and
// secret "S3RVER"); it checks the access key but not the signature (SigV4's
// signatures are checked against published vectors instead).
//
// s3rver keeps the object "<key>" as the file "<bucket>/<key>._S3rver_object"
// of its folder (beside "._S3rver_metadata.json" and "._S3rver_object.md5"),
// and the parts of a multipart upload not yet completed under
// "<bucket>/._S3rver_uploads/<upload id>/". It has no AbortMultipartUpload:
// an upload that failed stays there.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "support/child_process.h"
#include "support/destination_server.h"

class S3Server : public DestinationServer {
public:
    static constexpr const char* kBucket = "quorvel-test";
    static constexpr const char* kAccessKey = "S3RVER";
    static constexpr const char* kSecretKey = "S3RVER";

    enum class Security { Http, Https };

    explicit S3Server(Security security = Security::Http);
    ~S3Server() override;  // kills the server
    S3Server(const S3Server&) = delete;
    S3Server& operator=(const S3Server&) = delete;

    QString skipReason() const override { return skipReason_; }
    // "s3+http://127.0.0.1:port/quorvel-test[/folder]", "s3://..." over HTTPS
    QString hostField(const QString& folder) const override;
    QString user() const override { return QString::fromLatin1(kAccessKey); }
    QString password() const override { return QString::fromLatin1(kSecretKey); }
    QString storedFile(const QString& folder, const QString& name) const override;
    QStringList storedNames(const QString& folder) const override;
    void stop() override;
    void freeze() override;

    quint16 port() const { return port_; }
    // Over HTTPS: the pin of the certificate's key.
    QString keyPin() const { return keyPin_; }
    // The bucket's folder in the server's storage.
    QString bucketFolder() const;
    // The multipart uploads started and neither completed nor aborted.
    int pendingUploads() const;

private:
    bool makeCertificate();

    Security security_;
    QTemporaryDir dir_;  // the storage, the certificate, and the server's log
    std::unique_ptr<ChildProcess> process_;
    quint16 port_ = 0;
    QString keyPin_;
    QString skipReason_;
};
