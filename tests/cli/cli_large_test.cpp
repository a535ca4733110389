// SIGTERM in the middle of a large archive: the job cancels cleanly.
#include <QThread>

#include <csignal>
#include <random>

#include "backup/archive_name.h"
#include "cli_fixture.h"
#include "job/job_endings.h"
#include "support/qt_print.h"

namespace {

// About 1 GB that deflate cannot shrink, so the archive takes seconds.
void writeLargeFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    std::mt19937_64 random(42);
    QByteArray block(8 << 20, Qt::Uninitialized);
    for (int i = 0; i < 128; ++i) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (qsizetype w = 0; w < block.size() / 8; ++w) words[w] = random();
        ASSERT_EQ(file.write(block), block.size());
    }
}

TEST_F(CliTest, SigtermDuringALargeArchiveKeepsTheEarlierOneAndLeavesNoTemporaryFile) {
    writeLargeFile(sources.filePath("grande.bin"));
    settingsWith(iniBase(), {sources.filePath("grande.bin")});
    // Today's weekday name: the archive the job writes would replace it.
    const QString today = backupFileName(2, QDateTime::currentDateTime());
    writeBytes(primary.filePath(today), "o de ontem");
    ChildProcess child;
    start(child, {"backup"});
    // Let it get well into the archive.
    for (int i = 0; i < 200 && namesIn(primary.path()).size() < 2; ++i) QThread::msleep(50);
    ASSERT_GE(namesIn(primary.path()).size(), 2) << "the archive never started";
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(child.waitForExit(60000), ExitCode::kInterrupted) << child.errorText().toStdString();
    EXPECT_EQ(readBytes(primary.filePath(today)), "o de ontem");
    EXPECT_EQ(namesIn(primary.path()), QStringList{today});
}

}  // namespace
