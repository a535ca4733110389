// The backup job without a window: the real archive library and reader, a
// real FTP server, and a table of endings asserting what the job leaves: the
// history lines, the archives kept and the notifications decided.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "archive/tsqZip.h"
#include "history/history.h"
#include "job/BackupJob.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/run_lock.h"
#include "support/event_waits.h"
#include "support/ftp_server.h"
#include "support/program_folder.h"
#include "support/qt_print.h"
#include "support/remote_time_limits.h"
#include "support/test_files.h"

namespace {

// None leaves sending switched off. Succeeds and Fails both switch it on and differ only in the
// address: the fixture's own server, or a local port on which nothing listens.
enum class Upload { None, Succeeds, Fails };

// The fields down to `trigger` set the run up, and those from `outcome` on are what it must leave
// behind. `uploadOutcome` is nullptr also when an upload was asked for but never began, as in the
// row without an archive.
struct EndingCase {
    const char* name;
    bool sourceMissing;     // a listed file is gone: a partial archive
    bool primaryMissing;    // no archive at all
    bool secondaryMissing;  // the copy fails
    Upload upload;
    RunTrigger trigger;
    const char* outcome;        // the run's "resultado"
    bool earlierRemoved;        // MANTER 1 removed yesterday's archive
    const char* uploadOutcome;  // the upload's "resultado", or nullptr for none
    QStringList notifications;  // the start of each, in order
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name with a failure;
// without it the struct would be dumped as raw bytes.
void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds the folders, the server and the settings that one row of the table needs. request() fills
// the folders and describes the run, and historyLines() reads back what the job wrote to the
// settings folder.
class JobEndingTest : public ::testing::TestWithParam<EndingCase> {
protected:
    // The settings folder has to be chosen before the job exists, since historyLines() reads the
    // history from that same folder. The pinned day, 5 March 2024, is a Tuesday, which makes the
    // Backup_Seg.zip planted by request() the archive of the day before.
    void SetUp() override {
        AppPaths::chooseSettingsDir(settings.path());
        Clock::setNowForTests(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    }
    // The chosen folder and the pinned clock live outside the fixture, so they would carry over
    // into the next test, with the folder pointing at a directory already deleted.
    void TearDown() override {
        AppPaths::chooseSettingsDir({});
        Clock::resetForTests();
    }

    // Creates the files on disk as well as the request, so it has to run before the job starts.
    // What a row calls missing is simply a path that is never created.
    JobRequest request(const EndingCase& c) {
        writeBytes(sources.filePath("a.txt"), QByteArray(3000, 'a'));
        // Both folders get yesterday's archive, even when the row then points its setting
        // elsewhere. This way the test can look for the file in both places whatever the ending.
        for (const QTemporaryDir* folder : {&primary, &secondary}) {
            writeBytes(folder->filePath("Backup_Seg.zip"), "ontem");
            QFile file(folder->filePath("Backup_Seg.zip"));
            // setFileTime needs an open file. ReadWrite keeps the contents just written, where
            // WriteOnly alone would truncate them.
            file.open(QIODevice::ReadWrite);
            // The age is counted from the real time, not from the pinned Clock: the file system
            // stamps new files with real time, so the planted archive has to be older on that
            // scale.
            file.setFileTime(QDateTime::currentDateTime().addDays(-1),
                             QFileDevice::FileModificationTime);
        }
        JobRequest r;
        r.trigger = c.trigger;
        r.slot = c.trigger == RunTrigger::Scheduled ? 1 : 0;
        r.sources = {sources.filePath("a.txt")};
        // a.txt stays in the list, so there is still something to archive and the run ends partial
        // rather than without an archive.
        if (c.sourceMissing) r.sources << sources.filePath("sumiu.txt");
        // The missing folder is a subfolder that nobody makes. The real one stays, with the
        // planted archive in it, so the test can still check that nothing was removed there.
        r.settings.primary = c.primaryMissing ? primary.filePath("nao-existe") : primary.path();
        r.settings.secondary =
            c.secondaryMissing ? secondary.filePath("nao-existe") : secondary.path();
        r.settings.namingScheme = 2;
        // With yesterday's archive and the new one a folder holds two, so keeping one means a
        // single removal per folder.
        r.settings.keepNewest = 1;
        r.settings.sendsToServer = c.upload != Upload::None;
        // With Upload::None the working server's address is filled in all the same, so such a row
        // also shows that an address alone sends nothing.
        r.settings.host = c.upload == Upload::Fails
                              ? QStringLiteral("127.0.0.1:%1").arg(FtpServer::closedPort())
                              : server.hostField();
        r.settings.user = FtpServer::kWriter;
        r.settings.password = FtpServer::kWriterPassword;
        return r;
    }

    // The lines of `kind` in order, nullptr: all.
    QList<QJsonObject> historyLines(const char* kind) const {
        QList<QJsonObject> lines;
        for (const QByteArray& line : readBytes(settings.filePath("historico.jsonl")).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            // The piece after the last newline is empty and parses to an empty object. It is
            // dropped here, as is any line that is not a JSON object, so the sizes count real
            // records only.
            if (object.isEmpty()) continue;
            if (!kind || object["tipo"].toString() == QLatin1String(kind)) lines << object;
        }
        return lines;
    }

    ProgramFolderForTest programFolder;
    const TimeLimitsForTest quick{quickRetries()};
    QTemporaryDir settings, sources, primary, secondary;
    FtpServer server;
};

// Runs one row from start to idle and then compares the history, the folders and the notifications
// with it. The connections are made before start() so that no signal can come too early to be
// seen.
TEST_P(JobEndingTest, LeavesItsHistoryArchivesAndNotifications) {
    const EndingCase& c = GetParam();
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    TtsqZip archiver;
    // The archiver is declared first and so destroyed last, which keeps it alive for as long as
    // the job that was given it.
    BackupJob job(archiver, nullptr);
    QStringList notified;
    QObject::connect(&job, &BackupJob::notify, [&](const QString& line) { notified << line; });
    // The faces read the history when told: each line is there by then.
    qsizetype runLinesAtItsEnd = -1, uploadLinesAtItsEnd = -1;
    // Connected without a context object, the lambda runs during the emission itself, so it counts
    // the lines as they are at that moment. The starting value -1 tells a signal that never came
    // from one that came before its line was written, which would give 0.
    QObject::connect(&job, &BackupJob::runEnded,
                     [&] { runLinesAtItsEnd = historyLines("backup").size(); });
    QObject::connect(&job, &BackupJob::uploadEnded,
                     [&] { uploadLinesAtItsEnd = historyLines("envio").size(); });
    QSignalSpy idle(&job, &BackupJob::idle);
    ASSERT_EQ(job.start(request(c)), BackupJob::Start::Started);
    // wait() returns only for an emission that comes after it is called. It works here because the
    // job becomes idle from the event loop and not inside start().
    ASSERT_TRUE(idle.wait(60000));
    EXPECT_EQ(runLinesAtItsEnd, 1);
    // Without an upload the count must still be -1: uploadEnded may not be emitted at all, not
    // even with nothing to report.
    EXPECT_EQ(uploadLinesAtItsEnd, c.uploadOutcome ? 1 : -1);

    const QList<QJsonObject> runs = historyLines("backup");
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0]["resultado"].toString(), QLatin1String(c.outcome));
    // The table uses only Scheduled and Manual. A row with any other trigger would be compared
    // with "manual" here.
    EXPECT_EQ(runs[0]["gatilho"].toString(), c.trigger == RunTrigger::Scheduled
                                                 ? QStringLiteral("agendado")
                                                 : QStringLiteral("manual"));
    EXPECT_EQ(!QFile::exists(primary.filePath("Backup_Seg.zip")), c.earlierRemoved);
    // When the setting points at the missing subfolder, the run never works in the real secondary
    // folder, so the archive planted there must survive whatever the row says about retention.
    EXPECT_EQ(!QFile::exists(secondary.filePath("Backup_Seg.zip")),
              c.earlierRemoved && !c.secondaryMissing)
        << namesIn(secondary.path()).join(' ').toStdString();
    // Retention runs beside the UI thread, yet its removals are the run's.
    QStringList removed;
    // The history lists full paths, the primary folder's first; the comparison depends on that
    // order. When nothing was removed the list must be empty.
    if (c.earlierRemoved)
        removed << primary.filePath("Backup_Seg.zip") << secondary.filePath("Backup_Seg.zip");
    EXPECT_EQ(runs[0]["removidos"].toVariant().toStringList(), removed);
    const QList<QJsonObject> uploads = historyLines("envio");
    // This has to be an ASSERT, because uploads[0] is read right after it.
    ASSERT_EQ(uploads.size(), c.uploadOutcome ? 1 : 0);
    if (c.uploadOutcome) {
        EXPECT_EQ(uploads[0]["resultado"].toString(), QLatin1String(c.uploadOutcome));
        // Looks at the lines of all kinds together: the run's line must come before that of the
        // upload it queued.
        EXPECT_EQ(historyLines(nullptr).first()["tipo"].toString(), QStringLiteral("backup"));
    }
    // The loop below indexes both lists with one counter, so a difference in length has to end the
    // test here.
    ASSERT_EQ(notified.size(), c.notifications.size()) << notified.join('|').toStdString();
    for (qsizetype i = 0; i < notified.size(); ++i)
        EXPECT_TRUE(notified[i].startsWith(c.notifications[i])) << notified[i].toStdString();
}

// Only the start of the line: the archive's name follows it, and the test compares beginnings.
const QString kScheduledSuccess = QStringLiteral("Backup agendado efetuado com sucesso");

// Only runs that end in "sucesso" remove the earlier archive; a partial archive or a failed copy
// keeps it. The upload is judged apart from the run: copy_fails still sends its archive, and
// upload_fails still counts as a success, so it notifies twice, the run first. Each name becomes
// part of a GoogleTest name and must be unique, with letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Job, JobEndingTest,
                         ::testing::Values(EndingCase{"complete",
                                                      false,
                                                      false,
                                                      false,
                                                      Upload::None,
                                                      RunTrigger::Scheduled,
                                                      "sucesso",
                                                      true,
                                                      nullptr,
                                                      {kScheduledSuccess}},
                                           EndingCase{"partial_keeps_earlier",
                                                      true,
                                                      false,
                                                      false,
                                                      Upload::None,
                                                      RunTrigger::Scheduled,
                                                      "parcial",
                                                      false,
                                                      nullptr,
                                                      {"Backup agendado: Backup Efetuado, Mas"}},
                                           EndingCase{"no_archive",
                                                      false,
                                                      true,
                                                      false,
                                                      Upload::Succeeds,
                                                      RunTrigger::Scheduled,
                                                      "sem_arquivo",
                                                      false,
                                                      nullptr,
                                                      {"Backup agendado: Ocorreu Algum problema"}},
                                           EndingCase{"copy_fails",
                                                      false,
                                                      false,
                                                      true,
                                                      Upload::Succeeds,
                                                      RunTrigger::Scheduled,
                                                      "copia_falhou",
                                                      false,
                                                      "sucesso",
                                                      {"Backup agendado: Não Foi Possível Copiar"}},
                                           EndingCase{"uploaded",
                                                      false,
                                                      false,
                                                      false,
                                                      Upload::Succeeds,
                                                      RunTrigger::Scheduled,
                                                      "sucesso",
                                                      true,
                                                      "sucesso",
                                                      {kScheduledSuccess}},
                                           EndingCase{"upload_fails",
                                                      false,
                                                      false,
                                                      false,
                                                      Upload::Fails,
                                                      RunTrigger::Scheduled,
                                                      "sucesso",
                                                      true,
                                                      "falhou",
                                                      {kScheduledSuccess, "Envio de"}},
                                           EndingCase{"by_hand_notifies_nothing",
                                                      false,
                                                      false,
                                                      false,
                                                      Upload::Fails,
                                                      RunTrigger::Manual,
                                                      "sucesso",
                                                      true,
                                                      "falhou",
                                                      {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// One job at a time per settings folder, whoever holds the lock.
TEST(JobLockTest, AJobOfTheSameSettingsFolderRunningRefusesAnother) {
    QTemporaryDir settings;
    AppPaths::chooseSettingsDir(settings.path());
    const ProgramFolderForTest programFolder;
    TtsqZip archiver;
    BackupJob job(archiver, nullptr);
    JobRequest r;
    r.settings.primary = settings.path();
    r.sources = {QStringLiteral("/etc/hostname")};
    {
        // The block bounds the lock's life: it is released at the closing brace, before the next
        // start(). It is held by this same process and must still refuse the job.
        const RunLock other(settings.path());
        ASSERT_TRUE(other.held());
        EXPECT_EQ(job.start(r), BackupJob::Start::Locked);
        EXPECT_FALSE(job.lockRefusal().isEmpty());
    }
    QSignalSpy idle(&job, &BackupJob::idle);
    // The same job and request that were just refused now start, so a refusal must leave nothing
    // behind in the job.
    EXPECT_EQ(job.start(r), BackupJob::Start::Started);
    // A second start of this job says its own reason, not the lock's above.
    EXPECT_EQ(job.start(r), BackupJob::Start::Busy);
    EXPECT_EQ(job.lockRefusal(), QStringLiteral("o backup anterior ainda não terminou"));
    // Lets the run finish before the job, the archiver and the folder are destroyed at the end of
    // the test.
    EXPECT_TRUE(idle.wait(30000));
    AppPaths::chooseSettingsDir({});
}

// The lock covers the uploads a run queued: while the upload waits on a
// server that never answers, another job of the folder (this one or another
// process's) is refused; once the upload has ended, the folder is free.
TEST(JobLockTest, TheLockHoldsUntilTheRunsUploadsEnd) {
    QTemporaryDir settings, primary;
    AppPaths::chooseSettingsDir(settings.path());
    const ProgramFolderForTest programFolder;
    // The server never replies, so only these limits end the upload; they have to run out well
    // within the 60 seconds waited for idle below.
    const TimeLimitsForTest limits{shortLimits()};
    FtpServer silent(FtpServer::Mode::Silent);
    ASSERT_TRUE(silent.isRunning()) << silent.error().toStdString();
    TtsqZip archiver;
    BackupJob job(archiver, nullptr);
    JobRequest r;
    r.settings.primary = primary.path();
    r.settings.namingScheme = 2;
    r.settings.sendsToServer = true;
    r.settings.host = silent.hostField();
    r.settings.user = FtpServer::kWriter;
    r.settings.password = FtpServer::kWriterPassword;
    r.sources = {QStringLiteral("/etc/hostname")};
    QSignalSpy ran(&job, &BackupJob::runEnded);
    QSignalSpy idle(&job, &BackupJob::idle);
    ASSERT_EQ(job.start(r), BackupJob::Start::Started);
    ASSERT_TRUE(ran.wait(30000));
    ASSERT_TRUE(job.uploading());
    // Locked and not Busy: the run itself is over, and it is the lock still held for its upload
    // that refuses the new one.
    EXPECT_EQ(job.start(r), BackupJob::Start::Locked);
    // The RunLock is a temporary that is gone at the end of the statement, so probing the folder
    // does not keep it locked. The same probe after idle must succeed.
    EXPECT_FALSE(RunLock(settings.path()).held());
    ASSERT_TRUE(idle.wait(60000));
    EXPECT_TRUE(RunLock(settings.path()).held());
    AppPaths::chooseSettingsDir({});
}

// A run whose upload never ended (the program was killed) is sent at the next
// start, from a history read off the face's thread; a later start with nothing
// left to send sends nothing. Its archive here is no ZIP: the catalogue that
// would name the rest of its point cannot be read, and the upload's notes say
// so rather than pass for a whole point.
TEST(JobResumeTest, AnUploadLeftUnfinishedIsSentAtTheNextStart) {
    QTemporaryDir settings, primary;
    AppPaths::chooseSettingsDir(settings.path());
    const ProgramFolderForTest programFolder;
    FtpServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const QString archive = primary.filePath("Backup_Seg.zip");
    writeBytes(archive, "o arquivo da segunda");
    // This is the trace a killed program leaves: a finished run that asked for an upload, with no
    // "envio" line after it. The resume has only this record to go by.
    RunRecord run;
    run.start = QDateTime(QDate(2024, 3, 4), QTime(10, 0));
    run.end = run.start.addSecs(5);
    run.archivePath = archive;
    run.outcome = BackupOutcome::Success;
    run.uploadRequested = true;
    // The record has to be written after the settings folder is chosen, and before the job that is
    // to find it there.
    RunHistory().append(run);
    // The request names no sources, since nothing is archived again: the archive comes from the
    // history, and the request supplies the server and its login.
    JobRequest r;
    r.settings.primary = primary.path();
    r.settings.sendsToServer = true;
    r.settings.host = server.hostField();
    r.settings.user = FtpServer::kWriter;
    r.settings.password = FtpServer::kWriterPassword;

    {
        TtsqZip archiver;
        BackupJob job(archiver, nullptr);
        std::optional<UploadOutcome> outcome;
        QStringList notes;
        QObject::connect(&job, &BackupJob::uploadEnded, [&](const UploadRecord& record) {
            outcome = record.outcome;
            notes = record.notes;
        });
        job.resumeUnfinishedUpload(r);
        // Nothing has run the event loop since the call, so an outcome already present would mean
        // that the history had been read and the upload done inside it.
        EXPECT_FALSE(outcome) << "the history is read off this thread";
        ASSERT_TRUE(waits([&] { return outcome.has_value(); }, 30000));
        EXPECT_EQ(*outcome, UploadOutcome::Success);
        ASSERT_EQ(notes.size(), 1) << notes.join('\n').toStdString();
        EXPECT_TRUE(notes[0].startsWith("o catálogo de Backup_Seg.zip não pôde ser lido"))
            << notes[0].toStdString();
    }
    // The file arrives under its own name with the same bytes; that it is no ZIP costs a note, not
    // the upload.
    EXPECT_EQ(readBytes(server.root() + "/Backup_Seg.zip"), "o arquivo da segunda");
    {
        // A new job stands for the next start of the program. It shares nothing with the first but
        // the history on disk, where the upload's line now stands.
        TtsqZip archiver;
        BackupJob job(archiver, nullptr);
        QSignalSpy ended(&job, &BackupJob::uploadEnded);
        job.resumeUnfinishedUpload(r);
        // Here the timeout is the expected result: two seconds must pass without an upload ending.
        EXPECT_FALSE(ended.wait(2000)) << "its upload line is in the history now";
    }
    AppPaths::chooseSettingsDir({});
}

// A run or an upload cut short (SIGTERM, the window closed) leaves its line:
// the run's says the step it was in; the upload's that the archive is unsent.
TEST(JobCancelTest, ARunAndAnUploadCutShortLeaveTheirLines) {
    QTemporaryDir settings, primary, tools;
    AppPaths::chooseSettingsDir(settings.path());
    const ProgramFolderForTest programFolder;
    const TimeLimitsForTest limits{quickRetries()};
    FtpServer silent(FtpServer::Mode::Silent);
    ASSERT_TRUE(silent.isRunning()) << silent.error().toStdString();
    const QString sleeper = tools.filePath("espera.sh");
    // `exec` replaces the shell with sleep, so the program is a single process and ending it
    // leaves no child behind. Its 30 seconds are far longer than the test needs to reach
    // shutDown().
    writeBytes(sleeper, "#!/bin/sh\nexec sleep 30\n");
    QFile::setPermissions(sleeper, QFile::ReadOwner | QFile::ExeOwner);
    TtsqZip archiver;
    JobRequest r;
    r.settings.primary = primary.path();
    r.settings.namingScheme = 2;
    r.settings.program = sleeper;
    r.sources = {QStringLiteral("/etc/hostname")};
    // Reads the file anew on each call, because both jobs below append to it.
    const auto lines = [&] { return readBytes(settings.filePath("historico.jsonl")).split('\n'); };
    {
        BackupJob job(archiver, nullptr);
        QSignalSpy phase(&job, &BackupJob::phase);
        ASSERT_EQ(job.start(r), BackupJob::Start::Started);
        // The first phase signal shows the run is under way. The sleeping script then holds it in
        // that step, so shutDown() cuts it at a known place.
        ASSERT_TRUE(phase.wait(10000));
        job.shutDown();
    }
    // The line is read only after the block has destroyed the job. value(0) gives an empty result
    // where an index out of range would stop the program.
    const QJsonObject run = QJsonDocument::fromJson(lines().value(0)).object();
    EXPECT_EQ(run["resultado"].toString(), "cancelado");
    // The text is searched for in the whole record, so the check does not depend on which field
    // names the step.
    EXPECT_TRUE(QJsonDocument(run).toJson().contains("Executando programa"))
        << run["motivos"].toString().toStdString();

    // Without the sleeping program this second run gets to its end, and the upload to the silent
    // server becomes the part that is cut short.
    r.settings.program.clear();
    r.settings.sendsToServer = true;
    r.settings.host = silent.hostField();
    r.settings.user = FtpServer::kWriter;
    r.settings.password = FtpServer::kWriterPassword;
    {
        BackupJob job(archiver, nullptr);
        QSignalSpy ran(&job, &BackupJob::runEnded);
        ASSERT_EQ(job.start(r), BackupJob::Start::Started);
        // The run has ended, but its upload is still to finish with a server that does not answer,
        // so shutDown() finds it incomplete.
        ASSERT_TRUE(ran.wait(30000));
        job.shutDown();
    }
    // The history now holds lines of both jobs. The loop keeps the last "envio" line, and if there
    // is none the object stays empty and the check below fails.
    QJsonObject upload;
    for (const QByteArray& line : lines())
        if (QJsonDocument::fromJson(line).object()["tipo"] == "envio")
            upload = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(upload["resultado"].toString(), "cancelado")
        << QJsonDocument(upload).toJson().toStdString();
    AppPaths::chooseSettingsDir({});
}

}  // namespace
