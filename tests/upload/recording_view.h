// The job's and the face's side of the uploads as tests see it: records what
// the worker asked of them, in order, and answers the FTP fields from `fields`,
// where a stored server key also goes.
// Message boxes "close" at once, unless `boxOpenUntil` is set: then each box
// stays open, running the UI thread's events as a modal box would, until it
// holds (or a time limit passes, which `boxTimedOut` tells).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "upload/UploadView.h"

struct ShownStatus {
    QString text;
    UploadStep step;
    bool tabsEnabled;
};

class RecordingView : public UploadView {
public:
    void uploadStarted() override;
    void uploadsDone() override;
    ConnectionValues connectionValues(const QString& archivePath) override;
    void uploadStatus(UploadStep step, const QString& text) override;
    void uploadProgress(qint64 sent, qint64 total) override;
    void uploadFailed(const QString& message) override;
    void storeServerKey(const QString& pin) override;
    void uploadFinished(const UploadReport& report) override;

    ConnectionValues fields;

    QStringList calls;        // "uploadStarted", "connectionValues", "uploadStatus", ... in order
    bool tabsEnabled = true;  // what a window's tabs would be
    QString label;            // the last status text
    std::optional<UploadStep> step;
    QList<ShownStatus> statuses;
    QStringList messages;
    QList<std::pair<qint64, qint64>> progress;
    QList<UploadReport> reports;
    bool calledOffUiThread = false;
    std::function<bool()> boxOpenUntil;
    bool boxTimedOut = false;
    // A box came without the report of its upload just before it.
    bool boxBeforeItsReport = false;

    int count(const QString& call) const { return int(calls.count(call)); }

private:
    void record(const QString& call);
};
