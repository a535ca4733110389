#include "recording_view.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

void RecordingView::record(const QString& call) {
    calls << call;
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        calledOffUiThread = true;
}

void RecordingView::disableTabs() {
    record(QStringLiteral("disableTabs"));
    tabsEnabled = false;
}

void RecordingView::enableTabs() {
    record(QStringLiteral("enableTabs"));
    tabsEnabled = true;
}

ConnectionValues RecordingView::connectionValues(const QString&) {
    record(QStringLiteral("connectionValues"));
    return fields;
}

void RecordingView::showStatus(const QString& text, std::optional<StatusColour> colour,
                               Repaint repaint) {
    record(QStringLiteral("showStatus"));
    label = text;
    if (colour) labelColour = colour;
    statuses.append({text, colour, repaint, tabsEnabled});
}

void RecordingView::showMessage(const QString& text) {
    if (calls.isEmpty() || calls.last() != QStringLiteral("uploadFinished"))
        boxBeforeItsReport = true;
    record(QStringLiteral("showMessage"));
    messages << text;
    if (boxOpenUntil && !QTest::qWaitFor(boxOpenUntil, 20000)) boxTimedOut = true;
}

void RecordingView::showProgress(qint64 sent, qint64 total) {
    record(QStringLiteral("showProgress"));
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
