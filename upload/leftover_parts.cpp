/*
 * Tells archives and abandoned temporary files apart by name pattern and age alone, with no state
 * and no access to a server.
 */
#include "upload/leftover_parts.h"

#include <QRegularExpression>

bool isArchiveName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^Backup_.+\\.zip$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(name).hasMatch();
}

QStringList leftoverParts(const QStringList& names, const QString& inProgress) {
    static const QRegularExpression pattern(QStringLiteral("^\\.Backup_.+\\.zip\\.part$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QStringList parts;
    for (const QString& name : names)
        if (name != inProgress && pattern.match(name).hasMatch()) parts << name;
    return parts;
}

bool isAbandoned(const QDateTime& modified, const QDateTime& now) {
    if (!modified.isValid()) return false;
    // Exactly one hour is not yet enough, and a time ahead of `now` gives a negative difference,
    // so such a file stays.
    return modified.secsTo(now) > std::chrono::seconds(kLeftoverAge).count();
}
