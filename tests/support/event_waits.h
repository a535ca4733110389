// Waiting for a condition while this thread's events run: a test's answer to
// a queued call or a worker's result. QTRY_ macros are no use under
// GoogleTest: their failures never reach it.
#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

// Whether `condition` held within `limitMs`.
inline bool waits(const std::function<bool()>& condition, int limitMs = 60000) {
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);  // the events, and the deferred deletes, as QTRY_ runs them
    }
    return true;
}
