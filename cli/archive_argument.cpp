/*
 * Turns the archive word of a command into a path it can read: the settings are read first,
 * findArchive searches with them, and a remote copy is downloaded only if the caller wants it
 * locally.
 */
#include "cli/archive_argument.h"

#include <QFile>

#include <atomic>

#include "cli/cli_output.h"
#include "job/JobRequest.h"
#include "platform/error.h"
#include "restore/remote_archives.h"

std::optional<SettingsSnapshot> commandSettings() {
    try {
        return readJobRequest(RunTrigger::Command).settings;
    } catch (const Error& error) {
        say(error.message());
        return std::nullopt;
    }
}

std::optional<ArchiveArgument> findArchiveArgument(const QString& given,
                                                   const SettingsSnapshot& settings, bool local) {
    QStringList problems;
    std::optional<ArchiveCopy> copy = findArchive(given, settings, problems);
    // Problems met during the search are said even when a copy was found.
    for (const QString& problem : problems) say(problem);
    if (!copy) {
        say(QStringLiteral("Arquivo não encontrado: %1").arg(given));
        return std::nullopt;
    }
    ArchiveArgument argument{*copy, copy->path, nullptr};
    if (copy->place != ArchivePlace::Remote || !local) return argument;
    try {
        const std::atomic<bool> never{false};
        argument.download = downloadCopy(*copy, settings, never, {});
        // The path belongs to the temporary file that argument.download owns, so it is good only
        // while the returned argument lives.
        argument.localPath = QFile::decodeName(argument.download->path());
    } catch (const Error& error) {
        say(QStringLiteral("Download falhou: %1").arg(error.message()));
        return std::nullopt;
    }
    return argument;
}
