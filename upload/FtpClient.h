// An FTP client with the surface the upload worker uses: user name, password,
// host, passive mode, connect with login, connected, store a file, disconnect;
// and what a safe upload needs besides: the server's key pin, the listing and
// removal of files in the login folder, and a wait between attempts.
//
// Built on libcurl. The host field's scheme picks the transport (FtpAddress.h):
// plain FTP, FTP with explicit TLS on control and data (FTPS), or SFTP. One
// easy handle lives from Connect() to Disconnect() and keeps the logged-in
// connection, which every later request reuses (libcurl reconnects, with the
// same checks, when the server has dropped it). Transfers are binary, in
// passive mode (PASV), streamed from the file. Every phase has a time limit
// (FtpTimeLimits), and a time-out fails like any other failure of its phase.
//
// Trust that lasts. Without a stored pin, FTPS accepts a certificate that the
// system's authorities verify, and otherwise one on first use; either way the
// pin of its public key ("sha256//" + base64, libcurl's form) is handed out to
// be stored, so a later certificate of another key is refused even when an
// authority signed it. SFTP: the host key's SHA-256 fingerprint (base64)
// likewise. With a stored pin (ServerKey), every connection requires it,
// before the password is sent; another key fails with ServerIdentityChanged,
// naming both pins.
//
// Never a broken file under the final name: Put() stores to ".<name>.part",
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
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "upload/FtpAddress.h"
#include "upload/UploadError.h"

class QFile;
class QIODevice;

struct FtpTimeLimits {
    std::chrono::seconds connect{30};  // to connect and log in
    std::chrono::seconds reply{60};    // for any server reply
    std::chrono::seconds stall{60};    // a transfer that moves no byte for this long fails
    // The waits before the first, second and third retry of an upload.
    std::array<std::chrono::milliseconds, 3> retryWaits{
        std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(90)};
};

class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    QString Username;
    QString Password;
    // The host field: [scheme://][user[:password]@]name[:port]; a login it
    // holds is used instead of Username and Password.
    QString Host;
    bool Passive = true;
    // The pin stored for this host; empty when none is (first use).
    QString ServerKey;

    // Opens the connection and logs in; returns only once the server has
    // accepted the login.
    void Connect();
    bool Connected() const;
    // The pin of the server this session trusted without a stored pin (by the
    // system's authorities or on first use), to be stored; empty when a pin
    // was given.
    QString newPin() const { return newPin_; }

    // Stores the local file under `remoteName` in the login folder through a
    // temporary name (above); returns once the server holds it under that name.
    void Put(const QString& localPath, const QString& remoteName);
    // The temporary name Put() stores `remoteName` under first.
    static QString temporaryName(const QString& remoteName);
    // Copies a file of the login folder into `into` (open for writing), and
    // checks that the bytes received are the size the server tells.
    void Get(const QString& remoteName, QIODevice& into);
    // A file's size in the login folder, as the server tells it.
    qint64 size(const QString& remoteName);
    // The names in the login folder.
    QStringList list();
    // Removes a file from the login folder.
    void remove(const QString& remoteName);
    // When a file of the login folder was last changed, as the server tells
    // it (FTP MDTM, SFTP's attributes); invalid when the server does not.
    QDateTime modifiedTime(const QString& remoteName);
    // Closes the connection. Safe to call when not connected.
    void Disconnect();

    // Bytes sent (received) so far and the file's size, called on the
    // thread of Put() (Get()).
    std::function<void(qint64 sent, qint64 total)> onProgress;

    // Makes the running operation, every later one and any wait fail at once.
    void abort();
    // Waits `duration`, or less when aborted; false when aborted.
    bool pause(std::chrono::milliseconds duration);

    static FtpTimeLimits timeLimits();
    // A seam for tests, which shorten the limits; the program keeps the defaults.
    static void setTimeLimitsForTests(const FtpTimeLimits& limits);
    // A seam for tests: the authorities that verify FTPS servers are those of
    // this PEM file instead of the system's; empty restores the system's.
    static void setCertificateAuthorityForTests(const QString& pemFile);

private:
    struct CurlCleanup {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    struct CurlListCleanup {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    using CommandList = std::unique_ptr<curl_slist, CurlListCleanup>;
    // How the server's identity is checked on a new session: by the stored
    // pin, by the system's authorities, by nothing on first use, or not at
    // all but refused after its key has been seen (SSH).
    enum class Check { Pinned, Authorities, FirstUse, Inspect };

    void openSession(Check check);
    void logIn();
    void trustOnFirstUse();
    void pinPresentedKey();
    [[noreturn]] void failIdentity();
    QString presentedKey() const;
    void prepareRequest(const QByteArray& url);
    void perform();
    UploadError failure(CURLcode code) const;
    void throwIfAborted() const;

    void sendTo(const QString& localPath, const QString& remoteName);
    void rename(const QString& from, const QString& to);
    void runCommands(const QStringList& commands);
    void removeQuietly(const QString& remoteName);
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
    FtpAddress address_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    CURLcode lastCode_ = CURLE_OK;  // the running operation's result
    QByteArray lastReply_;          // the server's last reply line of the running operation
    QByteArray body_;               // what a listing sent
    QString localError_;            // the local file could not be read (Put) or written (Get)
    QString newPin_;
    QString hostKeySeen_;  // the SSH host key's fingerprint of the last handshake
    bool refuseHostKey_ = false;
    QFile* source_ = nullptr;  // the file Put() is sending
    qint64 sourceSize_ = 0;
    QIODevice* sink_ = nullptr;  // where Get() writes; null: into body_
    qint64 sinkSize_ = 0;
    std::atomic<bool> aborted_{false};
    std::mutex pauseMutex_;
    std::condition_variable pauseEnded_;
};
