// The destination of "s3://endpoint[:port]/bucket[/prefix]" (HTTPS) and
// "s3+http://..." (a local endpoint): S3-compatible object storage, signed
// by AWS Signature Version 4 with the access key ("Usuário") and the secret
// key ("Senha") in the region setting, path-style requests.
#pragma once

#include "upload/FtpAddress.h"
#include "upload/destination.h"

class S3Client final : public Destination {
public:
    S3Client();
    ~S3Client() override;

    void Connect() override;
    bool Connected() const override;
    void Put(const QString& localPath, const QString& remoteName) override;
    void Get(const QString& remoteName, QIODevice& into) override;
    qint64 size(const QString& remoteName) override;
    QStringList list() override;
    void remove(const QString& remoteName) override;
    QDateTime modifiedTime(const QString& remoteName) override;
    void Disconnect() override;

private:
    FtpAddress address_;
};
