// Which items a list of names selects, under which entry names, and how the
// options shape them.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QSet>
#include <cstring>

#include "zip32_harness.h"

namespace {

// Bit 11 of a ZIP entry's general purpose flags, which marks the name as UTF-8.
constexpr int kUtf8Flag = 0x800;

class SelectionTest : public Zip32Test {
protected:
    // Always writes to out.zip in the scratch folder, so a second call within a test replaces the
    // archive of the first. The check is an EXPECT because ASSERT macros work only in functions
    // that return void. A failed run therefore still goes on to be read.
    ZipReport archive(const QStringList& names, const ZPOPT& options = programOptions()) {
        const ArchiveRun run = runArchive(path("out.zip"), names, options);
        EXPECT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
        return readCleanly(path("out.zip"));
    }
};

TEST_F(SelectionTest, FolderPatternTakesTheWholeTree) {
    QString deep = "docs";
    // Builds docs/n1/n2/.../n10, a chain of ten nested folders with a file only at its end.
    for (int level = 1; level <= 10; ++level) deep += "/n" + QString::number(level);
    writeFile("docs/a.txt", "alpha");
    writeFile(deep + "/deep.txt", "deep");
    makeFolder("docs/empty");
    writeFile("docs/ação/日本語 файл.txt", "names");
    ASSERT_EQ(::symlink("a.txt", path("docs/link").toUtf8().constData()), 0);
    // A link to its own folder: following it would lead back into docs again and again. The
    // expected set holds it once, as a plain entry with nothing below it.
    ASSERT_EQ(::symlink(".", path("docs/loop").toUtf8().constData()), 0);

    const ZipReport report = archive({path("docs/*.*")});

    QSet<QString> expected = {entry("docs/"),
                              entry("docs/a.txt"),
                              entry("docs/empty/"),
                              entry("docs/ação/"),
                              entry("docs/ação/日本語 файл.txt"),
                              entry("docs/link"),
                              entry("docs/loop"),
                              entry(deep + "/deep.txt")};
    // Climbs from the deepest folder, dropping the last path part each time: docs/n1/n2 becomes
    // docs/n1, then docs, where the loop ends. It adds the ten nested folders; docs/ itself is
    // already in the set.
    for (QString folder = deep; folder != "docs"; folder = folder.section('/', 0, -2)) {
        expected.insert(entry(folder + "/"));
    }
    EXPECT_EQ(nameSet(report), expected);
    const auto entries = report.byName();
    EXPECT_TRUE(entries.value(entry("docs/empty/")).isDir);
    EXPECT_EQ(entries.value(entry(deep + "/deep.txt")).sha256, sha256OfBytes("deep"));
    const ZipEntryInfo named = entries.value(entry("docs/ação/日本語 файл.txt"));
    EXPECT_EQ(named.sha256, sha256OfBytes("names"));
    EXPECT_TRUE(named.flags & kUtf8Flag);
    const ZipEntryInfo link = entries.value(entry("docs/link"));
    EXPECT_TRUE(S_ISLNK(link.mode));
    // The data of a link's entry is the path it points to, not the contents of the target, so the
    // hash is of the text "a.txt" and not of "alpha".
    EXPECT_EQ(link.sha256, sha256OfBytes("a.txt"));
    EXPECT_EQ(entries.value(entry("docs/loop")).sha256, sha256OfBytes("."));
}

TEST_F(SelectionTest, EntriesKeepUnixPermissions) {
    writeFile("f/private.txt", "secret");
    writeFile("f/script.sh", "#!/bin/sh\n");
    ::chmod(path("f/private.txt").toUtf8().constData(), 0640);
    ::chmod(path("f/script.sh").toUtf8().constData(), 0755);
    ::chmod(path("f").toUtf8().constData(), 0750);

    const auto entries = archive({path("f/*.*")}).byName();

    // The mode must hold the file type as well as the permission bits. The permissions were set
    // with chmod, which the umask does not affect, so the exact values can be compared.
    EXPECT_EQ(entries.value(entry("f/private.txt")).mode, S_IFREG | 0640u);
    EXPECT_EQ(entries.value(entry("f/script.sh")).mode, S_IFREG | 0755u);
    EXPECT_EQ(entries.value(entry("f/")).mode, S_IFDIR | 0750u);
}

struct PatternCase {
    const char* label;
    const char* name;  // relative to the scratch folder
    int recurse;
    // A trailing slash stands for a folder entry, as in the archive's own names.
    QStringList expected;  // relative paths
};

void PrintTo(const PatternCase& c, std::ostream* out) {
    *out << c.label;
}

const PatternCase kPatternCases[] = {
    {"pattern in its folder only", "p/*.txt", 0, {"p/a.txt", "p/x.txt/", "p/x.txt/inner.bin"}},
    {"pattern in every subfolder",
     "p/*.txt",
     1,
     {"p/a.txt", "p/x.txt/", "p/x.txt/inner.bin", "p/sub/c.txt"}},
    {"recursion mode 2 like mode 1",
     "p/*.txt",
     2,
     {"p/a.txt", "p/x.txt/", "p/x.txt/inner.bin", "p/sub/c.txt"}},
    {"question mark is one character", "p/?.log", 0, {"p/b.log"}},
    {"star alone takes the folder",
     "p/*",
     0,
     {"p/", "p/a.txt", "p/b.log", "p/sub/", "p/sub/c.txt", "p/sub/d.log", "p/x.txt/",
      "p/x.txt/inner.bin"}},
    {"folder named without pattern", "p/sub", 0, {"p/sub/", "p/sub/c.txt", "p/sub/d.log"}},
    {"trailing slash on a folder", "p/sub/", 0, {"p/sub/", "p/sub/c.txt", "p/sub/d.log"}},
    {"one file", "p/a.txt", 0, {"p/a.txt"}},
    {"dot segments resolved", "p/sub/../a.txt", 0, {"p/a.txt"}},
};

class PatternsTest : public SelectionTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternsTest, SelectExactlyTheseEntries) {
    writeFile("p/a.txt", "a");
    writeFile("p/b.log", "b");
    writeFile("p/sub/c.txt", "c");
    writeFile("p/sub/d.log", "d");
    writeFile("p/x.txt/inner.bin", "inner");
    ZPOPT options = programOptions();
    options.recurse = GetParam().recurse;

    const ZipReport report = archive({path(GetParam().name)}, options);

    QSet<QString> expected;
    for (const QString& relative : GetParam().expected) {
        // The slash is taken off before entry() turns the path into an entry name, and is put back
        // afterwards: "p/sub/" becomes entry("p/sub") + '/'.
        expected.insert(relative.endsWith('/') ? entry(relative.chopped(1)) + '/'
                                               : entry(relative));
    }
    // Comparing whole sets catches entries that should not be there as well as missing ones.
    EXPECT_EQ(nameSet(report), expected);
}

INSTANTIATE_TEST_SUITE_P(Names, PatternsTest, ::testing::ValuesIn(kPatternCases),
                         labelOf<PatternCase>);

class OptionsTest : public SelectionTest {
protected:
    void SetUp() override {
        writeFile("base/docs/a.txt", "a");
        writeFile("base/docs/sub/b.txt", "b");
        makeFolder("base/docs/empty");
    }
};

TEST_F(OptionsTest, NoFolderEntries) {
    ZPOPT options = programOptions();
    options.flags[ZP_FLAG_NO_DIR_ENTRIES] = -1;
    const ZipReport report = archive({path("base/docs/*.*")}, options);
    EXPECT_EQ(nameSet(report),
              QSet<QString>({entry("base/docs/a.txt"), entry("base/docs/sub/b.txt")}));
}

TEST_F(OptionsTest, JunkFoldersGivesBareNames) {
    ZPOPT options = programOptions();
    options.flags[ZP_FLAG_JUNK_DIR] = -1;
    const ZipReport report = archive({path("base/docs/*.*")}, options);
    // The folder entries vanish too, although ZP_FLAG_NO_DIR_ENTRIES is not set: without its path,
    // a folder has no name left to store.
    EXPECT_EQ(nameSet(report), QSet<QString>({"a.txt", "b.txt"}));
}

// Both a.txt files shrink to the same bare name. The first, docs/a.txt, keeps it, as the hash of
// "a" shows. The one in sub is left out and named in the output, and the result says that sources
// are missing, yet the archive is still written with the other files.
TEST_F(OptionsTest, JunkFoldersReportsAClashInsteadOfADuplicate) {
    writeFile("base/docs/sub/a.txt", "another a");
    ZPOPT options = programOptions();
    options.flags[ZP_FLAG_JUNK_DIR] = -1;

    const ArchiveRun run = runArchive(path("out.zip"), {path("base/docs/*.*")}, options);

    EXPECT_EQ(run.result, ZP_RESULT_SOURCES_MISSING);
    EXPECT_TRUE(run.lines.join('\n').contains(path("base/docs/sub/a.txt")));
    const ZipReport report = readZip(path("out.zip"));
    EXPECT_EQ(nameSet(report), QSet<QString>({"a.txt", "b.txt"}));
    EXPECT_EQ(report.byName().value("a.txt").sha256, sha256OfBytes("a"));
}

TEST_F(OptionsTest, RootFolderMakesNamesRelative) {
    ZPOPT options = programOptions();
    // options.rootDir holds only a pointer, so this byte array has to outlive the call to
    // archive().
    const QByteArray root = path("base").toUtf8() + "/";
    options.rootDir = root.constData();
    // An absolute name below the root, and a name relative to the root.
    const ZipReport report = archive({path("base/docs/sub/*.*"), "docs/a.txt"}, options);
    EXPECT_EQ(nameSet(report), QSet<QString>({"docs/sub/", "docs/sub/b.txt", "docs/a.txt"}));
}

TEST_F(OptionsTest, ExtraAttributesOnlyWhenNotExcluded) {
    ZPOPT options = programOptions();
    // The loop binds to a data member of the temporary report, which keeps the whole report alive
    // until the loop ends.
    for (const ZipEntryInfo& e : archive({path("base/docs/*.*")}, options).entries) {
        EXPECT_GT(e.extraLength, 0) << e.name.toStdString();
    }
    options.flags[ZP_FLAG_EXCLUDE_EXTRA_ATTRIBUTES] = -1;
    for (const ZipEntryInfo& e : archive({path("base/docs/*.*")}, options).entries) {
        EXPECT_EQ(e.extraLength, 0) << e.name.toStdString();
    }
}

TEST_F(OptionsTest, VerbosePrintsEachEntryUnlessQuiet) {
    ZPOPT options = programOptions();
    options.flags[ZP_FLAG_VERBOSE] = -1;
    const ArchiveRun verbose = runArchive(path("out.zip"), {path("base/docs/*.*")}, options);
    EXPECT_EQ(verbose.result, ZP_RESULT_OK);
    // One line for each of the five entries, folders included.
    EXPECT_EQ(verbose.lines.size(), 5);
    EXPECT_TRUE(verbose.lines.join('\n').contains("adding: " + entry("base/docs/sub/b.txt")));

    // The verbose flag is still set from the first run, so this shows that quiet wins when both
    // are on.
    options.flags[ZP_FLAG_QUIET] = -1;
    const ArchiveRun quiet = runArchive(path("out.zip"), {path("base/docs/*.*")}, options);
    EXPECT_EQ(quiet.result, ZP_RESULT_OK);
    EXPECT_TRUE(quiet.lines.isEmpty()) << quiet.lines.join('\n').toStdString();
}

TEST_F(SelectionTest, OverlappingNamesGiveEachEntryOnce) {
    writeFile("d/a.txt", "a");
    writeFile("d/sub/b.txt", "b");
    const ZipReport report =
        archive({path("d/*.*"), path("d/a.txt"), path("d/sub/*.*"), path("d/*.*")});
    // The first name alone gives all four entries: d/, d/a.txt, d/sub/ and d/sub/b.txt. The list
    // is counted as well as the set, because a duplicate would lengthen the list while the set
    // stayed at 4.
    EXPECT_EQ(report.entries.size(), 4);
    EXPECT_EQ(nameSet(report).size(), 4);
}

TEST_F(SelectionTest, ArchiveInsideTheSourceFolderIsNotArchivedIntoItself) {
    writeFile("d/a.txt", "a");
    const QStringList names = {path("d/*.*")};
    ASSERT_EQ(runArchive(path("d/out.zip"), names, programOptions()).result, ZP_RESULT_OK);
    // The second run matters most: by now the first archive lies in the folder being archived and
    // matches the pattern.
    ASSERT_EQ(runArchive(path("d/out.zip"), names, programOptions()).result, ZP_RESULT_OK);

    const ZipReport report = readCleanly(path("d/out.zip"));
    EXPECT_EQ(nameSet(report), QSet<QString>({entry("d/"), entry("d/a.txt")}));
}

// Special files hold no data to lose, so the run stays complete, as tar's
// does; each is named so that the user knows it is not in the archive.
TEST_F(SelectionTest, SpecialFilesInsideAFolderAreSkippedAndNamed) {
    writeFile("d/a.txt", "a");
    ASSERT_EQ(::mkfifo(path("d/pipe").toUtf8().constData(), 0600), 0);
    const QByteArray socketPath = path("d/sub/socket").toUtf8();
    // The folder must exist before bind(), which creates the socket file but not its parent
    // folders.
    makeFolder("d/sub");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array, so a long scratch path could overflow it. The strict
    // comparison leaves at least one byte of the zeroed structure as the terminator.
    ASSERT_LT(socketPath.size(), static_cast<qsizetype>(sizeof address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // The result is kept and checked only after close(), since a failing ASSERT returns at once
    // and would leave the descriptor open.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);  // the socket file stays
    ASSERT_EQ(bound, 0);

    const ArchiveRun run = runArchive(path("out.zip"), {path("d/*.*")}, programOptions());

    EXPECT_EQ(run.result, ZP_RESULT_OK);
    // Comparing the full list fixes the order of the messages and also shows that nothing else was
    // printed.
    EXPECT_EQ(run.lines,
              QStringList({"skipped special file: " + path("d/pipe") + " (named pipe)",
                           "skipped special file: " + path("d/sub/socket") + " (socket)"}));
    const ZipReport report = readCleanly(path("out.zip"));
    // d/sub/ keeps its folder entry although the only thing in it was skipped.
    EXPECT_EQ(nameSet(report), QSet<QString>({entry("d/"), entry("d/a.txt"), entry("d/sub/")}));
}

// A pattern's matches are named the same way.
TEST_F(SelectionTest, SpecialFileMatchedByAPatternIsSkippedAndNamed) {
    writeFile("d/a.log", "a");
    ASSERT_EQ(::mkfifo(path("d/b.log").toUtf8().constData(), 0600), 0);
    const ArchiveRun run = runArchive(path("out.zip"), {path("d/*.log")}, programOptions());
    EXPECT_EQ(run.result, ZP_RESULT_OK);
    EXPECT_EQ(run.lines,
              QStringList({"skipped special file: " + path("d/b.log") + " (named pipe)"}));
    // Unlike "*.*" on a folder, a narrower pattern adds no entry for d/ itself.
    EXPECT_EQ(nameSet(readCleanly(path("out.zip"))), QSet<QString>({entry("d/a.log")}));
}

}  // namespace
