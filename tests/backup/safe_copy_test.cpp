// The secondary copy: whole or not at all, and an earlier copy of the same
// name kept until the new one is complete.
#include <gtest/gtest.h>

#include <QFileInfo>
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

TEST_F(SafeCopyTest, TheCopyIsReadableByItsOwnerAlone) {
    writeBytes(source(), bytes);
    const std::atomic<bool> cancel{false};
    ASSERT_EQ(safeCopy(source(), target(), cancel), QString());
    EXPECT_EQ(modeOf(target()), 0600u);
}

// A link under the target's name, to a file that exists and to one that does
// not: the link is replaced by the copy, and what it pointed to stays as it was.
class LinkAtTheTarget : public SafeCopyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LinkAtTheTarget, IsReplacedAndItsTargetIsNeverWritten) {
    const bool pointsToAFile = GetParam();
    QTemporaryDir elsewhere;
    const QString pointed = elsewhere.filePath("precioso.txt");
    if (pointsToAFile) writeBytes(pointed, "nunca sobrescrito");
    ASSERT_TRUE(QFile::link(pointed, target()));
    writeBytes(source(), bytes);
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(safeCopy(source(), target(), cancel), QString());
    EXPECT_FALSE(QFileInfo(target()).isSymLink());
    EXPECT_EQ(readBytes(target()), bytes);
    if (pointsToAFile)
        EXPECT_EQ(readBytes(pointed), "nunca sobrescrito");
    else
        EXPECT_FALSE(QFileInfo::exists(pointed));
}

INSTANTIATE_TEST_SUITE_P(SafeCopy, LinkAtTheTarget, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "to_a_file" : "dangling"; });

}  // namespace
