// The destination of "smb://server[:port]/share[/folder]": a folder of a
// Windows or NAS share, reached by libsmbclient without mounting it.
// Put() writes ".<name>.part", checks its size and renames it over the
// final name; list, remove, size, time and get work in the folder.
#pragma once

#include "upload/FtpAddress.h"
#include "upload/destination.h"

class SmbClient final : public Destination {
public:
    SmbClient();
    ~SmbClient() override;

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
