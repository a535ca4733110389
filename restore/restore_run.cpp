/*
 * Carries one restore from the lock to its history line and turns what goes wrong on the way into
 * a RestoreReport. runRestore() holds the lock around the rest: restoreFrom() settles which local
 * file to read, through fetchCopy() for a remote copy, and restoreLocal() restores that file. A
 * problem in fetchCopy() ends the restore with the report it returns, before anything is restored.
 * Either way the report passes through recordOf() into the history and goes back to the caller.
 */
#include "restore/restore_run.h"

#include <QFile>

#include <memory>
#include <variant>

#include "backup/archive_verifier.h"
#include "history/history.h"
#include "platform/app_paths.h"
#include "platform/error.h"
#include "platform/file_name.h"
#include "platform/run_lock.h"
#include "platform/temporary_file.h"
#include "restore/remote_archives.h"
#include "restore/restore_point.h"

namespace {

// Takes the end time when it is called, so it must run after the restore has ended. The report's
// own reason comes first, then the refused entries, then the failed ones.
RestoreRecord recordOf(const ArchiveCopy& copy, const RestoreRequest& request,
                       const RestoreReport& report, const QDateTime& start) {
    RestoreRecord record;
    record.start = start;
    record.end = QDateTime::currentDateTime();
    record.archive = copy.path;
    record.place = copy.place;
    record.target = request.target;
    record.rule = request.existing;
    record.outcome = report.outcome;
    record.restored = report.restored;
    record.skipped = report.skipped;
    record.keptBoth = report.keptBoth;
    record.bytes = report.bytes;
    if (!report.reason.isEmpty()) record.reasons << report.reason;
    for (const EntryProblem& problem : report.refused + report.failed)
        record.reasons << shownName(problem.entry) + QStringLiteral(": ") + problem.reason;
    return record;
}

// `path`: the copy's local file. Its restore point when it has a catalogue,
// else its entries.
RestoreReport restoreLocal(const ArchiveCopy& copy, RestoreRequest request, const QString& path,
                           const SettingsSnapshot& settings, const std::atomic<bool>& cancel,
                           const RestoreRunCallbacks& callbacks) {
    // An empty result means no catalogue, and only then is the file restored as a plain archive; a
    // report, even of a failure, is final.
    if (std::optional<RestoreReport> point =
            restorePoint(path, copy, request, settings, cancel, callbacks))
        return *point;
    // `request` came by value, so this changes only this call's copy.
    request.archivePath = path;
    if (callbacks.phase) callbacks.phase(RestorePhase::Restoring);
    return restoreArchive(request, cancel, callbacks.progress);
}

RestoreReport restoreFrom(const ArchiveCopy& copy, const RestoreRequest& request,
                          const SettingsSnapshot& settings, const std::atomic<bool>& cancel,
                          const RestoreRunCallbacks& callbacks) {
    if (copy.place != ArchivePlace::Remote)
        return restoreLocal(copy, request, copy.path, settings, cancel, callbacks);
    auto fetched = fetchCopy(copy, settings, request.password, cancel, callbacks);
    if (auto* failed = std::get_if<RestoreReport>(&fetched)) return *failed;
    // `fetched` owns the download and must outlive restoreLocal(): the temporary file goes with it
    // when this function returns.
    const auto& download = std::get<std::unique_ptr<TemporaryFile>>(fetched);
    return restoreLocal(copy, request, QFile::decodeName(download->path()), settings, cancel,
                        callbacks);
}

}  // namespace

std::variant<std::unique_ptr<TemporaryFile>, RestoreReport> fetchCopy(
    const ArchiveCopy& copy, const SettingsSnapshot& settings, const QByteArray& password,
    const std::atomic<bool>& cancel, const RestoreRunCallbacks& callbacks) {
    if (callbacks.phase) callbacks.phase(RestorePhase::Downloading);
    std::unique_ptr<TemporaryFile> download;
    try {
        download = downloadCopy(copy, settings, cancel, callbacks.progress);
    } catch (const Error& error) {
        // With the flag set, the error is put down to the cancel and not reported as a failed
        // download.
        if (cancel) return RestoreReport::endedWith(RestoreOutcome::Cancelled, {});
        return RestoreReport::endedWith(RestoreOutcome::Failed,
                                        QStringLiteral("Download falhou: ") + error.message());
    }
    if (callbacks.phase) callbacks.phase(RestorePhase::Checking);
    const ReadBackReport check =
        verifyArchive(QFile::decodeName(download->path()), password, cancel);
    // Success is looked at before the flag: a file read back in full is handed over even if a
    // cancel has just come, and the restore gets the same flag.
    if (check.ok) return download;
    if (cancel) return RestoreReport::endedWith(RestoreOutcome::Cancelled, {});
    if (failedForPassword(check.reason))
        return RestoreReport::endedWith(RestoreOutcome::WrongPassword, wrongPasswordText());
    return RestoreReport::endedWith(
        RestoreOutcome::Failed,
        QStringLiteral("O arquivo baixado não passou na leitura: ") + check.reason);
}

RestoreReport runRestore(const ArchiveCopy& copy, const RestoreRequest& request,
                         const SettingsSnapshot& settings, RunHistory& history,
                         const std::atomic<bool>& cancel, const RestoreRunCallbacks& callbacks) {
    const RunLock lock(AppPaths::settingsDir(), RunLock::Mode::Shared);
    if (!lock.held())
        return RestoreReport::endedWith(RestoreOutcome::Failed,
                                        lock.busy() ? backupRunningText() : lock.refusal());
    // Taken before the download, so the recorded time covers it too.
    const QDateTime start = QDateTime::currentDateTime();
    const RestoreReport report = restoreFrom(copy, request, settings, cancel, callbacks);
    try {
        // Still under the lock. A history that cannot be written is told through the callback
        // only; the report keeps the restore's own outcome.
        history.append(recordOf(copy, request, report, start));
    } catch (const Error& error) {
        if (callbacks.historyProblem) callbacks.historyProblem(error.message());
    }
    return report;
}

QString phaseText(RestorePhase phase) {
    switch (phase) {
        case RestorePhase::Downloading:
            return QStringLiteral("Baixando do servidor…");
        case RestorePhase::Checking:
            return QStringLiteral("Conferindo o arquivo baixado…");
        case RestorePhase::Restoring:
            break;
    }
    return QStringLiteral("Restaurando…");
}
