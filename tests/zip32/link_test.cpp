// Symbolic links named in the command record are followed: what they lead to
// goes into the archive under the listed name. Links met inside a folder stay
// links. A listed link that leads nowhere is a missing source.
#include <sys/stat.h>
#include <unistd.h>

#include <QSet>

#include "zip32_harness.h"

namespace {

class ListedLinksTest : public Zip32Test {
protected:
    void SetUp() override {
        writeFile("data/real.txt", textData(30000, 11));
        writeFile("data/sub/deep.txt", textData(5000, 12));
        ASSERT_EQ(::symlink("real.txt", path("data/inner").toUtf8().constData()), 0);
        makeFolder("list");
    }
    void link(const QString& target, const QString& relative) const {
        ASSERT_EQ(::symlink(target.toUtf8().constData(), path(relative).toUtf8().constData()), 0);
    }
    ZipReport archive(const QStringList& names) {
        const ArchiveRun run = runArchive(path("out.zip"), names, programOptions());
        EXPECT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
        EXPECT_TRUE(run.lines.isEmpty()) << run.lines.join('\n').toStdString();
        return readCleanly(path("out.zip"));
    }
};

TEST_F(ListedLinksTest, LinkToAFileArchivesTheFileUnderTheLinksName) {
    link("../data/real.txt", "list/file-link.txt");  // relative to the link's folder

    const ZipReport report = archive({path("list/file-link.txt")});

    ASSERT_EQ(report.names(), QStringList({entry("list/file-link.txt")}));
    const ZipEntryInfo e = report.entries[0];
    EXPECT_TRUE(S_ISREG(e.mode));
    EXPECT_EQ(e.size, 30000);
    EXPECT_EQ(e.sha256, sha256OfFile(path("data/real.txt")));
}

TEST_F(ListedLinksTest, ChainOfLinksIsFollowedToTheEnd) {
    link(path("data/real.txt"), "list/first");
    link("first", "list/second");

    const ZipReport report = archive({path("list/second")});

    ASSERT_EQ(report.entries.size(), 1);
    EXPECT_EQ(report.entries[0].name, entry("list/second"));
    EXPECT_EQ(report.entries[0].sha256, sha256OfFile(path("data/real.txt")));
}

// The folder's own links stay links, named below the listed name.
TEST_F(ListedLinksTest, LinkToAFolderArchivesTheFolderWhole) {
    link(path("data"), "list/folder-link");
    const QSet<QString> expected = {entry("list/folder-link/"), entry("list/folder-link/real.txt"),
                                    entry("list/folder-link/inner"), entry("list/folder-link/sub/"),
                                    entry("list/folder-link/sub/deep.txt")};

    for (const QString& name : {path("list/folder-link"), path("list/folder-link/*.*")}) {
        SCOPED_TRACE(name.toStdString());
        const ZipReport report = archive({name});

        EXPECT_EQ(nameSet(report), expected);
        const auto entries = report.byName();
        EXPECT_TRUE(entries.value(entry("list/folder-link/")).isDir);
        EXPECT_EQ(entries.value(entry("list/folder-link/sub/deep.txt")).sha256,
                  sha256OfFile(path("data/sub/deep.txt")));
        const ZipEntryInfo inner = entries.value(entry("list/folder-link/inner"));
        EXPECT_TRUE(S_ISLNK(inner.mode));
        EXPECT_EQ(inner.sha256, sha256OfBytes("real.txt"));
    }
}

TEST_F(ListedLinksTest, PatternInAFolderReachedThroughALink) {
    link(path("data"), "list/folder-link");
    const ZipReport report = archive({path("list/folder-link/*.txt")});
    EXPECT_EQ(nameSet(report), QSet<QString>({entry("list/folder-link/real.txt")}));
}

// A link inside a listed folder is not followed, even into another folder.
TEST_F(ListedLinksTest, LinksInsideAFolderStayLinks) {
    link(path("data"), "list/to-data");
    writeFile("list/plain.txt", "plain");

    const ZipReport report = archive({path("list/*.*")});

    EXPECT_EQ(nameSet(report),
              QSet<QString>({entry("list/"), entry("list/to-data"), entry("list/plain.txt")}));
    EXPECT_TRUE(S_ISLNK(report.byName().value(entry("list/to-data")).mode));
}

// Each is a missing source with its reason; the rest is archived.
TEST_F(ListedLinksTest, DanglingAndLoopingLinksAreMissingSources) {
    link(path("data/gone.txt"), "list/dangling");
    link("loop-b", "list/loop-a");
    link("loop-a", "list/loop-b");

    const ArchiveRun run = runArchive(
        path("out.zip"), {path("list/dangling"), path("list/loop-a"), path("data/real.txt")},
        programOptions());

    EXPECT_EQ(run.result, ZP_RESULT_SOURCES_MISSING);
    EXPECT_EQ(run.lines, QStringList({"name not matched: " + path("list/dangling") +
                                          " (link target missing: No such file or directory)",
                                      "name not matched: " + path("list/loop-a") +
                                          " (link loop: Too many levels of symbolic links)"}));
    const ZipReport report = readCleanly(path("out.zip"));
    EXPECT_EQ(report.names(), QStringList({entry("data/real.txt")}));
}

// A link to the folder that holds it is followed once; inside, it is a link.
TEST_F(ListedLinksTest, LinkToItsOwnFolderIsTakenOnce) {
    writeFile("list/a.txt", "a");
    link(".", "list/self");

    const ZipReport report = archive({path("list/self")});

    EXPECT_EQ(nameSet(report), QSet<QString>({entry("list/self/"), entry("list/self/a.txt"),
                                              entry("list/self/self")}));
    EXPECT_TRUE(S_ISLNK(report.byName().value(entry("list/self/self")).mode));
}

}  // namespace
