// Files that change while the archive is written: stored as read, as valid
// entries, and reported (result 18 and a print line), never called a success.
// The change is made from inside the service callback, after the first block
// of a file in blocks has gone out: the file is then still being read, since
// the engine holds only so many blocks in flight (deflate_engine.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "engine_reach.h"
#include "zip32_harness.h"

namespace {

constexpr qint64 kBlock = zip32::kBlockSize;

enum class Change { Truncate, Append };

struct ChangeCase {
    const char* label;
    Change change;
    bool text;  // deflated in blocks; otherwise stored
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.label;
}

class ChangedWhileReadTest : public Zip32Test, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedWhileReadTest, StoredAsReadAndReported) {
    const ChangeCase& c = GetParam();
    const qint64 size = beyondReadAhead();
    const QByteArray original = c.text ? textData(size, 21) : randomData(size, 22);
    writeFile("src/a-large.bin", original);
    writeFile("src/b-small.txt", textData(20000, 23));
    const std::string largeName = entry("src/a-large.bin").toStdString();
    const QString large = path("src/a-large.bin");

    bool changed = false;
    const auto change = [&] {
        QFile file(large);
        if (c.change == Change::Truncate) {
            ASSERT_TRUE(file.resize(2 * kBlock));
        } else {
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(randomData(3 * kBlock, 24));
        }
    };
    const ArchiveRun run = runArchive(path("out.zip"), {path("src/*.*")}, programOptions(),
                                      changeAtFirstCallFor(largeName, change, changed));

    ASSERT_TRUE(changed);
    EXPECT_EQ(run.result, ZP_RESULT_SOURCES_MISSING);
    EXPECT_EQ(run.lines, QStringList({large + ": changed while being read, stored as read"}));
    const ZipReport report = readCleanly(path("out.zip"));  // CRCs and sizes hold
    const auto entries = report.byName();
    const ZipEntryInfo stored = entries.value(entry("src/a-large.bin"));
    if (c.change == Change::Truncate) {
        // What was read before the cut, and nothing after it.
        EXPECT_GE(stored.size, 2 * kBlock);
        EXPECT_LT(stored.size, size);
        EXPECT_EQ(stored.sha256, sha256OfBytes(original.left(stored.size)));
    } else {
        // The size the file had when it was selected.
        EXPECT_EQ(stored.size, size);
        EXPECT_EQ(stored.sha256, sha256OfBytes(original));
    }
    EXPECT_EQ(entries.value(entry("src/b-small.txt")).sha256,
              sha256OfFile(path("src/b-small.txt")));
    // The progress still adds up to the sizes as selected.
    EXPECT_EQ(announcedBytes(run), static_cast<uint64_t>(size + 20000));
}

const ChangeCase kChangeCases[] = {
    {"truncated, deflated", Change::Truncate, true},
    {"truncated, stored", Change::Truncate, false},
    {"grown, deflated", Change::Append, true},
    {"grown, stored", Change::Append, false},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ChangedWhileReadTest, ::testing::ValuesIn(kChangeCases),
                         labelOf<ChangeCase>);

class ChangedFileTest : public Zip32Test {};

// A small file rewritten after it was selected but before it is read: it is
// read whole as it now is, and reported.
TEST_F(ChangedFileTest, SmallFileRewrittenBeforeItIsRead) {
    writeFile("src/a-large.bin", randomData(beyondReadAhead(), 31));
    writeFile("src/b-small.txt", textData(20000, 32));
    const QByteArray rewritten = textData(12000, 33);
    const std::string largeName = entry("src/a-large.bin").toStdString();

    bool changed = false;
    const ArchiveRun run =
        runArchive(path("out.zip"), {path("src/*.*")}, programOptions(),
                   changeAtFirstCallFor(
                       largeName, [&] { writeFile("src/b-small.txt", rewritten); }, changed));

    EXPECT_EQ(run.result, ZP_RESULT_SOURCES_MISSING);
    EXPECT_EQ(run.lines, QStringList({path("src/b-small.txt") +
                                      ": changed while being read, stored as read"}));
    const auto entries = readCleanly(path("out.zip")).byName();
    EXPECT_EQ(entries.value(entry("src/b-small.txt")).sha256, sha256OfBytes(rewritten));
    EXPECT_EQ(entries.value(entry("src/a-large.bin")).sha256,
              sha256OfFile(path("src/a-large.bin")));
}

// A file touched without a change of size still counts as changed.
TEST_F(ChangedFileTest, NewModificationTimeAloneIsAChange) {
    writeFile("src/a-large.bin", randomData(beyondReadAhead(), 41));
    writeFile("src/b-small.txt", "same size");
    const std::string largeName = entry("src/a-large.bin").toStdString();
    const QByteArray small = path("src/b-small.txt").toUtf8();

    bool changed = false;
    const auto touch = [&] {
        const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, small.constData(), times, 0), 0);
    };
    const ArchiveRun run = runArchive(path("out.zip"), {path("src/*.*")}, programOptions(),
                                      changeAtFirstCallFor(largeName, touch, changed));

    EXPECT_EQ(run.result, ZP_RESULT_SOURCES_MISSING);
    EXPECT_EQ(run.lines, QStringList({path("src/b-small.txt") +
                                      ": changed while being read, stored as read"}));
    readCleanly(path("out.zip"));
}

}  // namespace
