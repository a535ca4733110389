// An FTP client with the surface the upload worker uses: user name, password,
// host, passive mode, connect with login, connected, store a file, disconnect.
//
// Built on libcurl. One easy handle lives from Connect() to Disconnect() and
// keeps the logged-in control connection, so Put() reuses the session that
// Connect() opened. Transfers are binary, in passive mode (PASV), streamed
// from the file. Every phase has a time limit (FtpTimeLimits), and a time-out
// fails like any other failure of its phase.
//
// Failures raise Error. Their texts never hold the password: it is handed to
// libcurl on its own, never inside the URL, and nothing here logs it.
//
// One thread drives a client at a time; abort() may be called from any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include <curl/curl.h>

class QFile;

struct FtpTimeLimits {
    std::chrono::seconds connect{30};  // to connect and log in
    std::chrono::seconds reply{60};    // for any server reply
    std::chrono::seconds stall{60};    // a transfer that moves no byte for this long fails
};

class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    QString Username;
    QString Password;
    QString Host;  // "name" (port 21) or "name:port"
    bool Passive = true;

    // Opens the control connection and logs in; returns only once the server
    // has accepted the login.
    void Connect();
    bool Connected() const;
    // Stores the local file under `remoteName` in the login folder, replacing
    // a file of that name (never appending); returns once the server confirmed it.
    void Put(const QString& localPath, const QString& remoteName);
    // Closes the control connection. Safe to call when not connected.
    void Disconnect();

    // Bytes sent so far and the file's size, called on Put()'s thread.
    std::function<void(qint64 sent, qint64 total)> onProgress;

    // Makes the running operation, and every later one, fail at once.
    void abort();

    static FtpTimeLimits timeLimits();
    // A seam for tests, which shorten the limits; the program keeps the defaults.
    static void setTimeLimitsForTests(const FtpTimeLimits& limits);

private:
    struct CurlCleanup {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };

    void openSession();
    void perform();
    QString failureText(CURLcode code) const;
    void throwIfAborted() const;

    static size_t onReply(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static int onTransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t total,
                              curl_off_t sent);

    std::unique_ptr<CURL, CurlCleanup> handle_;
    QByteArray baseUrl_;  // "ftp://host:port"
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    QByteArray lastReply_;  // the server's last reply line of the running operation
    QString readError_;
    QFile* source_ = nullptr;  // the file Put() is sending
    qint64 sourceSize_ = 0;
    std::atomic<bool> aborted_{false};
};
