// The backup run without a window: every way it ends, against an archiver
// that writes a small stand-in archive and reports what the case says, and a
// real pre-backup program.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <optional>

#include <unistd.h>

#include "archive/Archiver.h"
#include "backup/BackupRun.h"
#include "backup/archive_verifier.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "support/event_waits.h"
#include "support/program_folder.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

// An empty ZIP archive: the end-of-directory record alone, which libzip reads.
const QByteArray kEmptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');

// Writes an empty archive to the archive's path unless told to write nothing,
// prints its lines, reports progress in two steps, and can wait for a cancel.
class StandInArchiver : public Archiver {
public:
    Result result = Result::Complete;
    QStringList lines;
    // When set, writeArchive throws it as an Error before printing a line or touching the disk.
    std::optional<QString> raises;
    // Holds writeArchive in its loop until progress returns true. The loop has no time limit, so a
    // test that sets this must also stop the run.
    bool waitsForCancel = false;
    QByteArray written = kEmptyZip;
    QStringList namesSeen;            // read by the test once the run has ended
    std::atomic<bool> called{false};  // polled by the test while the run goes on
    bool sawCancel = false;

    // The names are stored before called turns true, and both before the possible throw, so a test
    // can tell that the call happened even when it raised. The archive's lines are printed ahead
    // of the file being written, as reasons must reach the run even when no archive follows.
    Result writeArchive(const QString& archivePath, const QStringList& names, const QByteArray&,
                        const PrintHandler& print, const ProgressHandler& progress,
                        const QString& = {}) override {
        namesSeen = names;
        called = true;
        if (raises) throw Error(*raises);
        for (const QString& line : lines) print(line);
        progress(QStringLiteral("a"), 1);
        // A true from progress is the request to cancel. The step of 0 asks again without
        // reporting anything more done, and the 5 ms sleep keeps the loop from spinning.
        while (waitsForCancel && !sawCancel) {
            sawCancel = progress(QStringLiteral("a"), 0);
            QThread::msleep(5);
        }
        // Leaves before writeBytes, so neither a cancelled call nor the NoArchive case puts a file
        // at archivePath.
        if (sawCancel || result == Result::NoArchive) return Result::NoArchive;
        writeBytes(archivePath, written);
        progress(QStringLiteral("b"), 1);
        // The configured result is returned without checking that the write worked, which lets a
        // test claim Complete for a folder that does not exist.
        return result;
    }
};

class BackupRunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(primary.isValid() && secondary.isValid()); }

    BackupSnapshot snapshot() const {
        BackupSnapshot s;
        s.primary = primary.path();
        s.namingScheme = 2;
        s.sources = {QStringLiteral("/some/file.txt")};
        return s;
    }

    // Runs to the end and gives the run's result.
    RunReport runToTheEnd(const BackupSnapshot& s) {
        BackupRun run(archiver);
        // The spy must be connected before start, or a finished signal sent during start would be
        // lost.
        QSignalSpy ended(&run, &BackupRun::finished);
        EXPECT_TRUE(run.start(s));
        // QSignalSpy::wait sees just the signals that arrive after it is called. The count is
        // tested first so that a run already over by the time start returns does not wait ten
        // seconds and then fail.
        EXPECT_TRUE(ended.count() > 0 || ended.wait(10000));
        // After a timeout the expectation above has already failed; the default report merely
        // avoids reading from an empty spy.
        return ended.isEmpty() ? RunReport{} : ended.first().first().value<RunReport>();
    }

    // The run works on this very object, and tests read its fields afterwards. As a fixture member
    // it outlives the BackupRun that each test makes on its stack.
    StandInArchiver archiver;
    QTemporaryDir primary, secondary;
    ProgramFolderForTest programFolder;  // where the run finds its archive reader
};

struct OutcomeCase {
    const char* description;
    Archiver::Result written;
    bool secondaryMissing;
    BackupOutcome outcome;
    bool archiveWritten;
};

// GoogleTest finds this by argument type and prints the description on failure instead of the
// struct's raw bytes.
void PrintTo(const OutcomeCase& testCase, std::ostream* os) {
    *os << testCase.description;
}

class BackupOutcomeTest : public BackupRunTest,
                          public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(BackupOutcomeTest, TheArchiversResultAndTheCopyMakeTheOutcome) {
    archiver.result = GetParam().written;
    archiver.lines = {QStringLiteral("missing: /some/file.txt")};
    BackupSnapshot s = snapshot();
    // The folder "gone" is never created, so the copy has no place to go while the archive in the
    // primary folder is still written.
    s.secondary = GetParam().secondaryMissing ? secondary.filePath("gone") : secondary.path();

    const RunReport result = runToTheEnd(s);
    EXPECT_EQ(result.outcome, GetParam().outcome);
    EXPECT_EQ(result.archiveWritten, GetParam().archiveWritten);
    EXPECT_EQ(result.reasons.value(0), QStringLiteral("missing: /some/file.txt"));
    // The run appends its own "-x" exclusions after the sources, so the comparison covers just the
    // leading part of the list.
    EXPECT_EQ(archiver.namesSeen.mid(0, s.sources.size()), s.sources);
    // Looks in the folder itself rather than in the report. In the missing-folder case the parent
    // is searched and must hold no archive either.
    const bool copied = !namesIn(secondary.path()).filter("Backup_").isEmpty();
    EXPECT_EQ(copied, GetParam().outcome == BackupOutcome::Success ||
                          GetParam().outcome == BackupOutcome::Partial);
}

// The tests are named by index because the descriptions contain spaces, which GoogleTest does not
// allow in test names.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, BackupOutcomeTest,
    ::testing::Values(OutcomeCase{"every source archived and copied", Archiver::Result::Complete,
                                  false, BackupOutcome::Success, true},
                      OutcomeCase{"some sources missing", Archiver::Result::SourcesMissing, false,
                                  BackupOutcome::Partial, true},
                      OutcomeCase{"no archive written", Archiver::Result::NoArchive, false,
                                  BackupOutcome::NoArchive, false},
                      OutcomeCase{"the secondary copy fails", Archiver::Result::Complete, true,
                                  BackupOutcome::CopyFailed, true}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(BackupRunTest, AnArchiverThatRaisesGivesNoArchiveWithItsMessageAsTheReason) {
    archiver.raises = QStringLiteral("libzip32.so is not loaded.");
    const RunReport result = runToTheEnd(snapshot());
    EXPECT_EQ(result.outcome, BackupOutcome::NoArchive);
    EXPECT_EQ(result.reasons, QStringList{QStringLiteral("libzip32.so is not loaded.")});
}

TEST_F(BackupRunTest, AClaimedArchiveThatIsNotThereIsNoArchive) {
    BackupSnapshot s = snapshot();
    s.primary = primary.filePath("gone");  // the stand-in cannot write there
    const RunReport result = runToTheEnd(s);
    EXPECT_EQ(result.outcome, BackupOutcome::NoArchive);
    EXPECT_FALSE(result.archiveWritten);
}

TEST_F(BackupRunTest, AnEmptyListEndsAtOnceWithoutCallingTheArchiver) {
    BackupSnapshot s = snapshot();
    s.sources.clear();
    const RunReport result = runToTheEnd(s);
    EXPECT_EQ(result.outcome, BackupOutcome::EmptyList);
    // An archive call would have stored at least the run's exclusions here, so an empty list shows
    // that none was made.
    EXPECT_TRUE(archiver.namesSeen.isEmpty());
    EXPECT_TRUE(namesIn(primary.path()).isEmpty());
}

TEST_F(BackupRunTest, StopCancelsTheArchiveCallAndLeavesNoArchive) {
    archiver.waitsForCancel = true;
    BackupRun run(archiver);
    QSignalSpy ended(&run, &BackupRun::finished);
    ASSERT_TRUE(run.start(snapshot()));
    // Without this wait, stop could come before the archive call began, and the cancel through
    // progress would go untested.
    ASSERT_TRUE(waits([&] { return archiver.called.load(); }, 5000));
    run.stop();
    EXPECT_FALSE(run.inProgress());
    // sawCancel is a plain bool written inside the archive call, so reading it here relies on stop
    // having ended that call before returning.
    EXPECT_TRUE(archiver.sawCancel);
    EXPECT_TRUE(namesIn(primary.path()).isEmpty());
    // Runs the event loop for a moment so that a finished signal still queued would be delivered;
    // a stopped run must not send one.
    QTest::qWait(50);
    EXPECT_TRUE(ended.isEmpty());
}

// A reader that sleeps stands for a read-back of minutes or one that hangs.
class SleepingReader {
public:
    // Puts a script under the verifier's name in a folder of its own and makes that the program
    // folder, so a run started afterwards launches the script. With exec the sleep takes over the
    // shell's process, so killing the reader leaves no child behind.
    SleepingReader() {
        const QString reader = folder_.filePath(QLatin1String(kVerifierProgram));
        writeBytes(reader, "#!/bin/sh\nexec sleep 600\n");
        // The script needs both bits: execute to be started, and read because the shell opens it
        // as a file.
        QFile::setPermissions(reader, QFile::ReadOwner | QFile::ExeOwner);
        AppPaths::setProgramDirForTests(folder_.path());
    }
    // The setting is static and would outlast the test. It is cleared here while folder_ still
    // exists, since members are destroyed after this body.
    ~SleepingReader() { AppPaths::setProgramDirForTests({}); }

private:
    QTemporaryDir folder_;
};

// A large archive takes minutes to read back: Stop kills the reader instead
// of waiting for it. The new archive never takes the final name, and the
// earlier archive of that name stays as it was.
TEST_F(BackupRunTest, StopDuringTheReadBackKillsTheReaderAndKeepsTheEarlierArchive) {
    writeBytes(primary.filePath("Backup_Ter.zip"), "a semana passada");
    const SleepingReader reader;
    BackupRun run(archiver);
    std::atomic<bool> verifying{false};
    run.beforeVerificationForTests = [&verifying](const QString&) { verifying = true; };
    BackupSnapshot s = snapshot();
    // Fixes the day so that the run's archive name is the one already in the folder; on another
    // weekday the two would not collide.
    Clock::setNowForTests(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    ASSERT_TRUE(run.start(s));
    ASSERT_TRUE(waits([&] { return verifying.load(); }, 10000));
    QElapsedTimer clock;
    clock.start();
    run.stop();
    Clock::resetForTests();
    // The reader sleeps for 600 s, so ending below 60 s shows that it was not waited for, with
    // ample room for a slow machine.
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_FALSE(run.inProgress());
    // namesIn lists dot files too, so this also proves that the temporary archive is gone.
    EXPECT_EQ(namesIn(primary.path()), QStringList{"Backup_Ter.zip"});
    EXPECT_EQ(readBytes(primary.filePath("Backup_Ter.zip")), "a semana passada");
}

// A reader that never ends is stopped at its time limit: no archive, and the
// earlier one whole.
TEST_F(BackupRunTest, AReaderPastItsTimeLimitFailsTheRun) {
    writeBytes(primary.filePath("Backup_Ter.zip"), "a semana passada");
    const SleepingReader reader;
    // Applies to the whole process, so it is set back to nullopt below. The 300 ms appear in the
    // reason as "0.3 s".
    setReadBackTimeLimitForTests(std::chrono::milliseconds(300));
    Clock::setNowForTests(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    const RunReport result = runToTheEnd(snapshot());
    Clock::resetForTests();
    setReadBackTimeLimitForTests(std::nullopt);
    EXPECT_EQ(result.outcome, BackupOutcome::NoArchive);
    EXPECT_TRUE(result.reasons.join('|').contains("did not end within 0.3 s"))
        << result.reasons.join('|').toStdString();
    EXPECT_EQ(namesIn(primary.path()), QStringList{"Backup_Ter.zip"});
    EXPECT_EQ(readBytes(primary.filePath("Backup_Ter.zip")), "a semana passada");
}

TEST_F(BackupRunTest, StopEndsThePreBackupProgramAndEverythingItStarted) {
    QTemporaryDir scripts;
    const QString pidFile = scripts.filePath("child.pid");
    // The script puts a sleep in the background, writes that child's process id to the file and
    // waits. Killing the script alone would leave the sleep running.
    writeBytes(scripts.filePath("long.sh"),
               QStringLiteral("sleep 60 &\necho $! > '%1'\nwait\n").arg(pidFile).toUtf8());
    BackupSnapshot s = snapshot();
    s.program = scripts.filePath("long.sh");
    BackupRun run(archiver);
    ASSERT_TRUE(run.start(s));
    // The shell creates the file before echo fills it, and an empty file converts to 0. Waiting
    // for a value above 0 also keeps 0 out of the kill call below, where it would mean the test's
    // own process group.
    ASSERT_TRUE(waits([&] { return readBytes(pidFile).trimmed().toInt() > 0; }, 5000));
    const pid_t child = readBytes(pidFile).trimmed().toInt();

    QElapsedTimer stopping;
    stopping.start();
    run.stop();
    // Well under the 60 s of the sleep, so stop cannot have waited for the script to end by
    // itself.
    EXPECT_LT(stopping.elapsed(), 5000);
    EXPECT_FALSE(run.inProgress());
    EXPECT_TRUE(archiver.namesSeen.isEmpty());  // the run ended before its archive
    // The grandchild is gone too (reaped by init, or a zombie about to be).
    EXPECT_TRUE(waits(
        [&] {
            // Signal 0 sends nothing and just checks that the process exists. A zombie still
            // passes that check, so its state is read from stat, where it follows the name in
            // brackets, as in "1234 (sleep) Z 1".
            return kill(child, 0) != 0 ||
                   readBytes(QStringLiteral("/proc/%1/stat").arg(child)).contains(") Z ");
        },
        5000));
}

TEST_F(BackupRunTest, TheRunLeavesItsOwnArchivesOfBothFoldersOut) {
    BackupSnapshot s = snapshot();
    s.secondary = secondary.path();
    runToTheEnd(s);
    // Drops the sources and keeps what the run added. For a folder /tmp/p that must include "-x
    // /tmp/p/Backup_*.zip" for finished archives and a second pattern for hidden temporary ones.
    const QStringList exclusions = archiver.namesSeen.mid(s.sources.size());
    for (const QString& folder : {primary.path(), secondary.path()}) {
        EXPECT_TRUE(exclusions.contains("-x " + folder + "/Backup_*.zip"))
            << exclusions.join('|').toStdString();
        EXPECT_TRUE(exclusions.contains("-x " + folder + "/.Backup_*.zip.*.tmp"));
    }
}

TEST_F(BackupRunTest, StaleTemporaryArchivesAreRemovedAndNamedInTheReasons) {
    // The 1000 bytes give the size that the reason must quote at the end of the test.
    writeBytes(primary.filePath(".Backup_Ter.zip.x1Y2z3.tmp"), QByteArray(1000, 'x'));
    // A temporary name built on another temporary name, hence the two leading dots; the sweep must
    // recognise this form as well.
    writeBytes(primary.filePath("..Backup_Ter.zip.x1Y2z3.tmp.a1.tmp"), "x");
    writeBytes(secondary.filePath(".Backup_Seg.zip.q9.tmp"), "x");
    // Shares the .tmp ending but not the ".Backup_" start, so the sweep has to leave it.
    writeBytes(primary.filePath("notes.tmp"), "not ours");
    ASSERT_EQ(symlink("/etc/hostname", QFile::encodeName(primary.filePath(".Backup_a.zip.b.tmp"))),
              0);
    BackupSnapshot s = snapshot();
    s.secondary = secondary.path();
    const RunReport result = runToTheEnd(s);
    // The run's own new archive is in this folder too, so names are checked one by one instead of
    // comparing the whole list.
    const QStringList left = namesIn(primary.path());
    EXPECT_FALSE(left.contains(".Backup_Ter.zip.x1Y2z3.tmp"));
    EXPECT_FALSE(left.contains("..Backup_Ter.zip.x1Y2z3.tmp.a1.tmp"));
    EXPECT_FALSE(namesIn(secondary.path()).contains(".Backup_Seg.zip.q9.tmp"));
    EXPECT_TRUE(left.contains("notes.tmp"));
    EXPECT_TRUE(left.contains(".Backup_a.zip.b.tmp"));  // a link is never followed or removed
    ASSERT_FALSE(result.reasons.isEmpty());
    EXPECT_TRUE(result.reasons.join('|').contains(".Backup_Ter.zip.x1Y2z3.tmp (1000 bytes"));
}

// In a primary folder that users share, another user's run may be writing:
// its temporary archive is not this user's to remove.
TEST_F(BackupRunTest, TheSweepLeavesAnotherUsersTemporaryArchive) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    const QString foreign = primary.filePath(".Backup_Ter.zip.outro.tmp");
    writeBytes(foreign, "another user's run");
    // Root may give the file away, and the run then sees an owner other than its own user,
    // although the name matches the sweep's pattern.
    ASSERT_EQ(chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    runToTheEnd(snapshot());
    EXPECT_EQ(readBytes(foreign), "another user's run");
}

TEST_F(BackupRunTest, ThePrimaryFolderAsSecondaryIsNeitherCopiedNorAsked) {
    bool asked = false;
    BackupSnapshot s = snapshot();
    // The same folder spelt differently: comparing the two strings would take it for a second
    // folder.
    s.secondary = primary.path() + "/./";
    BackupRun run(archiver);
    // Records the question and answers yes, so an unwanted question shows up in asked instead of
    // ending the run.
    run.confirmOverwrite = [&] { return asked = true; };
    QSignalSpy ended(&run, &BackupRun::finished);
    ASSERT_TRUE(run.start(s));
    ASSERT_TRUE(ended.wait(10000));
    const RunReport result = ended.first().first().value<RunReport>();
    EXPECT_EQ(result.outcome, BackupOutcome::Success);
    EXPECT_EQ(result.copy, SecondaryCopy::None);
    EXPECT_FALSE(asked);
    EXPECT_EQ(namesIn(primary.path()).size(), 1);
}

// One row of the table. The value of verified is empty when no read-back took place, which differs
// from false, a read-back that failed.
struct VerificationCase {
    const char* description;
    bool verify;
    QByteArray archive;
    BackupOutcome outcome;
    std::optional<bool> verified;
};

void PrintTo(const VerificationCase& testCase, std::ostream* os) {
    *os << testCase.description;
}

class VerificationTest : public BackupRunTest,
                         public ::testing::WithParamInterface<VerificationCase> {};

// The new archive takes its final name only once it read back: a damaged one
// is removed, and the earlier archive of the same name stays whole.
TEST_P(VerificationTest, ADamagedArchiveIsNoArchiveAndNeverReplacesTheEarlierOne) {
    archiver.written = GetParam().archive;
    writeBytes(primary.filePath("Backup_Ter.zip"), "a semana passada");
    BackupSnapshot s = snapshot();
    s.verify = GetParam().verify;
    s.secondary = secondary.path();
    Clock::setNowForTests(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    const RunReport result = runToTheEnd(s);
    Clock::resetForTests();
    EXPECT_EQ(result.outcome, GetParam().outcome);
    EXPECT_EQ(result.verified, GetParam().verified);
    EXPECT_EQ(namesIn(primary.path()), QStringList{"Backup_Ter.zip"});  // no temporary file left
    // The earlier content differs from every archive in the table, so equal bytes mean that the
    // new archive took the name.
    const bool replaced = readBytes(primary.filePath("Backup_Ter.zip")) == GetParam().archive;
    EXPECT_EQ(replaced, GetParam().outcome == BackupOutcome::Success);
    const bool copied = !namesIn(secondary.path()).isEmpty();
    EXPECT_EQ(copied, GetParam().outcome == BackupOutcome::Success);
    // The sum is the archive's under its final name, whether the read-back
    // held the commit back or not.
    if (GetParam().outcome == BackupOutcome::Success) {
        const QByteArray sum =
            QCryptographicHash::hash(GetParam().archive, QCryptographicHash::Sha256);
        EXPECT_EQ(result.sha256, QString::fromLatin1(sum.toHex()))
            << result.reasons.join('|').toStdString();
    }
    if (GetParam().outcome == BackupOutcome::NoArchive) {
        EXPECT_TRUE(result.reasons.join('|').contains("did not read back"));
    }
}

// The last two rows hold the same damaged bytes. Read back, they give NoArchive; with verification
// off nothing looks at them, so they replace the earlier archive, are copied and count as Success.
INSTANTIATE_TEST_SUITE_P(
    Archives, VerificationTest,
    ::testing::Values(VerificationCase{"sound archive, verified", true, kEmptyZip,
                                       BackupOutcome::Success, true},
                      VerificationCase{"damaged archive, verified", true, "not an archive",
                                       BackupOutcome::NoArchive, false},
                      VerificationCase{"damaged archive, verification off", false, "not an archive",
                                       BackupOutcome::Success, std::nullopt}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(BackupRunTest, ThePhasesAreAnnouncedInOrder) {
    QTemporaryDir scripts;
    // Status 3 must show up in program.exitCode and in the reasons while the archive is still
    // made.
    writeBytes(scripts.filePath("fails.sh"), "exit 3\n");
    BackupSnapshot s = snapshot();
    s.program = scripts.filePath("fails.sh");
    s.secondary = secondary.path();
    BackupRun run(archiver);
    QSignalSpy phases(&run, &BackupRun::phase);
    QSignalSpy ended(&run, &BackupRun::finished);
    ASSERT_TRUE(run.start(s));
    ASSERT_TRUE(ended.wait(10000));
    QStringList said;
    // Each recorded signal is a list of arguments, the first being the phase text the user sees.
    for (const QList<QVariant>& p : phases) said << p.first().toString();
    EXPECT_EQ(said,
              (QStringList{"Executando programa…", "Compactando…", "Verificando…", "Copiando…"}));
    const RunReport result = ended.first().first().value<RunReport>();
    EXPECT_EQ(result.program.exitCode, 3);
    EXPECT_TRUE(result.reasons.contains("the pre-backup program exited with status 3"));
    EXPECT_EQ(result.outcome, BackupOutcome::Success);  // the run goes on
}

}  // namespace
