// One upload: sends an archive to the server the settings name and tells its
// face each step (UploadFace.h). Execute() runs on the upload queue's worker
// thread (UploadQueue.h tells the threads and the shutdown); it drives the
// destination, reads what the archive's restore point needs from the local
// catalogues (ConnectionValues::readNeeds), and hands every step for the job
// or its face to their thread through the link, waiting for the steps that
// feed it values.
//
// An attempt connects, tells the connected and transferring steps, sends
// first the earlier archives of the archive's restore point that the server
// lacks (PointNeeds::chain), and stores the archive (destination.h:
// temporary name, size check, rename). A transient
// failure is tried again after a wait (RemoteTimeLimits::retryWaits), up to
// three times, the face told so; a permanent one, or the last, ends the
// upload. A time-out is retried once only: a server that times out twice
// ends the upload, so a silent or frozen one holds it for two limits and
// the first wait, 30 + 10 + 30 s (connect) or 60 + 10 + 60 s (a reply or a
// stalled transfer), not for every attempt's; the worst case of all, with
// other transient failures between the two time-outs, is two limits and the
// three waits, 2 × 60 + 10 + 30 + 90 s. A server whose key no longer
// matches the stored pin ends it at once. After a success the temporary
// files that uploads cut short long ago left on the server go
// (leftover_parts.h), and, only when the upload's request allows it, the
// oldest archives beyond the newest `keepNewest` (remote_retention.h); a
// failure of either is reported only. Every attempt goes into the report the
// job receives at the end, with the last session's notes
// (Destination::notes()).
//
// Nothing waits for a person: the report comes first (the history line and
// the notification), and the failure's message is posted after it without
// waiting, so the next upload starts while a window's box is open.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>

#include "upload/UiLink.h"
#include "upload/UploadReport.h"
#include "upload/destination.h"

class UploadError;

class thupload {
public:
    // `noneWaiting` is asked on the job's thread at the end: the face hears
    // uploadsDone() only when no other upload waits.
    // `removesOldArchives`: whether remote retention may run after a success.
    thupload(UiLink& ui, Destination& client, QString archivePath, QString archiveName,
             bool removesOldArchives, std::function<bool()> noneWaiting);

    void Execute();

    static const QString kConnectionFailure;
    static const QString kIdentityChanged;
    static constexpr int kRetries = 3;

private:
    enum class Attempt { Sent, Retry, Failed };

    Attempt attempt(int retriesLeft);
    Attempt failed(const UploadError& failure, bool connected, int retriesLeft);
    void connectToServer();
    void completeChain();
    void removeOldArchives();
    void removeLeftoverParts();
    void finish();
    void MostraConectado();
    void MostraTransferindo();
    void MostraSucesso();
    void MostraTentando(int retry);
    void showStatus(UploadStep step, const QString& text);
    void tellFailure(const QString& text);
    void reportProgress(qint64 sent, qint64 total);

    UiLink& ui_;
    Destination& client_;
    const QString archivePath_;
    const QString archiveName_;
    const bool removesOldArchives_;
    std::function<bool()> noneWaiting_;
    ConnectionValues values_;
    PointNeeds needs_;
    UploadReport report_;
    QString message_;        // the failure's box, shown after the report
    bool timedOut_ = false;  // an attempt of this upload timed out
    QElapsedTimer sinceProgress_;
    qint64 reportedSent_ = -1;
};
