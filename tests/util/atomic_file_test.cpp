/*
 * Runs the file replacement against a real temporary folder and checks what is left on disk. The
 * fixture gives each test a folder of its own and one target path; a test replaces or reads there,
 * then compares content, permission bits or the folder's list of names. That list shows whether a
 * helper file stayed behind, after success as well as after a failed write.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "file_size_limit.h"
#include "platform/atomic_file.h"
#include "support/test_files.h"
#include "platform/error.h"

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    QTemporaryDir temp;
    // Initialised from temp, so temp must stay declared before it.
    QString target = temp.filePath("Quorvel.ini");
};

TEST_F(AtomicFileTest, NewFileGetsTheModeAndNoTemporaryFileRemains) {
    AtomicFile::replace(target, "new", 0600);
    EXPECT_EQ(readBytes(target), "new");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(namesIn(temp.path()), QStringList{"Quorvel.ini"});
}

TEST_F(AtomicFileTest, ExistingFileIsReplacedAndKeepsItsMode) {
    writeBytes(target, "old content, longer than the new");
    // 0604 differs from the 0600 passed to replace, so the last mode check can tell a kept mode
    // from the argument.
    ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0604), 0);
    AtomicFile::replace(target, "", 0600);
    EXPECT_EQ(readBytes(target), "");
    EXPECT_EQ(modeOf(target), 0604u);
    EXPECT_EQ(namesIn(temp.path()), QStringList{"Quorvel.ini"});
}

TEST_F(AtomicFileTest, ALinkStaysALinkAndItsFileIsReplaced) {
    const QString real = temp.filePath("real.ini");
    writeBytes(real, "old");
    ASSERT_TRUE(QFile::link(real, target));
    AtomicFile::replace(target, "new", 0600);
    EXPECT_TRUE(QFileInfo(target).isSymLink());
    EXPECT_EQ(readBytes(real), "new");
}

TEST_F(AtomicFileTest, AFolderThatCannotHoldFilesRaisesTheSystemReason) {
    writeBytes(temp.filePath("file"), "x");
    try {
        // "file" is a regular file used as a folder in the path, which the system reports as
        // ENOTDIR; the expected text is its message.
        AtomicFile::replace(temp.filePath("file/sub/Quorvel.ini"), "new", 0600);
        FAIL() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), u"Not a directory");
    }
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    writeBytes(target, "old");
    // 64 KiB against a limit of 1024 bytes makes the write fail.
    const QByteArray big(64 * 1024, 'x');
    {
        FileSizeLimit limit(1024);
        EXPECT_THROW(AtomicFile::replace(target, big, 0600), Error);
    }
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(namesIn(temp.path()), QStringList{"Quorvel.ini"});
}

TEST_F(AtomicFileTest, ReadGivesContentOrNothingWhenMissing) {
    EXPECT_FALSE(AtomicFile::readIfExists(target).has_value());
    // The explicit length 3 keeps the zero byte; without it the array would end at "a".
    writeBytes(target, QByteArray("a\0b", 3));
    EXPECT_EQ(AtomicFile::readIfExists(target).value(), QByteArray("a\0b", 3));
    EXPECT_THROW(AtomicFile::readIfExists(temp.path()), Error);  // a folder
}

}  // namespace
