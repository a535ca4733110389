/*
 * Each tick closes a window that the previous tick opened, and a slot fires when its latest moment
 * falls inside.
 */
#include "util/Scheduler.h"

#include "util/slot_time.h"

namespace {

// The longest gap between two ticks across which a slot still fires.
constexpr qint64 kLongestGapMs = 5 * 60 * 1000;

}  // namespace

QList<int> Scheduler::firingSlots(const QDateTime& now, bool switchedOn,
                                  const std::array<QString, kSlots>& slotTexts) {
    const QDateTime previous = previousTick_.value_or(now.addSecs(-1));
    // Stored before the early return, so a slot passed while the switch was off does not fire
    // later.
    previousTick_ = now;
    lastTickAfterGap_ = previous.msecsTo(now) > kLongestGapMs;
    QList<int> firings;
    if (!switchedOn || lastTickAfterGap_) return firings;
    for (int i = 0; i < kSlots; ++i) {
        const std::optional<QTime> hour = slotTime(slotTexts[i]);
        if (!hour) continue;
        const QDateTime moment = lastSlotMoment(now, *hour);
        // Ticks at 09:59:59, 10:00:00 and 10:00:01 fire a 10:00:00 slot at the second only.
        if (previous >= moment || lastFiring_[i] == moment) continue;
        lastFiring_[i] = moment;
        firings << i + 1;
    }
    return firings;
}
