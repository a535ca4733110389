#include "recording_view.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

void RecordingView::record(const QString& call) {
    calls << call;
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        calledOffUiThread = true;
}

void RecordingView::uploadStarted() {
    record(QStringLiteral("uploadStarted"));
    tabsEnabled = false;
}

void RecordingView::uploadsDone() {
    record(QStringLiteral("uploadsDone"));
    tabsEnabled = true;
}

ConnectionValues RecordingView::connectionValues(const QString&) {
    record(QStringLiteral("connectionValues"));
    return fields;
}

void RecordingView::uploadStatus(UploadStep shown, const QString& text) {
    record(QStringLiteral("uploadStatus"));
    label = text;
    step = shown;
    statuses.append({text, shown, tabsEnabled});
}

void RecordingView::uploadFailed(const QString& text) {
    if (calls.isEmpty() || calls.last() != QStringLiteral("uploadFinished"))
        boxBeforeItsReport = true;
    record(QStringLiteral("uploadFailed"));
    messages << text;
    if (boxOpenUntil && !QTest::qWaitFor(boxOpenUntil, 20000)) boxTimedOut = true;
}

void RecordingView::uploadProgress(qint64 sent, qint64 total) {
    record(QStringLiteral("uploadProgress"));
    progress.append({sent, total});
}

void RecordingView::storeServerKey(const QString& pin) {
    record(QStringLiteral("storeServerKey"));
    fields.serverKey = pin;
}

void RecordingView::uploadFinished(const UploadReport& report) {
    record(QStringLiteral("uploadFinished"));
    reports.append(report);
}
