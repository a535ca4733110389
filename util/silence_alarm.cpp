/*
 * Decides from the moments passed in and keeps no state, so the once-a-day limit rests on the
 * caller's `lastNotified`.
 */
#include "util/silence_alarm.h"

#include <algorithm>

namespace {

constexpr qint64 kLongestSilenceSecs = 48 * 3600;
constexpr qint64 kNotificationIntervalSecs = 24 * 3600;

bool anySlotUsed(const SlotTexts& slotTexts) {
    return std::any_of(slotTexts.begin(), slotTexts.end(),
                       [](const QString& text) { return slotTime(text).has_value(); });
}

}  // namespace

SilenceAlarm silenceAlarm(const QDateTime& now, bool scheduleOn, const SlotTexts& slotTexts,
                          const QDateTime& since, const std::optional<QDateTime>& lastNotified) {
    SilenceAlarm alarm;
    // Exactly 48 hours is not yet a failure; one second more is.
    alarm.failing = scheduleOn && anySlotUsed(slotTexts) && since.secsTo(now) > kLongestSilenceSecs;
    if (!alarm.failing) return alarm;
    // Due again at exactly 24 hours; a `lastNotified` later than `now` gives a negative span and
    // holds the notification back.
    alarm.notifyNow = !lastNotified || lastNotified->secsTo(now) >= kNotificationIntervalSecs;
    alarm.text = QStringLiteral("Nenhum backup bem-sucedido desde ") +
                 since.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
    return alarm;
}
