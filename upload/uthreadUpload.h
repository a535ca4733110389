// One upload: sends an archive to the server named on the window's FTP tab
// and reports its steps in the status label. Execute() runs on the upload
// queue's worker thread (UploadQueue.h tells the threads and the shutdown);
// it only drives the FTP client, and hands every window step to the UI thread
// through the link, waiting for it.
//
// An attempt connects, shows the connected and transferring steps and stores
// the archive (FtpClient.h: temporary name, size check, rename). A transient
// failure is tried again after a wait (FtpTimeLimits::retryWaits), up to three
// times, the label saying so; a permanent one, or the last, ends the upload
// with its message box. A server whose key no longer matches the stored pin
// ends it at once. After a success the oldest archives beyond the newest
// `keepNewest` are removed from the server. Every attempt goes into the
// report the window receives at the end.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>

#include "upload/FtpClient.h"
#include "upload/UiLink.h"
#include "upload/UploadReport.h"

class UploadError;

class thupload {
public:
    // `noneWaiting` is asked on the UI thread at the end: the tabs come back
    // only when no other upload waits.
    thupload(UiLink& ui, FtpClient& client, QString zipPath, QString zipName,
             std::function<bool()> noneWaiting);

    void Execute();

    static const QString kConnectionFailure;
    static const QString kIdentityChanged;
    static constexpr int kRetries = 3;

private:
    enum class Attempt { Sent, Retry, Failed };

    Attempt attempt(int retriesLeft);
    Attempt failed(const UploadError& failure, bool connected, int retriesLeft);
    void connectToServer();
    void removeOldArchives();
    void MostraConectado();
    void MostraTransferindo();
    void MostraSucesso();
    void MostraTentando(int retry);
    void showMessage(const QString& text);
    void reportProgress(qint64 sent, qint64 total);

    UiLink& ui_;
    FtpClient& client_;
    const QString zipPath_;
    const QString zipName_;
    std::function<bool()> noneWaiting_;
    ConnectionValues values_;
    UploadReport report_;
    QElapsedTimer sinceProgress_;
    qint64 reportedSent_ = -1;
};
