#include "util/slot_time.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

std::optional<QTime> slotTime(const QString& text) {
    static const QRegularExpression format(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    if (!format.match(text).hasMatch()) return std::nullopt;
    const QTime hour = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
    if (!hour.isValid() || hour == QTime(0, 0)) return std::nullopt;
    return hour;
}

QDateTime firstMomentAtOrAfter(QDate date, QTime time) {
    // The clock's reading taken as UTC; less the offset in force, it is the moment.
    const QDateTime reading(date, time, QTimeZone::utc());
    const int dayStart = date.startOfDay().offsetFromUtc();
    const int nextDayStart = date.addDays(1).startOfDay().offsetFromUtc();
    const int larger = std::max(dayStart, nextDayStart);
    const int smaller = std::min(dayStart, nextDayStart);
    // With the larger offset the reading is the earlier moment: try it first.
    for (int offset : {larger, smaller}) {
        const QDateTime moment = reading.addSecs(-offset).toLocalTime();
        if (moment.date() == date && moment.time() == time) return moment;
    }
    // The clock skips `time`: the jump lies between the two readings; find its second.
    qint64 before = reading.addSecs(-larger).toSecsSinceEpoch();
    qint64 after = reading.addSecs(-smaller).toSecsSinceEpoch();
    while (after - before > 1) {
        const qint64 middle = before + (after - before) / 2;
        if (QDateTime::fromSecsSinceEpoch(middle).offsetFromUtc() == nextDayStart)
            after = middle;
        else
            before = middle;
    }
    return QDateTime::fromSecsSinceEpoch(after);
}

QDateTime lastSlotMoment(const QDateTime& now, QTime time) {
    const QDate today = now.toLocalTime().date();
    const QDateTime moment = firstMomentAtOrAfter(today, time);
    return moment <= now ? moment : firstMomentAtOrAfter(today.addDays(-1), time);
}
