// The slot texts of the schedule and the moments they stand for. The schedule,
// its catch-up and its alarm all read a slot the same way here.
//
// A slot names a time of day on the local clock. On the day the clock is
// turned back that time occurs twice, and the slot means the first; on the day
// it is turned forward a time in the skipped hour never shows, and the slot
// means the moment of the jump.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <array>
#include <optional>

inline constexpr int kScheduleSlots = 4;
using SlotTexts = std::array<QString, kScheduleSlots>;

// The slot's time of day, or nothing for a slot that never fires: only the
// exact form "HH:mm:ss" counts, and a blank text or "00:00:00" is unused.
std::optional<QTime> slotTime(const QString& text);

// The first moment of `date` at which the local clock shows `time` or later.
QDateTime firstMomentAtOrAfter(QDate date, QTime time);

// The latest moment at or before `now` that a slot at `time` stands for:
// today's when it has come, else yesterday's.
QDateTime lastSlotMoment(const QDateTime& now, QTime time);
