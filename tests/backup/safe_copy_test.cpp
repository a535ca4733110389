// The secondary copy: whole or not at all, and an earlier copy of the same
// name kept until the new one is complete.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "backup/safe_copy.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

class SafeCopyTest : public ::testing::Test {
protected:
    QString source() const { return from.filePath("Backup_1.zip"); }
    QString target() const { return to.filePath("Backup_1.zip"); }

    // Three blocks and a bit, so the copy loops.
    const QByteArray bytes = QByteArray(3 * (1 << 20) + 17, 'q');
    QTemporaryDir from, to;
};

TEST_F(SafeCopyTest, CopiesEveryByteAndLeavesNoTemporaryFile) {
    writeBytes(source(), bytes);
    writeBytes(target(), "cópia anterior");
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(safeCopy(source(), target(), cancel), QString());
    EXPECT_EQ(readBytes(target()), bytes);
    EXPECT_EQ(namesIn(to.path()), QStringList{"Backup_1.zip"});
}

TEST_F(SafeCopyTest, ACancelledCopyKeepsTheEarlierCopyAndLeavesNoTemporaryFile) {
    writeBytes(source(), bytes);
    writeBytes(target(), "cópia anterior");
    const std::atomic<bool> cancel{true};
    EXPECT_EQ(safeCopy(source(), target(), cancel), "the copy was cancelled");
    EXPECT_EQ(readBytes(target()), "cópia anterior");
    EXPECT_EQ(namesIn(to.path()), QStringList{"Backup_1.zip"});
}

TEST_F(SafeCopyTest, AMissingSourceIsAReasonAndTouchesNoTarget) {
    const std::atomic<bool> cancel{false};
    EXPECT_FALSE(safeCopy(source(), target(), cancel).isEmpty());
    EXPECT_TRUE(namesIn(to.path()).isEmpty());
}

}  // namespace
