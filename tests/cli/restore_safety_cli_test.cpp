// quorvel-cli restore as a script runs it, where the disk was changed under
// the archive: a folder of a backed-up tree swapped for a link and restored
// to its original place, a restore killed with -9 and run again, kept
// copies twice, a name with a line feed, a target without the room, and a
// plain user's restore, which keeps the user's own ownership.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli_fixture.h"
#include "job/job_endings.h"
#include "platform/file_name.h"
#include "restore/archive_makers.h"
#include "support/qt_print.h"
#include "support/throwaway_user.h"
#include "support/untouched_folder.h"

namespace {

constexpr qint64 kSource = 1600000000;  // even: our archives keep DOS times

struct stat lstatOf(const QString& path) {
    struct stat info {};
    lstat(nameToBytes(path).constData(), &info);
    return info;
}

void setTime(const QString& path, qint64 seconds) {
    const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    utimensat(AT_FDCWD, nameToBytes(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Every file and folder under `source` is under `restored` with the same
// bytes, mode, owner and modification time.
void expectSameTree(const QString& source, const QString& restored) {
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int compared = 0;
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = restored + from.mid(source.size());
        SCOPED_TRACE(to.toStdString());
        const struct stat a = lstatOf(from);
        const struct stat b = lstatOf(to);
        ++compared;
        EXPECT_EQ(a.st_mode, b.st_mode);
        EXPECT_EQ(a.st_uid, b.st_uid);
        EXPECT_EQ(a.st_mtime, b.st_mtime);
        if (S_ISREG(a.st_mode)) {
            EXPECT_EQ(readBytes(from), readBytes(to));
        }
    }
    EXPECT_GT(compared, 0);
}

class RestoreSafetyCliTest : public CliTest {
protected:
    void SetUp() override { settingsWith(iniBase(), {}); }

    QString target() const { return scratch.filePath("destino"); }
    QString outside() const { return scratch.filePath("alvo"); }
    QString archive() const { return scratch.filePath("arquivo.zip"); }
};

// The tree's folder "casa" is swapped for a link after the backup; restored
// to its original place ("/"), the link is refused by default and replaced
// by the folder under --overwrite, and what it leads to stays as it was.
TEST_F(RestoreSafetyCliTest, ALinkPlantedAtTheOriginalPlaceIsNeverGoneThrough) {
    const QString tree = sources.filePath("casa");
    ASSERT_TRUE(QDir().mkpath(tree + "/sub"));
    writeBytes(tree + "/segredo", "novo");
    writeBytes(tree + "/sub/b.txt", "b");
    chmod(nameToBytes(tree).constData(), 0750);
    chmod(nameToBytes(tree + "/segredo").constData(), 0640);
    for (const char* name : {"/segredo", "/sub/b.txt", "/sub", ""}) setTime(tree + name, kSource);
    settingsWith(iniBase(), {tree});
    const CliRun backup = run({"backup"});
    ASSERT_EQ(backup.exitCode, 0) << backup.errors.toStdString();
    const QString name = namesIn(primary.path()).value(0);
    const QString copy = scratch.filePath("copia");
    ASSERT_EQ(runIn("/", "cp", {"-a", tree, copy}), 0);
    const UntouchedFolderForTest untouched(outside());
    ASSERT_TRUE(QDir(tree).removeRecursively());
    ASSERT_EQ(symlink(nameToBytes(outside()).constData(), nameToBytes(tree).constData()), 0);

    const CliRun skip = run({"restore", name, tree, "--json"});
    EXPECT_EQ(skip.exitCode, ExitCode::kPartial) << skip.errors.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(skip.output).object();
    const QJsonArray refused = report["recusados"].toArray();
    ASSERT_FALSE(refused.isEmpty()) << skip.output.toStdString();
    EXPECT_EQ(refused[0].toObject()["motivo"].toString(),
              "não passa pelo link " + tree + ", no lugar de uma pasta");
    EXPECT_TRUE(QFileInfo(tree).isSymLink());
    untouched.expectUntouched();

    const CliRun overwrite = run({"restore", name, tree, "--overwrite"});
    EXPECT_EQ(overwrite.exitCode, ExitCode::kSuccess) << overwrite.errors.toStdString();
    EXPECT_FALSE(QFileInfo(tree).isSymLink());
    untouched.expectUntouched();
    EXPECT_EQ(lstatOf(tree).st_mode, lstatOf(copy).st_mode);
    EXPECT_EQ(lstatOf(tree).st_mtime, kSource);
    expectSameTree(copy, tree);
}

// A restore killed with -9 leaves its temporary name; the next restore of
// that file removes it and writes the file whole.
TEST_F(RestoreSafetyCliTest, TheNextRestoreSweepsWhatAKilledOneLeft) {
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    with z.open('grande.bin', 'w') as entry:\n"
        "        for _ in range(128): entry.write(bytes(1 << 20))\n");
    ASSERT_EQ(runIn("/", "python3", {"-c", script, archive()}), 0);
    ASSERT_TRUE(QDir().mkpath(target()));
    const QRegularExpression temporary(R"(^\.grande\.bin\.[0-9a-z]+\.tmp$)");
    ChildProcess killed;
    start(killed, {"restore", archive(), "--to", target()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (namesIn(target()).filter(temporary).isEmpty() && killed.isRunning() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    killed.kill();
    ASSERT_EQ(namesIn(target()).filter(temporary).size(), 1)
        << namesIn(target()).join(' ').toStdString();

    const CliRun again = run({"restore", archive(), "--to", target()});
    EXPECT_EQ(again.exitCode, ExitCode::kSuccess) << again.errors.toStdString();
    EXPECT_EQ(namesIn(target()), QStringList({"grande.bin"}));
    EXPECT_EQ(QFileInfo(target() + "/grande.bin").size(), qint64(128) << 20);
}

// Two --keep-both restores over one file keep two copies, also within one
// second, where the second takes the next number.
TEST_F(RestoreSafetyCliTest, KeepBothTwiceKeepsBothCopies) {
    ASSERT_TRUE(pythonZip(archive(), {{"a.txt", "novo"}}));
    ASSERT_TRUE(QDir().mkpath(target()));
    writeBytes(target() + "/a.txt", "velho");
    for (int run = 0; run < 2; ++run) {
        const CliRun result = this->run({"restore", archive(), "--to", target(), "--keep-both"});
        EXPECT_EQ(result.exitCode, ExitCode::kSuccess) << result.errors.toStdString();
    }
    const QStringList kept = namesIn(target()).filter(
        QRegularExpression(R"(^a \(restaurado \d{4}-\d\d-\d\d \d{6}( 2)?\)\.txt$)"));
    ASSERT_EQ(kept.size(), 2) << namesIn(target()).join('|').toStdString();
    for (const QString& name : kept) EXPECT_EQ(readBytes(target() + "/" + name), "novo");
    EXPECT_EQ(readBytes(target() + "/a.txt"), "velho");
}

// A line feed in a name cannot forge a line of the reason.
TEST_F(RestoreSafetyCliTest, ALineFeedInANameIsShownEscaped) {
    const UntouchedFolderForTest untouched(outside());
    ASSERT_TRUE(QDir().mkpath(target()));
    ASSERT_EQ(symlink(nameToBytes(outside()).constData(),
                      nameToBytes(target() + "/linha\nfalsa").constData()),
              0);
    ASSERT_TRUE(pythonZip(archive(), {{"linha\nfalsa/x.txt", "x"}}));
    const CliRun result = run({"restore", archive(), "--to", target(), "--json"});
    EXPECT_EQ(result.exitCode, ExitCode::kPartial) << result.errors.toStdString();
    const QJsonArray refused =
        QJsonDocument::fromJson(result.output).object()["recusados"].toArray();
    ASSERT_EQ(refused.size(), 1) << result.output.toStdString();
    EXPECT_EQ(refused[0].toObject()["motivo"].toString(),
              "não passa pelo link " + target() + "/linha\\x0Afalsa, no lugar de uma pasta");
    untouched.expectUntouched();
}

// As root, on a 1 MiB file system: exit 1, the reason with both figures, nothing written.
TEST_F(RestoreSafetyCliTest, ARestoreThatDoesNotFitIsAFailure) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_TRUE(QDir().mkpath(target()));
    if (mount("tmpfs", nameToBytes(target()).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mount tmpfs: " << strerror(errno);
    QByteArray data(3 << 20, Qt::Uninitialized);
    for (qsizetype at = 0; at < data.size(); ++at) data[at] = char((at * 7919) >> 3);
    ASSERT_TRUE(pythonZip(archive(), {{"grande.bin", data}}));
    const CliRun result = run({"restore", archive(), "--to", target()});
    const QStringList left = namesIn(target());
    umount2(nameToBytes(target()).constData(), MNT_DETACH);
    EXPECT_EQ(result.exitCode, ExitCode::kFailure);
    EXPECT_TRUE(result.errors.contains(
        ("espaço insuficiente em " + target() + ": 3,1 MB necessários, ").toUtf8()))
        << result.errors.toStdString();
    EXPECT_EQ(left, QStringList());
}

// A plain user's restore makes the files the user's own, whoever the
// archive says owned them.
TEST_F(RestoreSafetyCliTest, APlainUsersRestoreKeepsTheUsersOwnership) {
    if (geteuid() != 0) GTEST_SKIP() << "running the restore as a second user needs root";
    ThrowawayUser user;
    ASSERT_EQ(
        user.make("qvr", "/nonexistent", "/usr/sbin/nologin", scratch.filePath("useradd.log")),
        QString());
    const passwd* record = getpwnam(user.name().toUtf8().constData());
    ASSERT_NE(record, nullptr);
    const uid_t uid = record->pw_uid;
    const gid_t gid = record->pw_gid;
    ASSERT_TRUE(pythonZip(archive(),
                          {{"pasta/", {}, S_IFDIR | 0750}, {"pasta/a.txt", "a", S_IFREG | 0640}}));
    ASSERT_TRUE(QDir().mkpath(target()));
    for (const QString& path : {settings.path(), target()})
        ASSERT_EQ(runIn("/", "chown", {"-R", QStringLiteral("%1:%2").arg(uid).arg(gid), path}), 0);
    chmod(nameToBytes(scratch.path()).constData(), 0755);
    chmod(nameToBytes(archive()).constData(), 0644);

    ChildProcess child;
    ASSERT_TRUE(child.start("/usr/bin/setpriv",
                            {QStringLiteral("--reuid=%1").arg(uid),
                             QStringLiteral("--regid=%1").arg(gid), "--clear-groups", cliProgram(),
                             "--config", settings.path(), "restore", archive(), "--to", target()},
                            scratch.filePath("stderr")))
        << child.error().toStdString();
    child.readAll(120000);
    EXPECT_EQ(child.waitForExit(120000), ExitCode::kSuccess) << child.errorText().toStdString();
    for (const char* name : {"/pasta", "/pasta/a.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lstatOf(target() + name).st_uid, uid);
        EXPECT_EQ(lstatOf(target() + name).st_gid, gid);
    }
    EXPECT_EQ(lstatOf(target() + "/pasta/a.txt").st_mode & 07777, 0640u);
}

}  // namespace
