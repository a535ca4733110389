// A tree of many small files, the case the engine's read-ahead is for
// (read_ahead.h): the archive is the same whether the files come from the
// disk or from the cache, every reader we did not write reads it whole, and a
// file changed or removed after it was fetched ahead is read and reported as
// the reader finds it.
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "engine_reach.h"
#include "outside_readers.h"
#include "zip32_harness.h"

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 150;

class ReadAheadTest : public Zip32Test {
protected:
    // Sizes from 0 to 8 KiB, text and data mixed; returns the files' paths.
    QStringList writeTree(const QString& under) {
        QStringList files;
        for (int f = 0; f < kFolders; ++f) {
            for (int i = 0; i < kFilesPerFolder; ++i) {
                const int n = f * kFilesPerFolder + i;
                const QString relative = QString("%1/d%2/f%3").arg(under).arg(f).arg(i);
                const qint64 size = (n * 2654435761u) % 8193;
                writeFile(relative, n % 7 == 0 ? randomData(size, n) : textData(size, n));
                files.append(relative);
            }
        }
        return files;
    }

    // Drops the files' pages from the cache, so the next run reads them from
    // the disk; no privilege needed, unlike dropping every cache.
    void evict(const QStringList& files) const {
        ::sync();  // only clean pages can be dropped
        for (const QString& relative : files) {
            const int fd = ::open(path(relative).toUtf8().constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0) << relative.toStdString();
            EXPECT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
            ::close(fd);
        }
    }
};

QByteArray contentsOf(const QString& file) {
    QFile in(file);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
    return in.readAll();
}

TEST_F(ReadAheadTest, ColdAndWarmRunsWriteTheSameArchiveThatOthersReadWhole) {
    const QStringList files = writeTree("src");
    evict(files);

    const ArchiveRun cold = runArchive(path("cold.zip"), {path("src/*.*")}, programOptions());
    const ArchiveRun warm = runArchive(path("warm.zip"), {path("src/*.*")}, programOptions());

    EXPECT_EQ(cold.result, ZP_RESULT_OK) << cold.lines.join('\n').toStdString();
    EXPECT_EQ(warm.result, ZP_RESULT_OK) << warm.lines.join('\n').toStdString();
    EXPECT_EQ(contentsOf(path("cold.zip")), contentsOf(path("warm.zip")));
    const ReadArchive read = readRawWithLibzip(path("cold.zip"));
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    for (const QString& relative : files) {
        EXPECT_EQ(read.entries.value(entry(relative).toUtf8()).sha256, sha256OfFile(path(relative)))
            << relative.toStdString();
    }
    EXPECT_EQ(read.entries.size(), files.size() + kFolders + 1);  // and the folders
    EXPECT_TRUE(sevenZipTests(path("cold.zip"), QString()));
    readCleanly(path("cold.zip"));
}

// The large file first holds the reader back while the small files behind
// it are fetched ahead; then one of them is rewritten and one removed.
TEST_F(ReadAheadTest, FilesChangedAfterTheyWereFetchedAheadAreReportedAsRead) {
    writeFile("src/a-large.bin", randomData(beyondReadAhead(), 51));
    const QStringList files = writeTree("src/b");
    const QString rewritten = files[kFilesPerFolder + 3];
    const QString removed = files[kFilesPerFolder + 7];  // after it in the same folder
    const QByteArray now = textData(QFileInfo(path(rewritten)).size() / 2, 52);  // read whole
    const std::string largeName = entry("src/a-large.bin").toStdString();

    bool changed = false;
    const auto change = [&] {
        writeFile(rewritten, now);
        ASSERT_TRUE(QFile::remove(path(removed)));
    };
    const ArchiveRun run = runArchive(path("out.zip"), {path("src/*.*")}, programOptions(),
                                      changeAtFirstCallFor(largeName, change, changed));

    ASSERT_TRUE(changed);
    EXPECT_EQ(run.result, ZP_RESULT_SOURCES_MISSING);
    EXPECT_EQ(run.lines,
              QStringList(
                  {path(rewritten) + ": changed while being read, stored as read",
                   "could not read " + path(removed) + " (No such file or directory), not added"}));
    const auto entries = readCleanly(path("out.zip")).byName();
    EXPECT_EQ(entries.value(entry(rewritten)).sha256, sha256OfBytes(now));
    EXPECT_FALSE(entries.contains(entry(removed)));
    EXPECT_EQ(entries.value(entry(files.last())).sha256, sha256OfFile(path(files.last())));
}

}  // namespace
