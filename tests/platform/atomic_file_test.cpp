/*
 * Replaces and reads real files in a temporary folder, then checks what is left on disk: content,
 * mode, owner, and the names in the folder, where a leftover temporary file would show. Failures
 * arrive as Error and are compared by their message. The cases about other users' files need root
 * and skip without it; one of them drops its rights in a child process so that the test process
 * stays root.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "support/file_size_limit.h"
#include "support/test_files.h"

namespace {

using AtomicFile::ModeRule;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    QTemporaryDir temp;
    // Built from temp, so it must stay declared after it.
    QString target = temp.filePath("Quorvel.ini");
};

// lstat() describes a link itself, not what it points to; the before-and-after comparison of links
// depends on that.
struct stat statusOf(const QString& path) {
    struct stat info {};
    lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Turns a raised Error into text. When nothing is raised the marker comes back, so a missing error
// fails the comparison instead of passing unnoticed.
QString reasonOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

TEST_F(AtomicFileTest, NewFileGetsTheModeAndNoTemporaryFileRemains) {
    // With no file there yet, KeepExisting has no mode to keep and the 0600 passed in applies.
    AtomicFile::replace(target, "new", 0600, ModeRule::KeepExisting);
    EXPECT_EQ(readBytes(target), "new");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(namesIn(temp.path()), QStringList{"Quorvel.ini"});
}

TEST_F(AtomicFileTest, AnExistingFileKeepsItsModeOrGetsTheOneThatIsAlwaysSet) {
    struct Case {
        ModeRule rule;
        mode_t expected;
    };
    for (const Case& c : {Case{ModeRule::KeepExisting, 0604}, Case{ModeRule::Always, 0600}}) {
        // The new content is empty and the old is not, so bytes left over from the old file would
        // show.
        writeBytes(target, "old content, longer than the new");
        // 0604 differs from the 0600 asked for, so the two rules give different results: kept
        // under KeepExisting, overwritten under Always.
        ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0604), 0);
        AtomicFile::replace(target, "", 0600, c.rule);
        EXPECT_EQ(readBytes(target), "");
        EXPECT_EQ(modeOf(target), c.expected);
        EXPECT_EQ(namesIn(temp.path()), QStringList{"Quorvel.ini"});
    }
}

TEST_F(AtomicFileTest, RootKeepsTheOwnerAndGroupOfAnotherUsersFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    // Plain numbers are enough for chown(), no account has to exist. They differ from each other,
    // so a swapped owner and group would be noticed.
    const uid_t otherUser = 4242;
    const gid_t otherGroup = 4243;
    for (const ModeRule rule : {ModeRule::KeepExisting, ModeRule::Always}) {
        writeBytes(target, "old");
        ASSERT_EQ(chown(QFile::encodeName(target).constData(), otherUser, otherGroup), 0);
        ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0640), 0);
        AtomicFile::replace(target, "new", 0600, rule);
        EXPECT_EQ(readBytes(target), "new");
        // A file newly created by root would belong to root, so the ids have to be carried over
        // from the old one. The rule governs the mode alone: 0640 stays or becomes 0600, while the
        // owner is kept under both.
        EXPECT_EQ(statusOf(target).st_uid, otherUser);
        EXPECT_EQ(statusOf(target).st_gid, otherGroup);
        EXPECT_EQ(modeOf(target), rule == ModeRule::Always ? 0600u : 0640u);
    }
}

// A user's own file whose group the user is not in (root copied it in) is
// still replaced, in the user's own group; another user's file is not.
TEST_F(AtomicFileTest, AnOwnFileWhoseGroupIsForeignIsReplacedInTheUsersGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const uid_t user = 65534;
    const gid_t group = 65534;
    // QTemporaryDir opens its folder to the owner only; the other user must be able to create and
    // rename files in it.
    ASSERT_EQ(chmod(QFile::encodeName(temp.path()).constData(), 0777), 0);
    writeBytes(target, "old");
    // Owned by the user but in group 0, a group the child gives up, so it cannot hand that group
    // on to a new file.
    ASSERT_EQ(chown(QFile::encodeName(target).constData(), user, 0), 0);
    const QString foreign = temp.filePath("outro.ini");
    writeBytes(foreign, "old");

    // Runs one replacement as the other user and gives the child's exit code: 0 replaced, 1
    // refused with an Error, 2 rights not dropped, -1 when the child did not exit normally.
    const auto asUser = [&](const QString& path) {
        const pid_t child = fork();
        if (child == 0) {
            // The user id goes last, since without root the groups could no longer be changed.
            // Setting the real, effective and saved ids together leaves no way back to root.
            const bool dropped = setgroups(0, nullptr) == 0 &&
                                 setresgid(group, group, group) == 0 &&
                                 setresuid(user, user, user) == 0;
            // _exit() skips destructors and exit handlers, so the child neither removes the folder
            // the parent still uses nor reports as a second test run.
            if (!dropped) _exit(2);
            try {
                AtomicFile::replace(path, "new", 0600, ModeRule::Always);
            } catch (const Error&) {
                _exit(1);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(asUser(target), 0);
    EXPECT_EQ(readBytes(target), "new");
    EXPECT_EQ(statusOf(target).st_uid, user);
    EXPECT_EQ(statusOf(target).st_gid, group);
    // The folder is open to everyone, so its permissions alone would let a rename through; the
    // refusal has to come from replace() looking at the file's owner.
    EXPECT_EQ(asUser(foreign), 1) << "root's file is not the user's to replace";
    EXPECT_EQ(readBytes(foreign), "old");
}

// Nothing but a regular file is read or replaced: what stands there instead
// is left exactly as it was, and the reason names it.
TEST_F(AtomicFileTest, ALinkOrSpecialFileIsNeitherReadNorReplaced) {
    const QString real = temp.filePath("real.ini");
    writeBytes(real, "real");
    const QString link = temp.filePath("link.ini");
    ASSERT_TRUE(QFile::link(real, link));
    const QString deviceLink = temp.filePath("zero.ini");
    // /dev/zero has no end, so a read that followed this link would run on until the size bound or
    // the memory stopped it.
    ASSERT_TRUE(QFile::link("/dev/zero", deviceLink));
    const QString fifo = temp.filePath("fifo.ini");
    // Opening a pipe for reading normally blocks until a writer comes, so a plain open here would
    // hang the case.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString socketPath = temp.filePath("socket.ini");
    ASSERT_TRUE(makeSocketFile(socketPath));
    const QString folder = temp.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkdir(folder));

    struct Case {
        QString path;
        QString reason;
    };
    const Case cases[] = {
        {link, "Is a symbolic link"},    {deviceLink, "Is a symbolic link"},
        {fifo, "Is not a regular file"}, {socketPath, "Is not a regular file"},
        {folder, "Is a directory"},
    };
    for (const Case& c : cases) {
        // The same inode and mode afterwards mean the same object still stands there, not a fresh
        // one under the old name.
        const struct stat before = statusOf(c.path);
        EXPECT_EQ(reasonOf([&] { AtomicFile::readIfExists(c.path); }), c.reason)
            << c.path.toStdString();
        EXPECT_EQ(reasonOf([&] { AtomicFile::replace(c.path, "new", 0600, ModeRule::Always); }),
                  c.reason)
            << c.path.toStdString();
        const struct stat after = statusOf(c.path);
        EXPECT_EQ(after.st_mode, before.st_mode) << c.path.toStdString();
        EXPECT_EQ(after.st_ino, before.st_ino) << c.path.toStdString();
    }
    // Nothing was written through the link either, and the full list of names shows that the
    // refused calls left no temporary file.
    EXPECT_EQ(readBytes(real), "real");
    EXPECT_EQ(namesIn(temp.path()), (QStringList{"fifo.ini", "folder.ini", "link.ini", "real.ini",
                                                 "socket.ini", "zero.ini"}));
}

TEST_F(AtomicFileTest, AFileLargerThanTheBoundIsNotRead) {
    // truncate() needs an existing file. It then sets the size without content being written, so
    // the large sizes cost little.
    writeBytes(target, "");
    ASSERT_EQ(truncate(QFile::encodeName(target).constData(), AtomicFile::kMaxReadSize), 0);
    // The bound itself is still allowed; one byte more is refused.
    EXPECT_EQ(AtomicFile::readIfExists(target)->size(), AtomicFile::kMaxReadSize);
    ASSERT_EQ(truncate(QFile::encodeName(target).constData(), AtomicFile::kMaxReadSize + 1), 0);
    EXPECT_EQ(reasonOf([&] { AtomicFile::readIfExists(target); }), u"File too large");
}

TEST_F(AtomicFileTest, AFolderThatCannotHoldFilesRaisesTheSystemReason) {
    // A regular file stands where the path needs a folder, so the system refuses the path for root
    // as well.
    writeBytes(temp.filePath("file"), "x");
    EXPECT_EQ(reasonOf([&] {
                  AtomicFile::replace(temp.filePath("file/sub/Quorvel.ini"), "new", 0600,
                                      ModeRule::Always);
              }),
              u"Not a directory");
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    writeBytes(target, "old");
    const QByteArray big(64 * 1024, 'x');
    {
        // 64 KiB against a limit of 1024 bytes makes the write fail partway, when a temporary file
        // may already exist. The block ends the limit before the checks below run.
        FileSizeLimit limit(1024);
        EXPECT_THROW(AtomicFile::replace(target, big, 0600, ModeRule::Always), Error);
    }
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(namesIn(temp.path()), QStringList{"Quorvel.ini"});
}

TEST_F(AtomicFileTest, ReadGivesContentOrNothingWhenMissing) {
    // A missing file is an empty optional, not an Error, which keeps it distinct from a file with
    // no content.
    EXPECT_FALSE(AtomicFile::readIfExists(target).has_value());
    // The explicit length 3 keeps the zero byte; without it QByteArray would stop at "a" and the
    // case would not show that binary content survives.
    writeBytes(target, QByteArray("a\0b", 3));
    EXPECT_EQ(AtomicFile::readIfExists(target).value(), QByteArray("a\0b", 3));
}

}  // namespace
