/*
 * Builds a job's request from two settings files; an unreadable archive password throws before the
 * source list is read.
 */
#include "job/JobRequest.h"

#include "platform/app_paths.h"
#include "settings/keyring.h"
#include "util/source_list.h"

JobRequest readJobRequest(RunTrigger trigger, int slot) {
    JobRequest request;
    request.settings = readSettingsSnapshot(AppPaths::settingsFile(QStringLiteral("Quorvel.ini")));
    // An archive the settings encrypt must never be made in the clear.
    if (!request.settings.archivePasswordUnreadable.isEmpty())
        throw KeyringUnavailable(request.settings.archivePasswordUnreadable);
    request.sources = readSourceList(AppPaths::settingsFile(QStringLiteral("arquivos.ini")));
    request.trigger = trigger;
    // Stored as given, 0 when the caller names no slot; `watched` keeps its default, false.
    request.slot = slot;
    return request;
}
