#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "backup/retention.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

class RetentionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid() && outside.isValid()); }

    // A file `name` in the folder, modified `daysAgo` days ago.
    QString file(const QString& name, int daysAgo) {
        const QString path = folder.filePath(name);
        writeBytes(path, "PK");
        QFile handle(path);
        EXPECT_TRUE(handle.open(QIODevice::ReadWrite));
        EXPECT_TRUE(handle.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo),
                                       QFileDevice::FileModificationTime));
        return path;
    }

    QTemporaryDir folder;
    QTemporaryDir outside;
};

TEST_F(RetentionTest, DeletesOnlyTheProgramsOldestArchivesBeyondN) {
    const QString written = file(QStringLiteral("Backup_14122026103000.zip"), 0);
    file(QStringLiteral("Backup_Sáb.zip"), 1);
    file(QStringLiteral("Backup_1122026.zip"), 2);
    file(QStringLiteral("Backup_01122026.zip"), 3);
    file(QStringLiteral("Backup_Seg.zip"), 4);
    const QStringList foreign{"Backup_notes.zip", "Backup_12.txt",      "Backup_123456789.zip",
                              "backup_Seg.zip",   "Backup_Seg.zip.tmp", "Backup_123456.zip",
                              "Backup_Sab.zip",   "Backup_Domingo.zip"};
    for (const QString& name : foreign) file(name, 30);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Backup_Dom.zip")));
    const QString precious = outside.filePath("precious.zip");
    writeBytes(precious, "PK");
    ASSERT_TRUE(QFile::link(precious, folder.filePath("Backup_Qua.zip")));

    const RetentionResult result = removeOldArchives(folder.path(), 3, written);

    EXPECT_EQ(result.removed, (QStringList{folder.filePath("Backup_01122026.zip"),
                                           folder.filePath("Backup_Seg.zip")}));
    EXPECT_TRUE(result.failures.isEmpty());
    QStringList survivors = foreign;
    survivors << "Backup_14122026103000.zip"
              << "Backup_Sáb.zip"
              << "Backup_1122026.zip"
              << "Backup_Dom.zip"
              << "Backup_Qua.zip";
    survivors.sort();
    EXPECT_EQ(namesIn(folder.path()), survivors);
    EXPECT_EQ(readBytes(precious), "PK");
}

TEST_F(RetentionTest, TheArchiveJustWrittenIsKeptWhateverItsTime) {
    const QString written = file(QStringLiteral("Backup_Ter.zip"), 9);
    file(QStringLiteral("Backup_Qua.zip"), 1);
    file(QStringLiteral("Backup_Qui.zip"), 2);

    const RetentionResult result = removeOldArchives(folder.path(), 1, written);

    EXPECT_EQ(namesIn(folder.path()), QStringList{"Backup_Ter.zip"});
    EXPECT_EQ(result.removed.size(), 2);
}

TEST_F(RetentionTest, NoneOrZeroKeepsAll) {
    const QString written = file(QStringLiteral("Backup_Ter.zip"), 0);
    file(QStringLiteral("Backup_Qua.zip"), 1);
    for (int keep : {0, -1, 2, 5}) {
        const RetentionResult result = removeOldArchives(folder.path(), keep, written);
        EXPECT_TRUE(result.removed.isEmpty()) << keep;
        EXPECT_EQ(namesIn(folder.path()).size(), 2) << keep;
    }
}

}  // namespace
