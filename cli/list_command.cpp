// quorvel-cli list [--json]: the archives in the primary folder, the
// secondary folder and on the server, newest first in each. A place that
// cannot be read is said on stderr; the others are still listed.
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

#include "cli/archive_argument.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "job/job_endings.h"
#include "upload/FtpAddress.h"

namespace {

// Where a copy is: its local path, or the server (without a password) and its name.
QString whereIs(const ArchiveCopy& copy, const SettingsSnapshot& settings) {
    if (copy.place != ArchivePlace::Remote) return copy.path;
    return hostForDisplay(settings.host) + QLatin1Char('/') + copy.path;
}

QJsonObject toJson(const ArchiveCopy& copy, const SettingsSnapshot& settings) {
    return {
        {"arquivo", copy.name},
        {"local", placeName(copy.place)},
        {"caminho", whereIs(copy, settings)},
        {"bytes", copy.bytes},
        {"data", isoTime(copy.modified)},
        {"tipo", copy.kind},
        {"base", copy.base.isEmpty() ? QJsonValue() : QJsonValue(copy.base)},
    };
}

}  // namespace

int listCommand(const QStringList& words) {
    const Words split = splitWords(words, {QStringLiteral("--json")}, false);
    if (split.error || !split.positional.isEmpty())
        return usageError(QStringLiteral("uso: quorvel-cli list [--json]"));
    const std::optional<SettingsSnapshot> settings = commandSettings();
    if (!settings) return ExitCode::kUsage;
    const ArchiveListing listing = listArchives(*settings);
    for (const QString& problem : listing.problems) say(problem);
    if (split.flags.contains(QStringLiteral("--json"))) {
        QJsonArray array;
        for (const ArchiveCopy& copy : listing.copies) array << toJson(copy, *settings);
        printJson(QJsonDocument(array));
    } else {
        for (const ArchiveCopy& copy : listing.copies)
            std::printf("%s  %-10s  %12lld  %s\n",
                        qUtf8Printable(copy.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
                        qUtf8Printable(placeName(copy.place)), static_cast<long long>(copy.bytes),
                        qUtf8Printable(whereIs(copy, *settings)));
    }
    return listing.problems.isEmpty() ? ExitCode::kSuccess : ExitCode::kFailure;
}
