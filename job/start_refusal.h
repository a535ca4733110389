// What both faces say when a job does not start: the words for a run already
// going on (in this program or another one of the settings folder) and for a
// lock that could not be taken, each followed by the lock's own reason.
#pragma once

#include <QString>

#include <optional>

#include "job/BackupJob.h"

// The refusal's text for Busy, Locked and Failed; none for the others.
std::optional<QString> startRefusal(BackupJob::Start start, const QString& lockRefusal);
