#include "job/JobRequest.h"

#include "platform/app_paths.h"
#include "util/source_list.h"

JobRequest readJobRequest(RunTrigger trigger, int slot) {
    JobRequest request;
    request.settings = readSettingsSnapshot(AppPaths::settingsFile(QStringLiteral("Quorvel.ini")));
    request.sources = readSourceList(AppPaths::settingsFile(QStringLiteral("arquivos.ini")));
    request.trigger = trigger;
    request.slot = slot;
    return request;
}
