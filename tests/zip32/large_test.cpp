// The ZIP64 cases: more entries than 16 bits count, an entry over 4 GiB and
// an archive whose offsets pass 4 GiB. The large inputs are sparse files, so
// the test needs no large disk for its sources.
#include <QFile>
#include <QFileInfo>

#include "zip32_harness.h"

namespace {

constexpr qint64 k4GiB = qint64{1} << 32;

class LargeTest : public Zip32Test {
protected:
    // A sparse file of `size` bytes with a marker at each end.
    void writeSparse(const QString& relative, qint64 size) {
        makeFolder(QFileInfo(path(relative)).path().mid(dir_.path().size() + 1));
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
        file.write("start of a large file");
        file.seek(size - 19);
        file.write("end of a large file");
    }
};

TEST_F(LargeTest, MoreEntriesThanSixteenBitsCount) {
    constexpr int kFolders = 66;
    constexpr int kFilesEach = 1000;
    for (int f = 0; f < kFolders; ++f) {
        makeFolder(QString("many/f%1").arg(f));
        for (int i = 0; i < kFilesEach; ++i) {
            QFile file(path(QString("many/f%1/%2.txt").arg(f).arg(i)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::number(f * kFilesEach + i));
        }
    }

    const ArchiveRun run = runArchive(path("out.zip"), {path("many/*.*")}, programOptions());

    ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    const ZipReport report = readCleanly(path("out.zip"));
    EXPECT_EQ(report.entries.size(), 1 + kFolders + kFolders * kFilesEach);
    EXPECT_EQ(report.byName().value(entry("many/f65/999.txt")).sha256,
              sha256OfBytes(QByteArray::number(65999)));
}

TEST_F(LargeTest, DeflatedEntryOverFourGiB) {
    const qint64 size = k4GiB + 3 * 1000 * 1000 + 7;
    writeSparse("big.img", size);

    const ArchiveRun run = runArchive(path("out.zip"), {path("big.img")}, programOptions());

    ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    // One service call per 1 MiB block: the 32-bit size word never overflows
    // and the calls add up to the whole size.
    constexpr qint64 kBlock = 1 << 20;
    EXPECT_EQ(static_cast<qint64>(run.announcements.size()), (size + kBlock - 1) / kBlock);
    EXPECT_EQ(announcedBytes(run), static_cast<uint64_t>(size));
    const ZipReport report = readCleanly(path("out.zip"));
    ASSERT_EQ(report.entries.size(), 1);
    EXPECT_EQ(report.entries[0].size, size);
    EXPECT_EQ(report.entries[0].method, 8);
    EXPECT_EQ(report.entries[0].sha256, sha256OfFile(path("big.img")));
}

// Stored, the large entry pushes the next entry's header past 4 GiB.
TEST_F(LargeTest, ArchiveOverFourGiB) {
    const qint64 size = k4GiB + 12345;
    writeSparse("in/a.img", size);
    writeFile("in/b.txt", textData(70000, 5));
    ZPOPT options = programOptions();
    options.level = '0';

    const ArchiveRun run = runArchive(path("out.zip"), {path("in/*.*")}, options);

    ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    EXPECT_GT(QFile(path("out.zip")).size(), size);
    const ZipReport report = readCleanly(path("out.zip"));
    const auto entries = report.byName();
    EXPECT_EQ(entries.value(entry("in/a.img")).size, size);
    EXPECT_EQ(entries.value(entry("in/a.img")).sha256, sha256OfFile(path("in/a.img")));
    EXPECT_EQ(entries.value(entry("in/b.txt")).sha256, sha256OfFile(path("in/b.txt")));
}

}  // namespace
