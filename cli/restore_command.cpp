// quorvel-cli restore ARCHIVE [PATH...] [--to DIR] [--skip|--overwrite|--keep-both]
//                     [--password-stdin] [--json]
// Restores the archive's entries (those under each PATH, or all) to their
// original place, or under DIR; existing files are left (--skip, the
// default), replaced, or kept beside the restored ones. A remote archive is
// downloaded and read back first. SIGINT or SIGTERM cancel it: what is done
// stays, nothing is half written (exit 130, and it says so). A restore with
// entries refused or failed is partial (exit 3, "parcial" in the history); one
// refused because a backup of the settings folder runs exits 10. Entry names
// are shown escaped (shownName()).
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <csignal>

#include "cli/archive_argument.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "history/history.h"
#include "job/job_endings.h"
#include "platform/file_name.h"
#include "restore/restore_run.h"

namespace {

std::atomic<bool> interrupted{false};

void onSignal(int) {
    interrupted = true;  // lock-free: safe in a signal handler
}

static_assert(std::atomic<bool>::is_always_lock_free);

// The rule the options name; none when more than one is given.
std::optional<ExistingFiles> ruleOf(const QStringList& flags) {
    const std::pair<const char*, ExistingFiles> rules[] = {
        {"--skip", ExistingFiles::Skip},
        {"--overwrite", ExistingFiles::Overwrite},
        {"--keep-both", ExistingFiles::KeepBoth}};
    std::optional<ExistingFiles> chosen;
    for (const auto& [flag, rule] : rules) {
        if (!flags.contains(QLatin1String(flag))) continue;
        if (chosen) return std::nullopt;
        chosen = rule;
    }
    return chosen.value_or(ExistingFiles::Skip);
}

QJsonArray problemsJson(const QList<EntryProblem>& problems) {
    QJsonArray array;
    for (const EntryProblem& problem : problems) {
        QJsonObject object{{"motivo", problem.reason}};
        putName(object, problem.entry);
        array << object;
    }
    return array;
}

QJsonObject reportJson(const ArchiveCopy& copy, const RestoreRequest& request,
                       const RestoreReport& report) {
    return {
        {"arquivo", copy.name},
        {"local", placeName(copy.place)},
        {"destino", request.target},
        {"resultado", restoreOutcomeName(report.outcome)},
        {"motivo", report.reason},
        {"restaurados", report.restored},
        {"pastas_criadas", report.folders},
        {"ignorados", report.skipped},
        {"mantidos_ambos", report.keptBoth},
        {"bytes", report.bytes},
        {"recusados", problemsJson(report.refused)},
        {"falhas", problemsJson(report.failed)},
        {"nao_encontrados", QJsonArray::fromStringList(report.unmatched)},
    };
}

void sayReport(const RestoreReport& report) {
    if (!report.reason.isEmpty()) say(report.reason);
    for (const EntryProblem& problem : report.refused)
        say(QStringLiteral("Recusado: %1: %2").arg(shownName(problem.entry), problem.reason));
    for (const EntryProblem& problem : report.failed)
        say(QStringLiteral("Falhou: %1: %2").arg(shownName(problem.entry), problem.reason));
    for (const QString& path : report.unmatched)
        say(QStringLiteral("Não está no arquivo: %1").arg(shownName(path)));
    if (report.outcome == RestoreOutcome::Cancelled)
        say(QStringLiteral("Restauração cancelada; o que já estava restaurado fica inteiro."));
    say(QStringLiteral("Restaurados: %1 (arquivos e links), pastas criadas: %2, ignorados (já "
                       "existiam): %3, mantidos ambos: %4")
            .arg(report.restored)
            .arg(report.folders)
            .arg(report.skipped)
            .arg(report.keptBoth));
}

int exitCodeOf(const RestoreReport& report) {
    switch (report.outcome) {
        case RestoreOutcome::WrongPassword:
            return ExitCode::kPassword;
        case RestoreOutcome::Cancelled:
            return ExitCode::kInterrupted;
        case RestoreOutcome::Failed:
            return report.reason == backupRunningText() ? ExitCode::kLocked : ExitCode::kFailure;
        case RestoreOutcome::Partial:
            return ExitCode::kPartial;
        case RestoreOutcome::Done:
            break;
    }
    return ExitCode::kSuccess;
}

// The phase and the percentage, for a person at a terminal.
RestoreRunCallbacks terminalCallbacks() {
    RestoreRunCallbacks callbacks;
    callbacks.historyProblem = [](const QString& reason) {
        say(QStringLiteral("Histórico indisponível: ") + reason);
    };
    if (!onTerminal()) return callbacks;
    callbacks.phase = [](RestorePhase phase) { say(phaseText(phase)); };
    auto shown = std::make_shared<std::atomic<int>>(-1);
    callbacks.progress = [shown](qint64 done, qint64 total) {
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        if (shown->exchange(percent) != percent) std::fprintf(stderr, "\r%3d%%", percent);
        if (percent == 100) std::fputs("\n", stderr);
    };
    return callbacks;
}

}  // namespace

int restoreCommand(const QStringList& words) {
    const Words split = splitWords(
        words,
        {QStringLiteral("--skip"), QStringLiteral("--overwrite"), QStringLiteral("--keep-both"),
         QStringLiteral("--password-stdin"), QStringLiteral("--json")},
        false, {QStringLiteral("--to")});
    const std::optional<ExistingFiles> rule = ruleOf(split.flags);
    if (split.error || split.positional.isEmpty() || !rule)
        return usageError(usageOf(QStringLiteral("restore")));
    const std::optional<SettingsSnapshot> settings = commandSettings();
    if (!settings) return ExitCode::kUsage;
    const auto found = findArchiveArgument(split.positional.first(), *settings, false);
    if (!found) return ExitCode::kFailure;

    RestoreRequest request;
    request.paths = split.positional.mid(1);
    request.target = QDir::cleanPath(QDir::current().absoluteFilePath(
        split.values.value(QStringLiteral("--to"), QStringLiteral("/"))));
    request.existing = *rule;
    request.password = split.flags.contains(QStringLiteral("--password-stdin"))
                           ? passwordFromStdin()
                           : settings->archivePassword;
    if (!QDir().mkpath(request.target)) {
        say(QStringLiteral("Não foi possível criar a pasta de destino: %1").arg(request.target));
        return ExitCode::kFailure;
    }
    if (!handleInterrupts(onSignal)) return ExitCode::kFailure;
    RunHistory history;
    const RestoreReport report =
        runRestore(found->copy, request, *settings, history, interrupted, terminalCallbacks());
    sayReport(report);
    if (split.flags.contains(QStringLiteral("--json")))
        printJson(QJsonDocument(reportJson(found->copy, request, report)));
    return exitCodeOf(report);
}
