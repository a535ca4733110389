// The job's small rules as tables, no window: the endings' notifications and
// exit codes, the start refusals both faces say, the overwrite question that
// answers itself, and what a typed host or password does.
#include <gtest/gtest.h>

#include "job/job_endings.h"
#include "job/overwrite_question.h"
#include "job/start_refusal.h"
#include "job/typed_settings.h"

namespace {

// Only the trigger and the watched flag are set here; the rest of the request keeps its defaults,
// so a table row that fails points at one of these two.
JobRequest requestOf(RunTrigger trigger, bool watched = false) {
    JobRequest request;
    request.trigger = trigger;
    request.watched = watched;
    return request;
}

// One row of the table: `trigger` and `watched` go into the request, and `line` is the exact text
// expected, or nullopt when the run must end without a notification.
struct NotificationCase {
    const char* name;
    RunTrigger trigger;
    bool watched;
    BackupOutcome outcome;
    std::optional<QString> line;
};

// The two rows for a slot's success differ only in `watched`: hidden, the line names
// Backup_Ter.zip; seen, there is none. A slot's failure is said although that row is watched too,
// so the flag silences successes and not failures.
TEST(RunNotificationTest, UnattendedEndsButASuccessAndAScheduledSuccessNobodySees) {
    const NotificationCase cases[] = {
        {"a click's failure", RunTrigger::Manual, true, BackupOutcome::NoArchive, std::nullopt},
        {"a click's success", RunTrigger::Manual, false, BackupOutcome::Success, std::nullopt},
        {"a slot's failure", RunTrigger::Scheduled, true, BackupOutcome::NoArchive,
         QStringLiteral(
             "Backup agendado: Ocorreu Algum problema Durante o Backup, Tente Refazer!")},
        {"a catch-up's cancel", RunTrigger::CatchUp, false, BackupOutcome::Cancelled,
         QStringLiteral("Backup recuperado: cancelado")},
        {"a slot's success, hidden", RunTrigger::Scheduled, false, BackupOutcome::Success,
         QStringLiteral("Backup agendado efetuado com sucesso: Backup_Ter.zip")},
        {"a slot's success, seen", RunTrigger::Scheduled, true, BackupOutcome::Success,
         std::nullopt},
        {"a command's success", RunTrigger::Command, false, BackupOutcome::Success, std::nullopt},
    };
    // The archive's name is passed for every ending, but only the hidden success is expected to
    // show it; the lines for a failure and a cancel must leave it out.
    for (const NotificationCase& c : cases)
        EXPECT_EQ(runNotification(requestOf(c.trigger, c.watched), c.outcome,
                                  QStringLiteral("Backup_Ter.zip")),
                  c.line)
            << c.name;
}

TEST(UploadNotificationTest, OnlyAnUnattendedUploadsFailureIsSaid) {
    // No outcome is set on this record, so the first expectation below also holds the default of
    // UploadRecord to something other than Success.
    UploadRecord failed;
    failed.archivePath = QStringLiteral("/b/Backup_Ter.zip");
    failed.serverReply = QStringLiteral("530 Login incorrect");
    // This copy keeps the path and even the 530 reply. Its outcome alone says it was sent, so a
    // leftover server reply must not be enough to cause a notification.
    UploadRecord sent = failed;
    sent.outcome = UploadOutcome::Success;
    EXPECT_EQ(uploadNotification(RunTrigger::Scheduled, failed),
              QStringLiteral("Envio de /b/Backup_Ter.zip falhou: 530 Login incorrect"));
    EXPECT_EQ(uploadNotification(RunTrigger::Manual, failed), std::nullopt);
    EXPECT_EQ(uploadNotification(RunTrigger::CatchUp, sent), std::nullopt);
}

// `reason` becomes the run's single reason and `uploads` the outcomes of the uploads that followed
// it; `code` is what backupExitCode must make of both.
struct ExitCase {
    const char* name;
    BackupOutcome outcome;
    const char* reason;
    QList<UploadOutcome> uploads;
    int code;
};

// A failed upload turns a success into kCopyOrUpload, but a partial run with a failed upload stays
// kPartial. The three NoArchive rows differ only in their reason: "Wrong password" gives
// kPassword, the missing quorvel-verify gives kMissingTool, and "disk full" falls back to
// kFailure. Rewording those messages can therefore change the exit code.
TEST(BackupExitCodeTest, TheRunFirstThenItsUploads) {
    const ExitCase cases[] = {
        {"success", BackupOutcome::Success, "", {}, ExitCode::kSuccess},
        {"sent", BackupOutcome::Success, "", {UploadOutcome::Success}, ExitCode::kSuccess},
        {"an upload failed",
         BackupOutcome::Success,
         "",
         {UploadOutcome::Success, UploadOutcome::Failed},
         ExitCode::kCopyOrUpload},
        {"copy failed", BackupOutcome::CopyFailed, "", {}, ExitCode::kCopyOrUpload},
        {"partial", BackupOutcome::Partial, "", {UploadOutcome::Failed}, ExitCode::kPartial},
        {"empty list", BackupOutcome::EmptyList, "", {}, ExitCode::kUsage},
        {"cancelled", BackupOutcome::Cancelled, "", {}, ExitCode::kInterrupted},
        {"no archive", BackupOutcome::NoArchive, "disk full", {}, ExitCode::kFailure},
        {"wrong password",
         BackupOutcome::NoArchive,
         "read back: Wrong password",
         {},
         ExitCode::kPassword},
        {"no reader",
         BackupOutcome::NoArchive,
         "the archive reader quorvel-verify is in none of /a",
         {},
         ExitCode::kMissingTool},
    };
    for (const ExitCase& c : cases) {
        RunReport run;
        run.outcome = c.outcome;
        // Rows with "" give a list holding one empty string, not an empty list.
        run.reasons = {QString::fromUtf8(c.reason)};
        EXPECT_EQ(backupExitCode(run, c.uploads), c.code) << c.name;
    }
}

// Started and Refused give no text even though a reason is passed in, so a caller must not take
// nullopt to mean that the job is running.
TEST(StartRefusalTest, BothFacesSayTheLocksReason) {
    const QString why = QStringLiteral("pid 42");
    EXPECT_EQ(startRefusal(BackupJob::Start::Locked, why),
              QStringLiteral("Outro backup está em andamento: pid 42"));
    EXPECT_EQ(startRefusal(BackupJob::Start::Busy, why),
              startRefusal(BackupJob::Start::Locked, why));
    EXPECT_EQ(startRefusal(BackupJob::Start::Failed, why),
              QStringLiteral("Não foi possível iniciar o backup: pid 42"));
    EXPECT_EQ(startRefusal(BackupJob::Start::Started, why), std::nullopt);
    EXPECT_EQ(startRefusal(BackupJob::Start::Refused, why), std::nullopt);
}

// nullopt means the question stays open until someone answers. requestOf leaves `watched` false
// throughout, so the trigger alone decides between that and the 60 seconds.
TEST(OverwriteQuestionTest, OnlyARunStartedByHandWaitsForItsAnswer) {
    EXPECT_EQ(overwriteQuestion(requestOf(RunTrigger::Manual)).answersItselfAfterSeconds,
              std::nullopt);
    for (const RunTrigger trigger :
         {RunTrigger::Scheduled, RunTrigger::CatchUp, RunTrigger::Command})
        EXPECT_EQ(overwriteQuestion(requestOf(trigger)).answersItselfAfterSeconds, 60);
}

// The blanks surround only the second host, which still counts as the same one. Emptying the field
// counts as a change and drops the pin as well.
TEST(TypedHostTest, AnotherHostDropsThePinBlanksAside) {
    EXPECT_FALSE(newHostDropsPin(QStringLiteral("sftp://a/x"), QStringLiteral("  sftp://a/x ")));
    EXPECT_TRUE(newHostDropsPin(QStringLiteral("sftp://a/x"), QStringLiteral("sftp://b/x")));
    EXPECT_TRUE(newHostDropsPin(QStringLiteral("sftp://a/x"), QString()));
}

// `inClear` and `pinned` are the two fields hostSecurity must return for `host`.
struct HostCase {
    const char* host;
    bool inClear, pinned;
};

TEST(TypedHostTest, TheSchemeSaysWhatGoesReadableAndWhatIsPinned) {
    const HostCase cases[] = {
        {"ftp.exemplo.com.br/backup", true, false},
        {"ftp://ftp.exemplo.com.br", true, false},
        {"ftps://ftp.exemplo.com.br", false, true},
        {"sftp://servidor/pc1", false, true},
        {"dav://servidor/pc1", true, false},
        {"davs://servidor/pc1", false, true},
        {"s3+http://127.0.0.1:9000/BALDE", true, false},
        {"s3://s3.us-east-1.amazonaws.com/BALDE", false, true},
        {"", false, false},
    };
    for (const HostCase& c : cases) {
        const HostSecurity security = hostSecurity(QString::fromUtf8(c.host));
        EXPECT_EQ(security.inClear, c.inClear) << c.host;
        EXPECT_EQ(security.pinned, c.pinned) << c.host;
    }
}

// The first argument is whether a keyring can be reached now, the second whether it already holds
// the password. Either one alone keeps the change out of the file.
TEST(TypedPasswordTest, TheFileTakesEveryChangeOnlyWithoutAKeyring) {
    EXPECT_EQ(typedPasswordGoes(false, false), TypedPasswordGoes::FileNow);
    EXPECT_EQ(typedPasswordGoes(true, false), TypedPasswordGoes::KeyringAfterPause);
    // The keyring is gone now but holds it: the file must not take it behind its back.
    EXPECT_EQ(typedPasswordGoes(false, true), TypedPasswordGoes::KeyringAfterPause);
}

}  // namespace
