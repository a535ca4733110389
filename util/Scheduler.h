// Which scheduled slots fire at a timer tick. Kept apart from the window and
// the clock: the tick handler passes the time, the switch and the four slot
// texts; tests pass any moment they like.
//
// A slot fires on the first tick at or after its time of day when the
// previous tick came before that time and at most 5 minutes earlier than this
// tick, and once for each day's occurrence of that time. So a tick that comes late or is
// skipped (a busy UI thread) still starts the day's backup, two ticks within
// one second start one run, and a clock set back across a slot that already
// fired that day starts no second run; after a longer gap (the machine was
// asleep) the slot waits for the next day.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

class Scheduler {
public:
    static constexpr int kSlots = 4;

    // The slots (1 to 4, in order) that fire at the tick `agora`. `ligado`:
    // the schedule switch is on "Sim". `horarios`: the slot texts as their
    // fields show them; only the exact form "HH:mm:ss" counts, and a blank
    // text or "00:00:00" never fires. Equal slots each fire. Every tick is
    // remembered as the previous one, also while the switch is off; the first
    // tick counts as if the previous one came a second earlier.
    QList<int> firingSlots(const QDateTime& now, bool switchedOn,
                        const std::array<QString, kSlots>& slotTexts);

private:
    std::optional<QDateTime> previousTick_;
    // The occurrence (day and time) each slot last fired for.
    std::array<QDateTime, kSlots> lastFiring_;
};
