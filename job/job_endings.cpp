/*
 * Turns the end of a run, an upload or a read-back into a notification text or an exit code, from
 * the arguments alone. An empty optional means there is nothing to tell. Both exit code functions
 * sort failures by searching the reason's text, so a change in that wording changes the code
 * returned.
 */
#include "job/job_endings.h"

#include "backup/archive_verifier.h"
#include "backup/outcome.h"

namespace {

QString unattendedPrefix(RunTrigger trigger) {
    switch (trigger) {
        case RunTrigger::Scheduled:
            return QStringLiteral("Backup agendado: ");
        case RunTrigger::CatchUp:
            return QStringLiteral("Backup recuperado: ");
        case RunTrigger::Command:
            return QStringLiteral("Backup por comando: ");
        case RunTrigger::Manual:
            break;
    }
    return {};
}

// The reader's own words for its troubles (backup/archive_verifier.cpp and
// libzip's texts), which the exit codes tell apart.
bool readerMissing(const QString& reason) {
    // Naming the reader is not enough: the reason must also say that it was not found or could not
    // start. Other troubles that mention it go on to the password and general codes.
    return reason.contains(QLatin1String("the archive reader")) &&
           (reason.contains(QLatin1String("is in none of")) ||
            reason.contains(QLatin1String("cannot start the archive reader")));
}

}  // namespace

std::optional<QString> runNotification(const JobRequest& request, BackupOutcome outcome,
                                       const QString& archiveName) {
    if (request.unattended() && outcome != BackupOutcome::Success)
        return unattendedPrefix(request.trigger) +
               messageFor(outcome).value_or(OutcomeMessage{QStringLiteral("cancelado"), {}}).text;
    // The outcome is not looked at here: the test above must already have returned for a scheduled
    // run that failed, which needs unattended() to hold for Scheduled.
    if (request.trigger == RunTrigger::Scheduled && !request.watched)
        return QStringLiteral("Backup agendado efetuado com sucesso: %1").arg(archiveName);
    return std::nullopt;
}

std::optional<QString> uploadNotification(RunTrigger trigger, const UploadRecord& upload) {
    if (trigger == RunTrigger::Manual || upload.outcome == UploadOutcome::Success)
        return std::nullopt;
    return QStringLiteral("Envio de %1 falhou: %2").arg(upload.archivePath, upload.serverReply);
}

std::optional<QString> refusalOf(const JobRequest& request) {
    if (request.settings.primary.isEmpty())
        return QStringLiteral("É Necessario Indicar o Caminho Principal");
    return std::nullopt;
}

int backupExitCode(const RunReport& run, const QList<UploadOutcome>& uploads) {
    const QString reasons = run.reasons.join(QLatin1Char('\n'));
    switch (run.outcome) {
        case BackupOutcome::Cancelled:
            return ExitCode::kInterrupted;
        case BackupOutcome::EmptyList:
            return ExitCode::kUsage;
        case BackupOutcome::NoArchive:
            // A missing reader is looked for before a password trouble, so it wins when the
            // reasons speak of both.
            if (readerMissing(reasons)) return ExitCode::kMissingTool;
            if (failedForPassword(reasons)) return ExitCode::kPassword;
            return ExitCode::kFailure;
        case BackupOutcome::Partial:
            return ExitCode::kPartial;
        case BackupOutcome::CopyFailed:
            return ExitCode::kCopyOrUpload;
        case BackupOutcome::Success:
            break;
    }
    // Uploads count only after a full success: a Partial run with a failed upload gives 3, not 4.
    // With no uploads the result is 0.
    for (const UploadOutcome upload : uploads)
        if (upload != UploadOutcome::Success) return ExitCode::kCopyOrUpload;
    return ExitCode::kSuccess;
}

int verifyExitCode(const ReadBackReport& report) {
    if (report.ok) return ExitCode::kSuccess;
    if (readerMissing(report.reason)) return ExitCode::kMissingTool;
    if (failedForPassword(report.reason)) return ExitCode::kPassword;
    return ExitCode::kFailure;
}
