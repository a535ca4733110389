// Waiting for a condition while this thread's events run: a test's answer to
// a queued call or a worker's result. QTRY_ macros are no use under
// GoogleTest: their failures never reach it.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// Whether `condition` held within `limitMs`.
inline bool waits(const std::function<bool()>& condition, int limitMs = 60000) {
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}
