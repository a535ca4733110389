// The alarm for a schedule that silently stopped working: with the schedule on
// and a usable slot, no successful run for more than 48 hours puts the tray
// icon in its failure state, and a notification says so once a day until a
// run succeeds. A pure decision on the moments it is given; the unattended
// driver asks it at each tick and remembers when it last notified.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include "util/slot_time.h"

struct SilenceAlarm {
    bool failing = false;    // the icon shows failure
    bool notifyNow = false;  // the notification is due now
    QString text;            // the notification's line, set when failing
};

// `since`: the end of the last successful run; with none in the history, the
// start of the oldest record (or the program's first start when there is no
// record). `lastNotified`: when this alarm last sent its notification.
SilenceAlarm silenceAlarm(const QDateTime& now, bool scheduleOn, const SlotTexts& slotTexts,
                          const QDateTime& since, const std::optional<QDateTime>& lastNotified);
