// Whether a scheduled backup that was missed (the program was not running or
// the machine slept through the slot) is to be made up now. A pure decision:
// the unattended driver (job/unattended_driver.h) asks it at start and after
// a tick gap, with the schedule and its catch-up switched on, and starts one
// run (trigger "recuperado") when it answers true. That run lands in the
// history, so the next question answers false: one run makes up for every
// slot missed.
#pragma once

#include <QDateTime>

#include <optional>

#include "util/slot_time.h"

// True when a slot of today has come by `now` (util/slot_time.h) and no run
// started at or after the latest such slot. `lastRunStart`: the start of the
// newest run in the history, whatever its outcome; none when it holds no run.
bool catchUpDue(const QDateTime& now, const SlotTexts& slotTexts,
                const std::optional<QDateTime>& lastRunStart);
