// Exclusion patterns in the command record ("-x " names) and the library's
// own files: earlier archives and temporary archives never go into a backup
// whose target folder lies inside a source.
#include <sys/stat.h>
#include <unistd.h>

#include <QSet>

#include "zip32_harness.h"

namespace {

QString exclude(const QString& pattern) {
    return "-x " + pattern;
}

class ExclusionsTest : public Zip32Test {
protected:
    ArchiveRun archive(const QString& target, const QStringList& names) {
        const ArchiveRun run = runArchive(target, names, programOptions());
        EXPECT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
        return run;
    }
};

// The program's case: its primary folder inside a source, holding earlier
// archives and a temporary archive left by a crash.
TEST_F(ExclusionsTest, PrimaryFolderInsideASourceHoldsNoArchives) {
    writeFile("home/docs/a.txt", textData(4000, 1));
    writeFile("home/backups/Backup_01.zip", randomData(3000, 2));
    writeFile("home/backups/Backup_02.zip", randomData(3000, 3));
    writeFile("home/backups/.Backup_x.zip.abc.tmp", randomData(3000, 4));
    writeFile("home/backups/notes.txt", "kept");
    const QString primary = path("home/backups");
    const QString target = primary + "/Backup_x.zip";
    const QStringList names = {exclude(primary + "/Backup_*.zip"),
                               exclude(primary + "/.Backup_*.zip.*.tmp"), path("home/*.*")};
    const QSet<QString> expected = {entry("home/"), entry("home/docs/"), entry("home/docs/a.txt"),
                                    entry("home/backups/"), entry("home/backups/notes.txt")};

    const ArchiveRun first = archive(target, names);

    EXPECT_EQ(first.lines,
              QStringList({"left out 2 files matching " + primary + "/Backup_*.zip",
                           "left out 1 file matching " + primary + "/.Backup_*.zip.*.tmp"}));
    EXPECT_EQ(nameSet(readCleanly(target)), expected);

    // The next run finds its own earlier archive there too.
    const ArchiveRun second = archive(target, names);

    EXPECT_EQ(second.lines,
              QStringList({"left out 3 files matching " + primary + "/Backup_*.zip",
                           "left out 1 file matching " + primary + "/.Backup_*.zip.*.tmp"}));
    EXPECT_EQ(nameSet(readCleanly(target)), expected);
    // Exclusion names are not sources: nothing is reported missing.
    EXPECT_EQ(second.result, ZP_RESULT_OK);
}

// Without any pattern: neither the archive being replaced nor a temporary
// archive of the same target is archived; this call's own temporary file
// does not exist yet while the sources are walked.
TEST_F(ExclusionsTest, OwnFilesStayOutWithoutPatterns) {
    writeFile("d/a.txt", "a");
    writeFile("d/.out.zip.0123456789abcdef.tmp", randomData(2000, 5));
    writeFile("d/.other.zip.0123456789abcdef.tmp", "someone else's");
    const QString target = path("d/out.zip");

    archive(target, {path("d/*.*")});
    const ArchiveRun run = archive(target, {path("d/*.*")});

    EXPECT_EQ(run.lines, QStringList({"left out 1 file matching " + path("d/.out.zip.*.tmp")}));
    EXPECT_EQ(
        nameSet(readCleanly(target)),
        QSet<QString>({entry("d/"), entry("d/a.txt"), entry("d/.other.zip.0123456789abcdef.tmp")}));
}

// "*" and "?" match within one part of the path; a folder that matches is
// left out with everything below it, and counts as one folder.
TEST_F(ExclusionsTest, WildcardsMatchWithinOnePart) {
    writeFile("d/x.log", "x");
    writeFile("d/y.txt", "y");
    writeFile("d/sub/z.log", "z");
    writeFile("d/cache/1.bin", "1");
    writeFile("d/cache/2/3.bin", "3");
    writeFile("d/c1/keep.txt", "k");

    const ArchiveRun run =
        archive(path("out.zip"), {path("d/*.*"), exclude(path("d/*.log")), exclude(path("d/cach?")),
                                  exclude(path("d/nothing*"))});

    EXPECT_EQ(run.lines, QStringList({"left out 1 file matching " + path("d/*.log"),
                                      "left out 1 folder matching " + path("d/cach?")}));
    EXPECT_EQ(nameSet(readCleanly(path("out.zip"))),
              QSet<QString>({entry("d/"), entry("d/y.txt"), entry("d/sub/"), entry("d/sub/z.log"),
                             entry("d/c1/"), entry("d/c1/keep.txt")}));
}

TEST_F(ExclusionsTest, FilesAndFoldersAreCountedApart) {
    writeFile("d/old-1/a", "a");
    writeFile("d/old-2", "b");
    writeFile("d/old-3", "c");
    writeFile("d/new", "d");

    const ArchiveRun run = archive(path("out.zip"), {path("d/*.*"), exclude(path("d/old-*"))});

    EXPECT_EQ(run.lines,
              QStringList({"left out 2 files and 1 folder matching " + path("d/old-*")}));
    EXPECT_EQ(nameSet(readCleanly(path("out.zip"))), QSet<QString>({entry("d/"), entry("d/new")}));
}

// A pattern written through a link matches where the link leads, and a
// source reached through a listed link is matched where it really is.
TEST_F(ExclusionsTest, LinksOnEitherSideAreSeenThrough) {
    writeFile("real/keep.txt", "k");
    writeFile("real/Backup_1.zip", "z");
    ASSERT_EQ(::symlink(path("real").toUtf8().constData(), path("alias").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(path("real").toUtf8().constData(), path("other").toUtf8().constData()), 0);

    // The source is the real folder, the pattern goes through a link.
    const ArchiveRun viaPattern =
        archive(path("out.zip"), {path("real/*.*"), exclude(path("alias/Backup_*.zip"))});
    EXPECT_EQ(viaPattern.lines,
              QStringList({"left out 1 file matching " + path("alias/Backup_*.zip")}));
    EXPECT_EQ(nameSet(readCleanly(path("out.zip"))),
              QSet<QString>({entry("real/"), entry("real/keep.txt")}));

    // The source is a listed link, the pattern names the real folder.
    const ArchiveRun viaSource =
        archive(path("out.zip"), {path("other"), exclude(path("real/Backup_*.zip"))});
    EXPECT_EQ(viaSource.lines,
              QStringList({"left out 1 file matching " + path("real/Backup_*.zip")}));
    EXPECT_EQ(nameSet(readCleanly(path("out.zip"))),
              QSet<QString>({entry("other/"), entry("other/keep.txt")}));
}

// A listed name that an exclusion matches is left out too, and a call whose
// every source is left out writes no archive.
TEST_F(ExclusionsTest, EverythingLeftOutWritesNoArchive) {
    writeFile("d/Backup_1.zip", "z");
    const ArchiveRun run =
        runArchive(path("out.zip"), {exclude(path("d/Backup_*.zip")), path("d/Backup_1.zip")},
                   programOptions());
    EXPECT_EQ(run.result, ZP_RESULT_NO_ARCHIVE);
    EXPECT_EQ(run.lines, QStringList({"left out 1 file matching " + path("d/Backup_*.zip"),
                                      "zip error: nothing to archive, no archive written"}));
}

// "./-x name" names a file whose name begins with "-x ".
TEST_F(ExclusionsTest, DotSlashNamesAFileThatLooksLikeAnExclusion) {
    writeFile("-x odd", "odd");
    ZPOPT options = programOptions();
    const QByteArray root = dir_.path().toUtf8();
    options.rootDir = root.constData();
    const ArchiveRun run = runArchive(path("out.zip"), {"./-x odd"}, options);
    EXPECT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    EXPECT_EQ(readCleanly(path("out.zip")).names(), QStringList({"-x odd"}));
}

}  // namespace
