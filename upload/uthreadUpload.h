// One upload: sends an archive to the FTP server named on the window's FTP
// tab and reports its steps in the status label. Execute() runs on the upload
// queue's worker thread (UploadQueue.h tells the threads and the shutdown);
// it only drives the FTP client, and hands every window step to the UI thread
// through the link, waiting for it.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>

#include "upload/FtpClient.h"
#include "upload/UiLink.h"

class thupload {
public:
    // `noneWaiting` is asked on the UI thread at the end: the tabs come back
    // only when no other upload waits.
    thupload(UiLink& ui, FtpClient& client, QString zipPath, QString zipName,
             std::function<bool()> noneWaiting);

    void Execute();

    static const QString kConnectionFailure;

private:
    bool connectToServer(const ConnectionValues& values);
    void sendFile();
    void MostraConectado();
    void MostraTransferindo();
    void MostraSucesso();
    void showMessage(const QString& text);
    void reportProgress(qint64 sent, qint64 total);

    UiLink& ui_;
    FtpClient& client_;
    const QString zipPath_;
    const QString zipName_;
    std::function<bool()> noneWaiting_;
    QElapsedTimer sinceProgress_;
    qint64 reportedSent_ = -1;
};

