// Result codes and what stays on disk when sources are missing, when no
// archive can be written and when the caller cancels; what the callbacks get.
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "zip32_harness.h"

namespace {

class FailuresTest : public Zip32Test {
protected:
    void SetUp() override {
        writeFile("src/a.txt", textData(5000, 1));
        writeFile("src/sub/b.txt", textData(7000, 2));
    }
    // An earlier archive whose bytes must survive a failed run.
    QByteArray writeEarlierArchive() {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function must return the hash.
        EXPECT_EQ(runArchive(path("out.zip"), {path("src/a.txt")}, programOptions()).result,
                  ZP_RESULT_OK);
        return sha256OfFile(path("out.zip"));
    }
};

struct MissingCase {
    const char* label;
    QStringList names;     // relative; "" stays an empty name
    const char* reported;  // a text the print callback must carry
};

// GoogleTest finds this overload by argument type and prints the label for a failing case instead
// of the struct's raw bytes.
void PrintTo(const MissingCase& c, std::ostream* out) {
    *out << c.label;
}

class MissingSourcesTest : public FailuresTest,
                           public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingSourcesTest, ArchiveTheRestAndSaySomeAreMissing) {
    // Made for every case, though only the last one names it. It lies beside src, so the patterns
    // below src never meet it.
    ASSERT_EQ(::mkfifo(path("pipe").toUtf8().constData(), 0600), 0);
    QStringList names;
    // The empty name skips path(), so the library gets a truly empty string and not one with the
    // test folder put before it.
    for (const QString& name : GetParam().names) names.append(name.isEmpty() ? name : path(name));

    const ArchiveRun run = runArchive(path("out.zip"), names, programOptions());

    EXPECT_EQ(run.result, ZP_RESULT_SOURCES_MISSING);
    EXPECT_TRUE(run.lines.join('\n').contains(GetParam().reported))
        << run.lines.join('\n').toStdString();
    const ZipReport report = readCleanly(path("out.zip"));
    // value() gives a default entry when the name is absent, so a lost src/a.txt shows here as a
    // hash that differs.
    EXPECT_EQ(report.byName().value(entry("src/a.txt")).sha256, sha256OfFile(path("src/a.txt")));
}

// Each case also lists src/a.txt, so there is always something to archive. The empty name comes
// first, which shows that a bad name does not end the run before the good one.
const MissingCase kMissingCases[] = {
    {"missing file", {"src/a.txt", "src/gone.txt"}, "gone.txt"},
    {"missing folder", {"src/a.txt", "nowhere/*.*"}, "nowhere"},
    {"pattern matching nothing", {"src/a.txt", "src/*.none"}, "*.none"},
    {"empty name", {"", "src/a.txt"}, "empty name"},
    {"pipe named directly", {"src/a.txt", "pipe"}, "pipe"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, MissingSourcesTest, ::testing::ValuesIn(kMissingCases),
                         labelOf<MissingCase>);

TEST_F(FailuresTest, NothingFoundWritesNoArchiveAndKeepsTheEarlierOne) {
    const QByteArray earlier = writeEarlierArchive();
    const ArchiveRun run =
        runArchive(path("out.zip"), {path("gone.txt"), path("none/*.*")}, programOptions());
    EXPECT_EQ(run.result, ZP_RESULT_NO_ARCHIVE);
    EXPECT_EQ(sha256OfFile(path("out.zip")), earlier);
    // The exact listing catches a leftover temporary file, which the hash of out.zip alone would
    // not show.
    EXPECT_EQ(folderListing(), QStringList({"out.zip", "src"}));
}

TEST_F(FailuresTest, MissingTargetFolderWritesNothing) {
    const ArchiveRun run = runArchive(path("nowhere/out.zip"), {path("src/*.*")}, programOptions());
    EXPECT_EQ(run.result, ZP_RESULT_NO_ARCHIVE);
    EXPECT_FALSE(run.lines.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("nowhere")));
}

TEST_F(FailuresTest, TargetThatIsAFolderWritesNothing) {
    makeFolder("taken.zip");
    const ArchiveRun run = runArchive(path("taken.zip"), {path("src/*.*")}, programOptions());
    EXPECT_EQ(run.result, ZP_RESULT_NO_ARCHIVE);
    EXPECT_TRUE(QFileInfo(path("taken.zip")).isDir());
}

TEST_F(FailuresTest, EmptyCommandWritesNothing) {
    // Calls the entry points directly to pass records with a zero or negative count or a null
    // target. Options and callbacks are set first, so the refusal comes from the command itself.
    const Zip32Library& lib = Zip32Library::get();
    ZPOPT options = programOptions();
    ASSERT_TRUE(lib.setOptions(&options));
    ZIPUSERFUNCTIONS none{};
    lib.init(&none);
    QByteArray target = path("out.zip").toUtf8();
    EXPECT_EQ(lib.archive(ZCL{0, target.data(), nullptr}), ZP_RESULT_NO_ARCHIVE);
    EXPECT_EQ(lib.archive(ZCL{-1, target.data(), nullptr}), ZP_RESULT_NO_ARCHIVE);
    char* names[] = {target.data()};
    // Here the count and the names agree and only the target is null.
    EXPECT_EQ(lib.archive(ZCL{1, nullptr, names}), ZP_RESULT_NO_ARCHIVE);
    EXPECT_FALSE(QFileInfo::exists(path("out.zip")));
}

// Cancelling at the first entry (the folder), at a large file's first block
// and at its second: a service call in the middle of a file cancels too.
class CancelTest : public FailuresTest, public ::testing::WithParamInterface<int> {};

// The parameter is the index of the service call that cancels, counted from 0. With 3, three calls
// pass and the fourth cancels, so four announcements are recorded; a fifth would mean the run went
// on after the refusal.
TEST_P(CancelTest, LeavesTheEarlierArchiveAndNoTemporaryFile) {
    // At 1 MiB a call this file would take 20 service calls, so cancelling at its second leaves
    // most of it unread.
    writeFile("src/large.bin", textData(20 << 20, 3));
    const QByteArray earlier = writeEarlierArchive();

    const ArchiveRun run =
        runArchive(path("out.zip"), {path("src/*.*")}, programOptions(), GetParam());

    EXPECT_EQ(run.result, ZP_RESULT_NO_ARCHIVE);
    EXPECT_EQ(static_cast<int>(run.announcements.size()), GetParam() + 1);
    EXPECT_TRUE(run.lines.contains("zip error: cancelled, no archive written"))
        << run.lines.join('\n').toStdString();
    EXPECT_EQ(sha256OfFile(path("out.zip")), earlier);
    EXPECT_EQ(folderListing(), QStringList({"out.zip", "src"}));
}

INSTANTIATE_TEST_SUITE_P(AtEntry, CancelTest, ::testing::Values(0, 2, 3));

// An entry's service calls follow each other, in entry order, and add up to its size.
TEST_F(FailuresTest, ServiceHearsEveryEntryInOrderOnTheCallingThread) {
    writeFile("src/large.bin", textData(12 << 20, 3));
    const ArchiveRun run = runArchive(path("out.zip"), {path("src/*.*")}, programOptions());
    ASSERT_EQ(run.result, ZP_RESULT_OK);
    EXPECT_TRUE(run.callbacksOnCallingThread);

    QList<QPair<QString, qint64>> perEntry;
    for (const Announcement& call : run.announcements) {
        const QString name = QString::fromStdString(call.name);
        // A new row starts whenever the name changes. Calls a, a, b give two rows, but a, b, a
        // would give three and fail the size check below. A folder still gets its row, with a sum
        // of 0.
        if (perEntry.isEmpty() || perEntry.last().first != name) perEntry.append({name, 0});
        perEntry.last().second += call.size;
    }
    const ZipReport report = readZip(path("out.zip"), false);
    // Fatal, because the loop uses the same index for both lists.
    ASSERT_EQ(perEntry.size(), report.entries.size());
    for (int i = 0; i < perEntry.size(); ++i) {
        EXPECT_EQ(perEntry[i].first, report.entries[i].name);
        EXPECT_EQ(perEntry[i].second, report.entries[i].size);
    }
}

// An archive holds copies of private files: new or replacing one readable by
// others, it is readable by its owner alone.
TEST_F(FailuresTest, ArchivesAreReadableByTheirOwnerAlone) {
    for (const bool earlier : {false, true}) {
        // Clears the first round's archive, so that each round starts from a known state.
        QFile::remove(path("out.zip"));
        if (earlier) {
            // The old file is then opened to other readers, so a new archive that took over its
            // mode would fail the check.
            writeEarlierArchive();
            ::chmod(path("out.zip").toUtf8().constData(), 0644);
        }
        ASSERT_EQ(runArchive(path("out.zip"), {path("src/*.*")}, programOptions()).result,
                  ZP_RESULT_OK);
        struct stat st;
        ASSERT_EQ(::stat(path("out.zip").toUtf8().constData(), &st), 0);
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those must
        // be clear too.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << (earlier ? "replacing" : "new");
        EXPECT_EQ(readZip(path("out.zip"), false).entries.size(), 4);
    }
}

}  // namespace
