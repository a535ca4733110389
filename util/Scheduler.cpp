#include "util/Scheduler.h"

#include <QRegularExpression>
#include <QTime>

namespace {

// The longest gap between two ticks across which a slot still fires.
constexpr qint64 kLongestGapMs = 5 * 60 * 1000;

// The slot's time of day, or nothing for a slot that never fires.
std::optional<QTime> slotTime(const QString& text) {
    static const QRegularExpression format(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    if (!format.match(text).hasMatch()) return std::nullopt;
    const QTime hour = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
    if (!hour.isValid() || hour == QTime(0, 0)) return std::nullopt;
    return hour;
}

// The latest moment at or before `agora` whose time of day is `hora`.
QDateTime lastOccurrence(const QDateTime& now, QTime hour) {
    QDateTime moment = now;
    moment.setTime(hour);
    if (moment > now) {
        moment = now.addDays(-1);
        moment.setTime(hour);
    }
    return moment;
}

}  // namespace

QList<int> Scheduler::firingSlots(const QDateTime& now, bool switchedOn,
                               const std::array<QString, kSlots>& slotTexts) {
    const QDateTime previous = previousTick_.value_or(now.addSecs(-1));
    previousTick_ = now;
    QList<int> firings;
    if (!switchedOn || previous.msecsTo(now) > kLongestGapMs) return firings;
    for (int i = 0; i < kSlots; ++i) {
        const std::optional<QTime> hour = slotTime(slotTexts[i]);
        if (!hour) continue;
        const QDateTime moment = lastOccurrence(now, *hour);
        if (previous >= moment || lastFiring_[i] == moment) continue;
        lastFiring_[i] = moment;
        firings << i + 1;
    }
    return firings;
}
