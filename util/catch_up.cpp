/*
 * Reduces today's slots to the latest one already reached and compares the newest run's start with
 * it.
 */
#include "util/catch_up.h"

bool catchUpDue(const QDateTime& now, const SlotTexts& slotTexts,
                const std::optional<QDateTime>& lastRunStart) {
    const QDate today = now.toLocalTime().date();
    std::optional<QDateTime> latestSlot;
    for (const QString& text : slotTexts) {
        const std::optional<QTime> time = slotTime(text);
        if (!time) continue;
        const QDateTime moment = firstMomentAtOrAfter(today, *time);
        if (moment <= now && (!latestSlot || moment > *latestSlot)) latestSlot = moment;
    }
    // With slots at 10:00 and 14:00, at 15:00 a run begun at 11:00 still leaves one due.
    return latestSlot && (!lastRunStart || *lastRunStart < *latestSlot);
}
