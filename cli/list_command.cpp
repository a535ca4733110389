// quorvel-cli list [--json]: the archives in the primary folder, the
// secondary folder and on the server, newest first in each. A place that
// cannot be read is said on stderr; the others are still listed. --json
// gives each archive's SHA-256 as the history line of the run that made it
// recorded it (null when none did).
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <limits>

#include "cli/archive_argument.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "history/history.h"
#include "job/job_endings.h"
#include "platform/error.h"
#include "upload/RemoteAddress.h"

namespace {

// Where a copy is: its local path, or the server (without a password) and its name.
QString whereIs(const ArchiveCopy& copy, const SettingsSnapshot& settings) {
    if (copy.place != ArchivePlace::Remote) return copy.path;
    return hostForDisplay(settings.host) + QLatin1Char('/') + copy.path;
}

// The runs the history holds, newest first; none, said, when it cannot be read.
QList<RunRecord> recordedRuns() {
    try {
        return RunHistory().read(std::numeric_limits<int>::max()).runs;
    } catch (const Error& error) {
        say(QStringLiteral("Histórico indisponível: ") + error.message());
        return {};
    }
}

// The SHA-256 of the newest run that made an archive of this name, and of
// this size when the copy's size is known: a name made again (another run
// the same second, a copy of another machine) does not take another's sum.
QJsonValue sha256Of(const ArchiveCopy& copy, const QList<RunRecord>& runs) {
    for (const RunRecord& run : runs) {
        if (run.sha256.isEmpty() || QFileInfo(run.archivePath).fileName() != copy.name) continue;
        if (copy.bytes > 0 && copy.bytes != run.bytes) continue;
        return run.sha256;
    }
    return QJsonValue::Null;
}

QJsonObject toJson(const ArchiveCopy& copy, const SettingsSnapshot& settings,
                   const QList<RunRecord>& runs) {
    return {
        {"arquivo", copy.name},
        {"local", placeName(copy.place)},
        {"caminho", whereIs(copy, settings)},
        {"bytes", copy.bytes},
        {"data", isoTime(copy.modified)},
        {"tipo", copy.kind},
        {"base", copy.base.isEmpty() ? QJsonValue() : QJsonValue(copy.base)},
        {"sha256", sha256Of(copy, runs)},
    };
}

}  // namespace

int listCommand(const QStringList& words) {
    const Words split = splitWords(words, {QStringLiteral("--json")}, false);
    if (split.error || !split.positional.isEmpty())
        return usageError(usageOf(QStringLiteral("list")));
    const std::optional<SettingsSnapshot> settings = commandSettings();
    if (!settings) return ExitCode::kUsage;
    const ArchiveListing listing = listArchives(*settings);
    for (const QString& problem : listing.problems) say(problem);
    if (split.flags.contains(QStringLiteral("--json"))) {
        const QList<RunRecord> runs = recordedRuns();
        QJsonArray array;
        for (const ArchiveCopy& copy : listing.copies) array << toJson(copy, *settings, runs);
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
