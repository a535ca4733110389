// The destination of "dav://host[:port][/folder]" (HTTP) and "davs://..."
// (HTTPS): a WebDAV folder, such as Nextcloud's or ownCloud's, on libcurl.
// put() sends ".<name>.part" (PUT), checks its size and moves it to the
// final name (MOVE, Overwrite: T); the listing is a PROPFIND of depth 1;
// remove is DELETE, get is GET; connect() makes the folder's missing parts
// (MKCOL).
#pragma once

#include "upload/RemoteAddress.h"
#include "upload/destination.h"
#include "upload/http_session.h"

// One file or folder of a PROPFIND reply.
struct WebDavEntry {
    QString name;
    bool folder = false;
    qint64 bytes = -1;
    QDateTime modified;  // UTC; invalid when the server gave none
};

class WebDavClient final : public Destination {
public:
    WebDavClient();
    ~WebDavClient() override;

    void connect() override;
    bool connected() const override;
    void put(const QString& localPath, const QString& remoteName) override;
    void get(const QString& remoteName, QIODevice& into) override;
    qint64 size(const QString& remoteName) override;
    QStringList list() override;
    void remove(const QString& remoteName) override;
    QDateTime modifiedTime(const QString& remoteName) override;
    void disconnect() override;

private:
    void makeFolder();
    bool folderExists(const QByteArray& url);
    HttpReply properties(const QByteArray& url, const QByteArray& depth);
    WebDavEntry entry(const QString& remoteName);
    QByteArray fileUrl(const QString& remoteName) const;
    void move(const QString& from, const QString& to);

    RemoteAddress address_;
    HttpSession session_;
};
