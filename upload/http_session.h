// One HTTP or HTTPS connection on libcurl, for the destinations that speak
// HTTP (WebDAV, S3). One easy handle lives from open() to close() and keeps
// the connection alive between requests. Every request has the time limits
// of RemoteTimeLimits; a body is streamed from a file or into a device, never
// held whole in memory.
//
// Login: Basic authentication, or AWS Signature Version 4 (libcurl's
// CURLOPT_AWS_SIGV4, with the access key as the user and the secret as the
// password); the password is handed to libcurl on its own, never in a URL.
//
// Trust, over HTTPS, as FtpClient's over FTPS (server_trust.h): without a
// stored key the first request accepts a certificate the system's
// authorities verify (newPin() hands out the marker kVerifiedBySystem), or
// else one on first use (newPin() hands out its key's pin). With the marker
// every request requires a certificate the authorities verify, whatever its
// key; with a pin, that very key, and a server that presents it under a
// certificate the authorities verify too (a pin stored before the marker
// existed) becomes a verified one (newPin() hands out the marker). A refusal
// fails with ServerIdentityChanged, naming both, before the request goes out.
//
// After a cancel, sendDespiteCancel() still sends one request, under a
// total time limit, for a clean-up the server would otherwise keep.
//
// Time limits: while logging in (from open() to endLogin()) each request has
// the connect limit, whole; later a server that sends nothing fails after the
// stall limit.
//
// send() raises UploadError for a failure of the network (transient as
// isTransient() tells) or of a local file, and returns the server's reply,
// whatever its status, for the caller to judge; failed() makes the error of
// a refusal. One thread at a time; the abort hook is asked by libcurl's
// callbacks and ends a transfer within one.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include <curl/curl.h>

#include "upload/RemoteAddress.h"
#include "upload/UploadError.h"

class QFile;
class QIODevice;

struct HttpRequest {
    QByteArray method = "GET";
    QByteArray url{};             // whole, encoded
    QList<QByteArray> headers{};  // "Name: value"
    QByteArray body{};            // sent when no file is
    QFile* file = nullptr;        // sent from its position on, `fileBytes` of it
    qint64 fileBytes = 0;
    QIODevice* sink = nullptr;  // takes the body of a 2xx reply; else it lands in the reply
    bool headOnly = false;      // a HEAD request: no body is read
    // The progress reported for this request is offset by `progressBase` and
    // measured against `progressTotal` (a part of a larger upload); none when
    // `progressTotal` is negative.
    qint64 progressBase = 0;
    qint64 progressTotal = -1;
};

struct HttpReply {
    long status = 0;
    QByteArray body;                                   // unless it went to the sink
    QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case
    qint64 received = 0;                               // bytes written to the sink

    // The value of the first header named `lowerCaseName`; empty when none.
    QByteArray header(const QByteArray& lowerCaseName) const;
    bool succeeded() const { return status >= 200 && status < 300; }
};

// An HTTP date ("Tue, 15 Dec 2026 03:50:00 GMT") in UTC; invalid when the
// text is not one.
QDateTime httpDate(const QString& text);

class Destination;

class HttpSession {
public:
    enum class Login { Basic, AwsSigV4 };

    struct Hooks {
        std::function<bool()> aborted;
        std::function<void(qint64 done, qint64 total)> progress;
    };

    explicit HttpSession(Hooks hooks);
    // Aborted with the destination, and reporting to its onProgress.
    explicit HttpSession(Destination& owner);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Prepares the handle; no byte goes to the server yet. `region` and
    // `service` name what SigV4 signs for (ignored for Basic): S3's requests
    // are signed for "s3"; another service is for checks against published
    // signatures.
    void open(const RemoteAddress& address, const QString& user, const QString& password,
              const QString& serverKey, Login login, const QString& region = {},
              const QByteArray& service = "s3");
    bool isOpen() const { return bool(handle_); }
    void close();
    // The pin to store after the first request accepted a server without one.
    QString newPin() const { return newPin_; }
    // The login is done: later requests may take as long as they keep moving.
    void endLogin();

    HttpReply send(const HttpRequest& request);
    // send() even after a cancel, ending within `limit` whatever the server
    // does: for the one clean-up request a cancelled upload still owes.
    HttpReply sendDespiteCancel(const HttpRequest& request, std::chrono::seconds limit);

    // The error of a reply that refused `what`: a 5xx, 408 or 429 is
    // transient, any other status permanent, and 507 (no room on the server)
    // is a full disk; the status line is the reply.
    static UploadError failed(const HttpReply& reply, const QString& what);

private:
    struct CurlCleanup {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    enum class Check { Pinned, Authorities, PinnedAndAuthorities, FirstUse };

    void prepare(Check check);
    HttpReply perform(const HttpRequest& request);
    HttpReply performFirst(const HttpRequest& request);
    [[noreturn]] void failIdentity();
    void pinPresentedKey();
    UploadError failure(CURLcode code) const;
    bool cancelled() const { return !despiteCancel_ && hooks_.aborted(); }

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static int onTransferInfo(void* self, curl_off_t, curl_off_t received, curl_off_t,
                              curl_off_t sent);

    Hooks hooks_;
    std::unique_ptr<CURL, CurlCleanup> handle_;
    RemoteAddress address_;
    QString user_;
    QString password_;
    QString serverKey_;
    Login login_ = Login::Basic;
    QString region_;
    QByteArray service_;
    bool trusted_ = false;  // the first request settled the server's key
    bool loggingIn_ = false;
    bool despiteCancel_ = false;  // the running request goes on after a cancel
    QString newPin_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    CURLcode lastCode_ = CURLE_OK;
    // The running request.
    const HttpRequest* request_ = nullptr;
    HttpReply* reply_ = nullptr;
    qint64 left_ = 0;     // bytes of the file still to send
    QString localError_;  // the file could not be read, or the sink written
};
