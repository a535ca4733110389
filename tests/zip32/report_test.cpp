// What the callbacks tell the caller: progress that adds up and moves within
// a large file (service), and one clear line for every reason a source or the
// archive was lost (print).
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "engine_limits.h"
#include "zip32_harness.h"

namespace {

constexpr uint32_t kMiB = 1 << 20;
constexpr uint32_t kWhole = zip32::kWholeFileLimit;
constexpr uint32_t kBlock = zip32::kBlockSize;

class ProgressTest : public Zip32Test {};

// Whole files get one call with their size, files in blocks one call per
// block; folders add 0. The sum is the bytes of the sources.
TEST_F(ProgressTest, CallsAddUpToTheSourcesAndMoveWithinALargeFile) {
    const QList<QPair<QString, qint64>> files = {{"src/empty", 0},
                                                 {"src/small.txt", 100},
                                                 {"src/whole.bin", kWhole},
                                                 {"src/blocks.txt", 8 * kBlock + 1},
                                                 {"src/sub/more.bin", 5 * kMiB / 2}};
    qint64 total = 0;
    for (const auto& [name, size] : files) {
        writeFile(name, name.endsWith(".txt") ? textData(size, 7) : randomData(size, 8));
        total += size;
    }

    const ArchiveRun run = runArchive(path("out.zip"), {path("src/*.*")}, programOptions());

    ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    EXPECT_EQ(announcedBytes(run), static_cast<uint64_t>(total));
    QMap<QString, QList<uint32_t>> calls;
    for (const Announcement& call : run.announcements) {
        calls[QString::fromStdString(call.name)].append(call.size);
    }
    EXPECT_EQ(calls.value(entry("src/")), QList<uint32_t>({0}));
    EXPECT_EQ(calls.value(entry("src/empty")), QList<uint32_t>({0}));
    EXPECT_EQ(calls.value(entry("src/small.txt")), QList<uint32_t>({100}));
    EXPECT_EQ(calls.value(entry("src/whole.bin")), QList<uint32_t>({kWhole}));
    QList<uint32_t> blocks(8, kBlock);
    blocks.append(1);
    EXPECT_EQ(calls.value(entry("src/blocks.txt")), blocks);
    EXPECT_EQ(calls.value(entry("src/sub/more.bin")), QList<uint32_t>({5 * kMiB / 2}));
    readCleanly(path("out.zip"));
}

// Cancelling in the middle of a file in blocks leaves no archive behind.
TEST_F(ProgressTest, CancelInTheMiddleOfALargeFile) {
    writeFile("src/large.txt", textData(kWhole + 12 * kBlock, 9));
    const ArchiveRun run =
        runArchive(path("out.zip"), {path("src/large.txt")}, programOptions(), 5);
    EXPECT_EQ(run.result, ZP_RESULT_NO_ARCHIVE);
    EXPECT_EQ(run.announcements.size(), 6u);
    EXPECT_EQ(run.lines, QStringList({"zip error: cancelled, no archive written"}));
    EXPECT_EQ(folderListing(), QStringList({"src"}));
}

class ReasonsTest : public Zip32Test {
protected:
    void SetUp() override { writeFile("src/a.txt", textData(5000, 1)); }
};

TEST_F(ReasonsTest, MissingSourceNamesItAndTheSystemsReason) {
    const ArchiveRun run =
        runArchive(path("out.zip"), {path("src/a.txt"), path("src/gone.txt")}, programOptions());
    EXPECT_EQ(run.result, ZP_RESULT_SOURCES_MISSING);
    EXPECT_EQ(run.lines, QStringList({"name not matched: " + path("src/gone.txt") +
                                      " (No such file or directory)"}));
}

TEST_F(ReasonsTest, PathTooLong) {
    const QString longName = path("src/" + QString(300, 'n') + ".txt");
    const ArchiveRun run =
        runArchive(path("out.zip"), {path("src/a.txt"), longName}, programOptions());
    EXPECT_EQ(run.result, ZP_RESULT_SOURCES_MISSING);
    EXPECT_EQ(run.lines, QStringList({"name not matched: " + longName +
                                      " (path too long: File name too long)"}));
}

TEST_F(ReasonsTest, UnreadableFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "running as root, which reads files of any mode";
    writeFile("src/secret.txt", "secret");
    ASSERT_EQ(::chmod(path("src/secret.txt").toUtf8().constData(), 0), 0);
    const ArchiveRun run = runArchive(path("out.zip"), {path("src/*.*")}, programOptions());
    EXPECT_EQ(run.result, ZP_RESULT_SOURCES_MISSING);
    EXPECT_EQ(run.lines, QStringList({"could not read " + path("src/secret.txt") +
                                      " (Permission denied), not added"}));
}

TEST_F(ReasonsTest, MissingTargetFolder) {
    const ArchiveRun run =
        runArchive(path("nowhere/out.zip"), {path("src/a.txt")}, programOptions());
    EXPECT_EQ(run.result, ZP_RESULT_NO_ARCHIVE);
    EXPECT_EQ(run.lines, QStringList({"zip error: cannot write the archive into the folder " +
                                      path("nowhere") + ": No such file or directory"}));
}

TEST_F(ReasonsTest, TargetFolderIsAFile) {
    writeFile("file", "x");
    const ArchiveRun run = runArchive(path("file/out.zip"), {path("src/a.txt")}, programOptions());
    EXPECT_EQ(run.result, ZP_RESULT_NO_ARCHIVE);
    EXPECT_EQ(run.lines, QStringList({"zip error: cannot write the archive into the folder " +
                                      path("file") + ": Not a directory"}));
}

// A path's bytes that are not UTF-8, and its control characters, are shown
// escaped: the line stays UTF-8, and no name can start a line of its own or
// send a terminal a command.
TEST_F(ReasonsTest, LinesShowPathsEscaped) {
    static QList<QByteArray> printed;
    printed.clear();
    const Zip32Library& lib = Zip32Library::get();
    ZPOPT options = programOptions();
    ASSERT_TRUE(lib.setOptions(&options));
    ZIPUSERFUNCTIONS callbacks{};
    callbacks.print = [](const char* buffer, uint32_t size) -> int32_t {
        EXPECT_EQ(std::strlen(buffer), size);
        printed.append(QByteArray(buffer, size));
        return static_cast<int32_t>(size);
    };
    lib.init(&callbacks);
    const QByteArray folder = path("src/").toUtf8();
    QByteArray target = path("out.zip").toUtf8();
    QByteArray good = path("src/a.txt").toUtf8();
    QByteArray latin1 = folder + "caf\xe9.txt";  // "café" in Latin-1
    QByteArray escape = folder + "a\x1b[31m\x7f";
    QByteArray forged = folder + "x\nzip error: cancelled, no archive written\r";
    char* names[] = {good.data(), latin1.data(), escape.data(), forged.data()};

    EXPECT_EQ(lib.archive(ZCL{4, target.data(), names}), ZP_RESULT_SOURCES_MISSING);

    const QByteArray missing = " (No such file or directory)";
    EXPECT_EQ(printed, QList<QByteArray>(
                           {"name not matched: " + folder + "caf\\xE9.txt" + missing,
                            "name not matched: " + folder + "a\\x1B[31m\\x7F" + missing,
                            "name not matched: " + folder +
                                "x\\x0Azip error: cancelled, no archive written\\x0D" + missing}));
}

// A tmpfs mounted on a folder of the scratch folder for one test, as root only.
class SmallDisk {
public:
    // Empty when mounted; otherwise why not, for GTEST_SKIP.
    std::string mount(const QString& at, const char* options) {
        if (::geteuid() != 0) return "needs root to mount a small tmpfs";
        at_ = at.toUtf8();
        if (::mount("tmpfs", at_.constData(), "tmpfs", 0, options) != 0) {
            const std::string reason =
                std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
            at_.clear();
            return reason;
        }
        return {};
    }
    ~SmallDisk() {
        if (!at_.isEmpty()) ::umount2(at_.constData(), MNT_DETACH);
    }

private:
    QByteArray at_;
};

// On a full disk: the write error with the system's reason, no archive and
// no temporary file left, and the earlier archive kept.
TEST_F(ReasonsTest, FullDisk) {
    makeFolder("small");
    SmallDisk disk;
    if (const std::string why = disk.mount(path("small"), "size=1m"); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const QString target = path("small/out.zip");
    ASSERT_EQ(runArchive(target, {path("src/a.txt")}, programOptions()).result, ZP_RESULT_OK);
    const QByteArray earlier = sha256OfFile(target);
    writeFile("src/noise.bin", randomData(3 * kMiB, 2));

    const ArchiveRun run = runArchive(target, {path("src/*.*")}, programOptions());

    EXPECT_EQ(run.result, ZP_RESULT_NO_ARCHIVE);
    EXPECT_EQ(run.lines,
              QStringList({"zip error: could not write the archive: No space left on device"}));
    EXPECT_EQ(sha256OfFile(target), earlier);
    EXPECT_EQ(QDir(path("small")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"out.zip"}));
}

// A folder that cannot be written: read-only for root, without write
// permission for anyone else.
TEST_F(ReasonsTest, UnwritableTargetFolder) {
    makeFolder("locked");
    SmallDisk disk;
    QString reason = "Permission denied";
    if (::geteuid() == 0) {
        if (const std::string why = disk.mount(path("locked"), "ro"); !why.empty()) {
            GTEST_SKIP() << why;
        }
        reason = "Read-only file system";
    } else {
        ASSERT_EQ(::chmod(path("locked").toUtf8().constData(), 0555), 0);
    }

    const ArchiveRun run =
        runArchive(path("locked/out.zip"), {path("src/a.txt")}, programOptions());

    EXPECT_EQ(run.result, ZP_RESULT_NO_ARCHIVE);
    EXPECT_EQ(run.lines, QStringList({"zip error: cannot write the archive into the folder " +
                                      path("locked") + ": " + reason}));
}

}  // namespace
