// The window side of the uploads as tests see it: records what the worker
// asked of the window, in order, and answers the FTP fields from `fields`,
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
    std::optional<StatusColour> colour;
    Repaint repaint;
    bool tabsEnabled;
};

class RecordingView : public UploadView {
public:
    void disableTabs() override;
    void enableTabs() override;
    ConnectionValues connectionValues(const QString& zipPath) override;
    void showStatus(const QString& text, std::optional<StatusColour> colour,
                    Repaint repaint) override;
    void showMessage(const QString& text) override;
    void showProgress(qint64 sent, qint64 total) override;
    void storeServerKey(const QString& pin) override;
    void uploadFinished(const UploadReport& report) override;

    ConnectionValues fields;

    QStringList calls;  // "disableTabs", "connectionValues", "showStatus", ... in order
    bool tabsEnabled = true;
    QString label;
    std::optional<StatusColour> labelColour;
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
