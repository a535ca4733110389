/*
 * Checks that a moment set for tests becomes the clock's start, that time runs on from it, and
 * that the reset returns to system time.
 */
#include <gtest/gtest.h>

#include <QThread>

#include "platform/clock.h"

TEST(ClockTest, TestClockStartsAtTheChosenMomentAndKeepsRunning) {
    const QDateTime moment(QDate(2024, 3, 5), QTime(9, 7, 3));
    Clock::setNowForTests(moment);
    const QDateTime first = Clock::now();
    EXPECT_LE(qAbs(moment.msecsTo(first)), 200);
    QThread::msleep(30);
    EXPECT_GT(first.msecsTo(Clock::now()), 0);
    Clock::resetForTests();
    EXPECT_LE(qAbs(QDateTime::currentDateTime().msecsTo(Clock::now())), 200);
}
