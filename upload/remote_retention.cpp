/*
 * Chooses which dated archives go by reading a moment out of each name and counting back from the
 * archive just sent. dateOf() turns a name into a moment, beyondNewest() sorts by it and cuts the
 * list, and restorePointsBeyondNewest() then spares the names still needed. The result is a list
 * of names; nothing is deleted here.
 */
#include "upload/remote_retention.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <optional>
#include <vector>

namespace {

struct DatedArchive {
    QDateTime when;
    QString name;
};

// The moment a dated archive's name holds; nothing for any other name. A
// differential's and an incremental's names always hold the time.
std::optional<QDateTime> dateOf(const QString& name) {
    // The digit count settles the split: in 5032024 the day gives back a digit, leaving 5, 03 and
    // 2024.
    static const QRegularExpression pattern(
        QStringLiteral("^Backup_(\\d{1,2})(\\d{2})(\\d{4})(\\d{6})?(_dif|_inc)?\\.zip$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) return std::nullopt;
    const bool withTime = match.hasCaptured(4);
    if (match.hasCaptured(5) && !withTime) return std::nullopt;
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(),
                     match.captured(1).toInt());
    const QTime time =
        withTime ? QTime::fromString(match.captured(4), QStringLiteral("HHmmss")) : QTime(0, 0);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time);
}

QStringList beyondNewest(const QStringList& names, int keep, const QString& justSent) {
    const std::optional<QDateTime> sentWhen = dateOf(justSent);
    if (keep <= 0 || !sentWhen) return {};
    std::vector<DatedArchive> dated;
    for (const QString& name : names) {
        const std::optional<QDateTime> when = dateOf(name);
        if (when && *when <= *sentWhen && name != justSent) dated.push_back({*when, name});
    }
    std::sort(dated.begin(), dated.end(), [](const DatedArchive& a, const DatedArchive& b) {
        // Equal moments fall back on the name, so the order does not depend on the listing's.
        return a.when != b.when ? a.when > b.when : a.name > b.name;
    });
    // The archive just sent takes the first of the places kept.
    QStringList beyond;
    // With `keep` 3, indices 0 and 1 stay and removal starts at 2; `keep` is at least 1 here, so
    // the index cannot go negative.
    for (size_t i = size_t(keep - 1); i < dated.size(); ++i) beyond << dated[i].name;
    return beyond;
}

}  // namespace

QStringList restorePointsBeyondNewest(const QStringList& names, int keep, const QString& justSent,
                                      const std::optional<QStringList>& needed) {
    if (!needed) return {};
    QStringList beyond = beyondNewest(names, keep, justSent);
    // A spared name is not replaced by another, so more than `keep` may stay.
    beyond.removeIf([&](const QString& name) { return needed->contains(name); });
    return beyond;
}
