// Which scheduled slots fire at a timer tick. Kept apart from the clock and
// the settings: its owner (job/unattended_driver.h) passes the time, the
// switch and the four slot texts; tests pass any moment they like.
//
// A slot fires on the first tick at or after its time of day when the
// previous tick came before that time and at most 5 minutes earlier than this
// tick, and once for each day's occurrence of that time. So a tick that comes late or is
// skipped (a busy UI thread) still starts the day's backup, two ticks within
// one second start one run, and a clock set back across a slot that already
// fired that day starts no second run; after a longer gap (the machine was
// asleep) the slot waits for the next day. Each slot stands for one moment a
// day (util/slot_time.h): the first of a time the clock shows twice when it is
// turned back, the jump for a time it skips when turned forward.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

#include "util/slot_time.h"

class Scheduler {
public:
    static constexpr int kSlots = kScheduleSlots;

    // The slots (1 to 4, in order) that fire at the tick `now`. `switchedOn`:
    // the schedule switch is on "Sim". `slotTexts`: the slot texts as their
    // fields show them; only the exact form "HH:mm:ss" counts, and a blank
    // text or "00:00:00" never fires. Equal slots each fire. Every tick is
    // remembered as the previous one, also while the switch is off; the first
    // tick counts as if the previous one came a second earlier.
    QList<int> firingSlots(const QDateTime& now, bool switchedOn,
                           const std::array<QString, kSlots>& slotTexts);

    // Whether the last tick came more than 5 minutes after the one before it:
    // the machine slept or the clock jumped, and the slots between were skipped.
    bool lastTickAfterGap() const { return lastTickAfterGap_; }

private:
    std::optional<QDateTime> previousTick_;
    bool lastTickAfterGap_ = false;
    // The occurrence (day and time) each slot last fired for.
    std::array<QDateTime, kSlots> lastFiring_;
};
