/*
 * Keeps one atomic millisecond offset, added to the system time at each reading; zero means real
 * time.
 */
#include "platform/clock.h"

#include <atomic>

namespace {
std::atomic<qint64> offsetMs{0};
}

namespace Clock {

QDateTime now() {
    return QDateTime::currentDateTime().addMSecs(offsetMs.load());
}

void setNowForTests(const QDateTime& moment) {
    offsetMs = QDateTime::currentDateTime().msecsTo(moment);
}

void resetForTests() {
    offsetMs = 0;
}

}  // namespace Clock
