// quorvel-cli files ARCHIVE [--json]: an archive's entries as its central
// directory lists them; nothing else of the archive is read (a remote one is
// downloaded first). Names are shown escaped (shownName()), one entry a
// line; the entries a restore would refuse for the archive's verdict
// (entry_checks.h) are listed all the same, and warned of on stderr.
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

#include "cli/archive_argument.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "job/job_endings.h"
#include "platform/error.h"
#include "platform/file_name.h"
#include "restore/archive_entries.h"

namespace {

QJsonObject toJson(const ArchiveEntry& entry) {
    QJsonObject object{
        {"bytes", entry.bytes},
        {"data", isoTime(entry.modified)},
        {"tipo", entryKindName(entry.kind)},
    };
    putName(object, entry.name);
    return object;
}

void warnOfFaults(const QList<ArchiveEntry>& entries) {
    for (const ArchiveEntry& entry : entries) {
        if (!entry.fault.isEmpty())
            say(QStringLiteral("Aviso: %1: %2").arg(shownName(entry.name), entry.fault));
    }
}

}  // namespace

int filesCommand(const QStringList& words) {
    const Words split = splitWords(words, {QStringLiteral("--json")}, false);
    if (split.error || split.positional.size() != 1)
        return usageError(usageOf(QStringLiteral("files")));
    const std::optional<SettingsSnapshot> settings = commandSettings();
    if (!settings) return ExitCode::kUsage;
    const auto found = findArchiveArgument(split.positional.first(), *settings, true);
    if (!found) return ExitCode::kFailure;
    QList<ArchiveEntry> entries;
    try {
        entries = readArchiveEntries(found->localPath);
    } catch (const Error& error) {
        say(error.message());
        return ExitCode::kFailure;
    }
    warnOfFaults(entries);
    if (split.flags.contains(QStringLiteral("--json"))) {
        QJsonArray array;
        for (const ArchiveEntry& entry : entries) array << toJson(entry);
        printJson(QJsonDocument(array));
    } else {
        for (const ArchiveEntry& entry : entries)
            std::printf("%s  %12lld  %s\n",
                        qUtf8Printable(entry.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
                        static_cast<long long>(entry.bytes), qUtf8Printable(shownName(entry.name)));
    }
    return ExitCode::kSuccess;
}
