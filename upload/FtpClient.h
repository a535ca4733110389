// The destination of FTP, FTPS and SFTP hosts (destination.h): user name,
// password, host, passive mode, connect with login, connected, store a file,
// disconnect; and what a safe upload needs besides: the server's key pin,
// the listing and removal of files in the folder, and a wait between attempts.
//
// Built on libcurl. The host field's scheme picks the transport (RemoteAddress.h):
// plain FTP, FTP with explicit TLS on control and data (FTPS), or SFTP. One
// easy handle lives from connect() to disconnect() and keeps the logged-in
// connection, which every later request reuses (libcurl reconnects, with the
// same checks, when the server has dropped it). Transfers are binary, in
// passive mode (PASV), streamed from the file. Every phase has a time limit
// (RemoteTimeLimits), and a time-out fails like any other failure of its phase.
//
// Trust that lasts (server_trust.h). Without a stored key, FTPS accepts a
// certificate that the system's authorities verify, and hands out the marker
// kVerifiedBySystem to be stored, so every later certificate must verify too,
// whatever its key (a renewal goes on); otherwise it accepts one on first use
// and hands out the pin of its public key ("sha256//" + base64, libcurl's
// form). SFTP: the host key's SHA-256 fingerprint (base64) likewise. With a
// stored pin (ServerKey), every connection requires it, before the password
// is sent; another key, or a certificate a verified server presents that no
// longer verifies, fails with ServerIdentityChanged, naming both. A pinned
// FTPS server whose certificate the authorities verify too (a pin stored
// before the marker existed) becomes a verified one: the marker is handed
// out, so its next renewal goes on.
//
// The folder of the host field is the login folder's subfolder; connect()
// makes its missing parts (FTP's MKD, SFTP's mkdir).
//
// Never a broken file under the final name: put() stores to ".<name>.part",
// checks its size on the server, and renames it to the final name; a failure
// removes the temporary file (best effort) and leaves the final one as it was.
//
// Failures raise UploadError, told transient or permanent for the retry rule.
// Their texts never hold the password: it is handed to libcurl on its own,
// never inside a URL, a host field is named only by hostForDisplay(), and
// nothing here logs it. The password goes to the server as typed.
//
// One thread drives a client at a time; abort() may be called from any thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

#include <curl/curl.h>

#include "upload/RemoteAddress.h"
#include "upload/UploadError.h"
#include "upload/destination.h"

class QFile;
class QIODevice;

class FtpClient final : public Destination {
public:
    FtpClient();
    ~FtpClient() override;

    bool Passive = true;

    void connect() override;
    bool connected() const override;
    void put(const QString& localPath, const QString& remoteName) override;
    void get(const QString& remoteName, QIODevice& into) override;
    qint64 size(const QString& remoteName) override;
    QStringList list() override;
    void remove(const QString& remoteName) override;
    // FTP's MDTM, SFTP's attributes.
    QDateTime modifiedTime(const QString& remoteName) override;
    void disconnect() override;

private:
    struct CurlCleanup {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    struct CurlListCleanup {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    using CommandList = std::unique_ptr<curl_slist, CurlListCleanup>;
    // How the server's identity is checked on a new session: by the stored
    // pin, by the system's authorities, by both, by nothing on first use, or
    // not at all but refused after its key has been seen (SSH).
    enum class Check { Pinned, Authorities, PinnedAndAuthorities, FirstUse, Inspect };

    void openSession(Check check);
    void logInOverTls();
    void logIn();
    void trustOnFirstUse();
    void pinPresentedKey();
    [[noreturn]] void failIdentity();
    QString presentedKey() const;
    void prepareRequest(const QByteArray& url);
    void perform();
    UploadError failure(CURLcode code) const;

    // Returns the local file's size.
    qint64 sendTo(const QString& localPath, const QString& remoteName);
    void rename(const QString& from, const QString& to);
    void runCommands(const QStringList& commands);
    void makeFolder();
    QByteArray loginUrl() const;
    static QString quoted(const QString& path);
    QByteArray fileUrl(const QString& remoteName) const;
    QString command(const char* verb, const QString& name) const;
    QString remotePath(const QString& name) const;

    static size_t onReply(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onTransferInfo(void* self, curl_off_t, curl_off_t received, curl_off_t,
                              curl_off_t sent);
    static int onHostKey(void* self, int keyType, const char* key, size_t length);

    std::unique_ptr<CURL, CurlCleanup> handle_;
    CommandList commands_;  // the commands of the running request
    RemoteAddress address_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    CURLcode lastCode_ = CURLE_OK;  // the running operation's result
    QByteArray lastReply_;          // the server's last reply line of the running operation
    QByteArray body_;               // what a listing sent
    QString localError_;            // the local file could not be read (Put) or written (Get)
    QString hostKeySeen_;           // the SSH host key's fingerprint of the last handshake
    bool refuseHostKey_ = false;
    QFile* source_ = nullptr;  // the file put() is sending
    qint64 sourceSize_ = 0;
    QIODevice* sink_ = nullptr;  // where get() writes; null: into body_
    qint64 sinkSize_ = 0;
};
