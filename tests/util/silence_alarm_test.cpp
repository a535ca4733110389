/*
 * Checks when a long time without a successful backup counts as a failure and when the user is to
 * be told. The alarm gets the current time, the schedule, the last success and the last
 * notification, and answers with a failing flag, a notify flag and a text. The first test tries
 * the limits one by one, the second the date in the text, and the last plays two days of ticks,
 * handing each notification time back in.
 */
#include <gtest/gtest.h>

#include "support/qt_print.h"
#include "support/time_zone.h"
#include "util/silence_alarm.h"

namespace {

QDateTime at(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toLocalTime();
}

const SlotTexts kMorning{"08:30:00", "00:00:00", "00:00:00", "00:00:00"};
// The fixed reference for the limits: 48 hours later is 13 December, 08:35.
const char* const kSuccess = "2026-12-11T08:35:00+01:00";

// failing and notifyNow are separate because an alarm can last while its notification is held
// back.
struct Case {
    const char* name;
    bool scheduleOn;
    SlotTexts slotTexts;
    const char* now;
    const char* lastNotified;  // nullptr: never
    bool failing;
    bool notifyNow;
};

TEST(SilenceAlarmTest, FailsAfterTwoSilentDaysAndNotifiesOnceADay) {
    const TimeZoneForTest zone("Europe/Berlin");
    // The two limits treat equality differently. Exactly 48 hours of silence is not yet a failure,
    // one second more is; exactly 24 hours since the last notification is already enough for the
    // next. With the schedule off or no usable slot no backup is expected, so even three days of
    // silence don't fail.
    const Case cases[] = {
        {"success 47 hours ago", true, kMorning, "2026-12-13T07:35:00+01:00", nullptr, false,
         false},
        {"exactly 48 hours", true, kMorning, "2026-12-13T08:35:00+01:00", nullptr, false, false},
        {"48 hours and a second", true, kMorning, "2026-12-13T08:35:01+01:00", nullptr, true, true},
        {"schedule off", false, kMorning, "2026-12-14T10:00:00+01:00", nullptr, false, false},
        {"no usable slot",
         true,
         {"00:00:00", "", " ", "00:00:00"},
         "2026-12-14T10:00:00+01:00",
         nullptr,
         false,
         false},
        {"notified 23 hours ago", true, kMorning, "2026-12-14T10:00:00+01:00",
         "2026-12-13T11:00:00+01:00", true, false},
        {"notified 24 hours ago", true, kMorning, "2026-12-14T10:00:00+01:00",
         "2026-12-13T10:00:00+01:00", true, true},
        {"notified during an earlier silence", true, kMorning, "2026-12-14T10:00:00+01:00",
         "2026-12-01T10:00:00+01:00", true, true},
    };
    for (const Case& c : cases) {
        const std::optional<QDateTime> notified =
            c.lastNotified ? std::optional(at(c.lastNotified)) : std::nullopt;
        const SilenceAlarm alarm =
            silenceAlarm(at(c.now), c.scheduleOn, c.slotTexts, at(kSuccess), notified);
        EXPECT_EQ(alarm.failing, c.failing) << c.name;
        EXPECT_EQ(alarm.notifyNow, c.notifyNow) << c.name;
    }
}

TEST(SilenceAlarmTest, TheLineNamesTheDateOfTheLastSuccess) {
    const TimeZoneForTest zone("Europe/Berlin");
    // 23:30 UTC is already the next day in Berlin.
    const SilenceAlarm alarm = silenceAlarm(at("2026-12-14T10:00:00+01:00"), true, kMorning,
                                            at("2026-12-10T23:30:00+00:00"), std::nullopt);
    EXPECT_EQ(alarm.text, QStringLiteral("Nenhum backup bem-sucedido desde 11/12/2026"));
}

// A tick every minute for two days, three days after the last success: the
// alarm stays on and notifies once on each day.
TEST(SilenceAlarmTest, TicksOverTwoDaysNotifyTwice) {
    // Exactly 72 hours after the last success, so the alarm is on from the first tick.
    QDateTime now = at("2026-12-14T08:35:00+01:00");
    std::optional<QDateTime> lastNotified;
    int notifications = 0;
    // 2880 ticks. Notifications fall at minute 0 and minute 1440; a third would need minute 2880,
    // just past the end of the loop.
    for (int minute = 0; minute < 48 * 60; ++minute, now = now.addSecs(60)) {
        const SilenceAlarm alarm = silenceAlarm(now, true, kMorning, at(kSuccess), lastNotified);
        ASSERT_TRUE(alarm.failing) << minute;
        if (!alarm.notifyNow) continue;
        ++notifications;
        // The next ticks measure their 24 hours from this value; left empty, it would let every
        // tick notify.
        lastNotified = now;
    }
    EXPECT_EQ(notifications, 2);
}

}  // namespace
