// quorvel-cli backup: one job as "Efetuar Backup" runs it, unattended: the
// overwrite question takes its unattended answer (Yes) at once, the history
// line says "comando", and SIGINT or SIGTERM cancel the job cleanly (no
// archive, earlier ones whole, exit 130).
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "archive/tsqZip.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "job/BackupJob.h"
#include "job/job_endings.h"
#include "job/start_refusal.h"
#include "platform/error.h"
#include "settings/keyring.h"
#include "upload/RemoteAddress.h"
#include "upload/destination.h"
#include "util/funcoes.h"

namespace {

// The signal handler's only work: one byte into a pipe the event loop watches.
int signalPipe[2] = {-1, -1};

// Runs inside the signal handler, where only async-signal-safe calls such as write are allowed.
// The result can be ignored: if the pipe is full, bytes are already waiting to wake the event
// loop.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// The pipe has to exist before the handler is installed, since onSignal writes to it at once.
// O_NONBLOCK keeps the handler from hanging on a full pipe, and O_CLOEXEC keeps both ends out of
// programs this process executes.
bool catchInterrupts() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        say(QStringLiteral("Não foi possível criar o canal das interrupções: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return handleInterrupts(onSignal);
}

// Progress on stderr, only for a person at a terminal.
class TerminalFace : public UploadFace {
public:
    // The empty overrides drop the start, the end and the byte counts; only status texts and
    // failures become lines.
    void uploadStarted() override {}
    void uploadsDone() override {}
    void uploadStatus(UploadStep, const QString& text) override { say(text); }
    void uploadProgress(qint64, qint64) override {}
    void uploadFailed(const QString& message) override { say(message); }
};

// Filled by the slots of connectFace and by the interrupt notifier, then read once the event loop
// is over. run stays empty until the job sends runEnded.
struct Outcome {
    std::optional<JobRunEnd> run;
    QList<UploadRecord> uploads;
    bool interrupted = false;
};

// Reads outcome.run without a check, so the caller must first make sure that the run has ended.
QJsonDocument report(const Outcome& outcome, bool inClear) {
    QJsonObject object = outcome.run->record.toJson();
    object[QStringLiteral("sem_criptografia")] = inClear;
    QJsonArray uploads;
    for (const UploadRecord& upload : outcome.uploads) uploads << upload.toJson();
    object[QStringLiteral("envios")] = uploads;
    return QJsonDocument(object);
}

// An interruption wins over whatever the job reported, and is tested first because run may still
// be empty then.
int exitCodeOf(const Outcome& outcome) {
    if (outcome.interrupted) return ExitCode::kInterrupted;
    QList<UploadOutcome> uploads;
    for (const UploadRecord& upload : outcome.uploads) uploads << upload.outcome;
    return backupExitCode(outcome.run->result, uploads);
}

// Has to be called before job.start(), because a run can end inside start() and its signals would
// otherwise be lost.
void connectFace(BackupJob& job, Outcome& outcome, bool json) {
    job.confirmOverwrite = [](const JobRequest&, bool& answeredItself) {
        answeredItself = false;
        say(QStringLiteral("A cópia secundária existente será substituída."));
        return true;
    };
    if (onTerminal()) QObject::connect(&job, &BackupJob::phase, &job, say);
    QObject::connect(&job, &BackupJob::historyProblem, &job, [](const QString& reason) {
        say(QStringLiteral("Histórico indisponível: ") + reason);
    });
    QObject::connect(&job, &BackupJob::runEnded, &job, [&outcome, json](const JobRunEnd& end) {
        outcome.run = end;
        if (end.message) say(end.message->text);
        if (!json)
            for (const QString& reason : end.result.reasons) say(QStringLiteral("  ") + reason);
    });
    QObject::connect(&job, &BackupJob::uploadEnded, &job, [&outcome](const UploadRecord& upload) {
        outcome.uploads << upload;
        for (const QString& note : upload.notes) say(note);
        say(upload.outcome == UploadOutcome::Success
                ? QStringLiteral("Transferencia Realizada Com Sucesso!")
                : QStringLiteral("Envio falhou: ") + upload.serverReply);
    });
    // This only ends the event loop; its 0 is not the command's exit code, which exitCodeOf works
    // out afterwards.
    QObject::connect(&job, &BackupJob::idle, &job, [] { QCoreApplication::exit(0); });
}

// A host field that cannot be parsed would fail only the upload, after the
// whole archive is made: refused before anything is archived.
std::optional<QString> hostRefusal(const SettingsSnapshot& settings) {
    // With sending switched off the host is not parsed, so a bad host field does not stop a local
    // backup.
    if (!settings.sendsToServer) return std::nullopt;
    try {
        parseRemoteAddress(trimBlanks(settings.host));
    } catch (const Error& error) {
        return QStringLiteral("Endereço do servidor inválido (HOST): ") + error.message();
    }
    return std::nullopt;
}

}  // namespace

int backupCommand(const QStringList& words) {
    const Words split = splitWords(words, {QStringLiteral("--json")}, false);
    if (split.error || !split.positional.isEmpty())
        return usageError(usageOf(QStringLiteral("backup")));
    const bool json = split.flags.contains(QStringLiteral("--json"));
    JobRequest request;
    try {
        request = readJobRequest(RunTrigger::Command);
    } catch (const KeyringUnavailable& gone) {
        // An unavailable keyring is caught apart from the other errors so that it ends as a
        // failure, not as a usage error.
        say(gone.message());
        return ExitCode::kFailure;
    } catch (const Error& error) {
        return usageError(error.message());
    }
    if (const std::optional<QString> refused = hostRefusal(request.settings))
        return usageError(*refused);
    // Said at every run: a login readable on the way is not a setting to forget.
    const bool inClear = request.settings.sendsToServer &&
                         sendsCredentialsInClear(trimBlanks(request.settings.host));
    // The host has passed hostRefusal by now. The same inClear value goes into the JSON report as
    // "sem_criptografia".
    if (inClear)
        say(QStringLiteral("Aviso: o envio para %1 vai sem criptografia: a senha e os dados "
                           "podem ser lidos no caminho.")
                .arg(hostForDisplay(trimBlanks(request.settings.host))));
    std::unique_ptr<TtsqZip> archiver;
    try {
        archiver = std::make_unique<TtsqZip>();
    } catch (const std::exception& error) {
        say(QString::fromUtf8(error.what()));
        return ExitCode::kMissingTool;
    }
    // Done before the job starts, as a signal would otherwise kill the process in the middle of
    // it. A byte that arrives before the notifier exists waits in the pipe until the event loop
    // runs.
    if (!catchInterrupts()) return ExitCode::kFailure;
    TerminalFace display;
    BackupJob job(*archiver, onTerminal() ? &display : nullptr);
    Outcome outcome;
    connectFace(job, outcome, json);
    QSocketNotifier interrupt(signalPipe[0], QSocketNotifier::Read);
    // This runs in the event loop and not in the signal handler, so it may use Qt and stop the
    // job. The interrupted flag, not the exit(0), makes the command return kInterrupted.
    QObject::connect(&interrupt, &QSocketNotifier::activated, &job, [&job, &outcome] {
        say(QStringLiteral("Interrompido: o backup foi cancelado."));
        outcome.interrupted = true;
        job.shutDown();
        QCoreApplication::exit(0);
    });
    switch (job.start(request)) {
        case BackupJob::Start::Refused:
            return usageError(*refusalOf(request));
        case BackupJob::Start::Locked:
            say(*startRefusal(BackupJob::Start::Locked, job.lockRefusal()));
            return ExitCode::kLocked;
        case BackupJob::Start::Failed:
            say(*startRefusal(BackupJob::Start::Failed, job.lockRefusal()));
            return ExitCode::kFailure;
        case BackupJob::Start::Busy:
        case BackupJob::Start::Started:
            break;
    }
    // start() may already have ended the run, and an exit() called before exec() has no effect, so
    // entering the loop with nothing left to do could wait forever. A run that has ended still
    // needs the loop while its upload goes on.
    if (!outcome.run || job.uploading()) QCoreApplication::exec();
    // A loop that stopped without a finished run also counts as interrupted. No report is printed
    // here, which leaves the JSON answer to finishOutput.
    if (outcome.interrupted || !outcome.run) return ExitCode::kInterrupted;
    if (json) printJson(report(outcome, inClear));
    return exitCodeOf(outcome);
}
