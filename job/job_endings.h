// What the job decides about an ending, with no face in it: whether and what
// to notify, and the command line's exit code. Pure functions, so the tables
// of endings are tested without a window.
#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "backup/BackupRun.h"
#include "backup/archive_readback.h"
#include "job/JobRequest.h"

// The desktop notification for a run's end, if one is due: every end of a run
// nobody started by hand but a success, and a scheduled success while nobody
// sees the window.
std::optional<QString> runNotification(const JobRequest& request, BackupOutcome outcome,
                                       const QString& archiveName);

// The notification for an upload's end: a failure of an upload that a run
// nobody started by hand queued.
std::optional<QString> uploadNotification(RunTrigger trigger, const UploadRecord& upload);

// The reason a run could not start before its archive (no primary folder);
// none when it may start.
std::optional<QString> refusalOf(const JobRequest& request);

// The command line's exit codes.
namespace ExitCode {
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
constexpr int kPartial = 3;
constexpr int kCopyOrUpload = 4;
constexpr int kLocked = 10;
constexpr int kMissingTool = 11;
constexpr int kPassword = 12;
constexpr int kInterrupted = 130;
}  // namespace ExitCode

// The exit code of a backup job: its run's result and its uploads' outcomes.
int backupExitCode(const RunReport& run, const QList<UploadOutcome>& uploads);

// The exit code of a read-back's report.
int verifyExitCode(const ReadBackReport& report);
