// The destination of "smb://server[:port]/share[/folder]": a folder of a
// Windows or NAS share, reached by libsmbclient without mounting it. Built
// into the module libquorvel_smb.so, made through newSmbDestination()
// (smb_module.h).
//
// One libsmbclient context per client, from connect() to disconnect(); it
// keeps the logged-in connection, and libsmbclient reconnects on its own when
// the server dropped it. The login is the host field's or Username and
// Password; a user "DOMAIN\name" logs in to that domain. The context never
// tries Kerberos or its credential cache, and never falls back to an
// anonymous or guest login: a wrong password is refused, not taken as a guest.
// connect() checks the login on the folder, or on the share and then makes
// the folder's missing parts.
//
// Encryption. The session asks for SMB3 encryption, which hides the data
// (NTLM never sends the password itself); a server that does not offer it
// (smb_negotiation.h) is still used, unencrypted, and the session says so
// (notes(), inClear()).
//
// Every request waits for the server's answer up to the reply limit
// (RemoteTimeLimits; libsmbclient has one limit, for connecting and answers
// alike). Files move in blocks of a few MiB, each one write or read request,
// so the link stays busy and a stalled one fails within that limit; abort()
// is seen between blocks.
//
// Never a broken file under the final name: put() writes ".<name>.part",
// checks the size the server holds, and renames it to the final name. Over
// an existing file libsmbclient's rename first deletes the target and only
// then renames, so a failure between the two would lose both; instead the
// earlier file is first renamed aside (".<name>.old"), the new one renamed
// in, and the earlier one removed, or put back when the rename failed. A
// failure removes the temporary file (best effort).
//
// Failures raise UploadError: a lost, refused or timed-out connection or a
// busy file are transient; a full disk or quota, a refused login, a denied
// access, a missing share or an invalid name are permanent. Their texts name
// the server and path, never the password, which libsmbclient gets through
// its login callback only, never in a URL.
//
// libsmbclient's state is shared by its contexts, so every call into it is
// serialised across clients: two clients on two threads take turns per
// request. One thread drives a client at a time; abort() may be called from
// any thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>

#include "upload/RemoteAddress.h"
#include "upload/UploadError.h"
#include "upload/destination.h"

struct _SMBCCTX;

class SmbClient final : public Destination {
public:
    SmbClient();
    ~SmbClient() override;

    void connect() override;
    bool connected() const override;
    void put(const QString& localPath, const QString& remoteName) override;
    void get(const QString& remoteName, QIODevice& into) override;
    qint64 size(const QString& remoteName) override;
    QStringList list() override;
    void remove(const QString& remoteName) override;
    QDateTime modifiedTime(const QString& remoteName) override;
    void disconnect() override;
    bool inClear() const override;

private:
    struct ContextFree {
        void operator()(_SMBCCTX* context) const;
    };
    class RemoteFile;
    struct Status {
        bool folder = false;
        qint64 bytes = 0;
        QDateTime modified;
    };

    static void keepLibraryState();
    void connectEncrypted();
    // `encryption`: libsmbclient's smbc_smb_encrypt_level.
    void openContext(int encryption);
    void makeFolder();
    // Returns the local file's size.
    qint64 sendTo(const QString& localPath, const QString& remoteName);
    void replace(const QString& from, const QString& to);
    void rename(const QString& from, const QString& to);
    // A file's status; raises when the server holds none of that name.
    Status fileStatus(const QString& remoteName);
    bool exists(const QString& remoteName);
    void requireContext() const;

    // URLs as libsmbclient takes them: every path part percent-encoded.
    QByteArray shareUrl() const;
    QByteArray folderUrl() const;
    QByteArray fileUrl(const QString& remoteName) const;
    // The same places as messages show them, decoded.
    QString shareText() const;
    QString folderText() const;
    QString fileText(const QString& remoteName) const;

    // The failure `error` (an errno of libsmbclient) of `action` on `place`.
    UploadError failure(const QString& action, const QString& place, int error) const;

    static void onAuth(_SMBCCTX* context, const char* server, const char* share, char* workgroup,
                       int workgroupLength, char* user, int userLength, char* password,
                       int passwordLength);

    std::unique_ptr<_SMBCCTX, ContextFree> context_;
    RemoteAddress address_;
    QByteArray domain_;  // empty: the workgroup libsmbclient proposes
    QByteArray user_;
    QByteArray password_;
    bool encrypted_ = false;  // the session runs under SMB3 encryption
};
