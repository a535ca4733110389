/*
 * Checks path classification, the making of list entries, and the reading and writing of the list
 * file against exact strings and bytes. Each test starts with its own temporary folder and a list
 * path inside it where nothing exists until the test creates it. The reader is fed raw bytes, and
 * the writer is checked by its bytes as well as by reading them back, so matching mistakes in the
 * two cannot cancel out. Failures come from real file-system states: a folder in the list's place,
 * a file used as a folder, and a size limit.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/error.h"
#include "support/file_size_limit.h"
#include "support/test_files.h"
#include "util/source_list.h"

namespace {

class SourceListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    QTemporaryDir temp;
    // Members are initialised in declaration order, so this must stay below `temp`, whose path it
    // uses.
    QString list = temp.filePath("arquivos.ini");
};

TEST_F(SourceListTest, TipoCaminhoTellsFilesFoldersAndInvalidPaths) {
    const QString file = temp.filePath("doc.txt");
    const QString folder = temp.filePath("pasta");
    writeBytes(file, "x");
    QDir().mkpath(folder);
    QFile::link(folder, temp.filePath("link to folder"));
    QFile::link(file, temp.filePath("link to file"));
    // The target is never created: the link itself exists but leads nowhere, and is expected to
    // count as invalid just like a missing path.
    QFile::link(temp.filePath("gone"), temp.filePath("dangling"));
    struct Case {
        QString path;
        int kind;
    };
    const Case cases[] = {
        {file, PathIsFile},
        {folder, PathIsFolder},
        {folder + "/", PathIsFolder},
        {"/", PathIsFolder},
        {" \t" + folder + "\r\n", PathIsFolder},
        {"/dev/null", PathIsFile},
        {temp.filePath("link to folder"), PathIsFolder},
        {temp.filePath("link to file"), PathIsFile},
        {temp.filePath("dangling"), PathIsInvalid},
        {temp.filePath("missing"), PathIsInvalid},
        {"", PathIsInvalid},
        {"  ", PathIsInvalid},
    };
    for (const Case& c : cases) EXPECT_EQ(TipoCaminho(c.path), c.kind) << c.path.toStdString();
}

TEST_F(SourceListTest, EntriesOfFilesAndFolders) {
    EXPECT_EQ(listEntryFor("/home/ana/a.txt", PathIsFile), u"/home/ana/a.txt");
    EXPECT_EQ(listEntryFor("/home/ana", PathIsFolder), u"/home/ana/*.*");
    // The suffix is expected after the path as it stands, so the root yields two slashes.
    EXPECT_EQ(listEntryFor("/", PathIsFolder), u"//*.*");
}

TEST_F(SourceListTest, ReadsEveryLineEndEmptyLinesAndBothEncodings) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList entries;
    };
    // A line break ends an entry rather than separating two, so a lone CR LF gives one empty entry
    // and an empty file gives none. CR LF counts as one break, but CR CR as two. The NUL case
    // passes an explicit length, since QByteArray would otherwise stop at the NUL and lose the
    // bytes after it. A line that is not valid UTF-8 falls back to Windows-1252 by itself: a lone
    // C3 becomes Ã, while C3 A9 on the next line is still é.
    const Case cases[] = {
        {"CR LF", "/a/*.*\r\n/b.txt\r\n", {"/a/*.*", "/b.txt"}},
        {"LF only, last line without break", "/a\n/b", {"/a", "/b"}},
        {"CR only and an empty line", "/a\r\r/b\r", {"/a", "", "/b"}},
        {"mixed", "/a\r\n\n/b\r/c\n", {"/a", "", "/b", "/c"}},
        {"only a line break", "\r\n", {""}},
        {"empty file", "", {}},
        {"NUL ends the list", QByteArray("/a\r\n/b\0/c\r\n", 12), {"/a", "/b"}},
        {"UTF-8", "/home/jos\xc3\xa9/M\xc3\xbasica/*.*\r\n", {u"/home/josé/Música/*.*"_qs}},
        {"UTF-8 with byte-order mark", "\xef\xbb\xbf/a\r\n", {"/a"}},
        {"Windows-1252", "/home/jos\xe9/M\xfasica/*.*\r\n", {u"/home/josé/Música/*.*"_qs}},
        {"Windows-1252, 0x80-0x9F", "/\x80\x81\x8a\x9f\r\n", {u"/\u20ac\u0081\u0160\u0178"_qs}},
        {"each line decoded on its own",
         "/caf\xc3\xa9\r\n/jos\xe9\r\n/p\xc3\xa3o",
         {u"/café"_qs, u"/josé"_qs, u"/pão"_qs}},
        {"a UTF-8 sequence cut by the line end", "/a\xc3\r\n/\xc3\xa9\r\n", {u"/aÃ"_qs, u"/é"_qs}},
        {"a byte-order mark only at the start",
         "\xef\xbb\xbf/a\r\n\xef\xbb\xbf/b\r\n",
         {"/a", u"\ufeff/b"_qs}},
    };
    for (const Case& c : cases) {
        writeBytes(list, c.bytes);
        EXPECT_EQ(readSourceList(list), c.entries) << c.name;
    }
}

TEST_F(SourceListTest, WritesUtf8WithCrLfAndReadsItBack) {
    const QStringList entries{u"/home/josé/Música/*.*"_qs, "", "/etc/hosts", "/etc/hosts", "//*.*"};
    writeSourceList(list, entries);
    // Every entry ends in CR LF, the empty and the last one too; duplicates stay, and no
    // byte-order mark is written.
    EXPECT_EQ(readBytes(list),
              "/home/jos\xc3\xa9/M\xc3\xbasica/*.*\r\n\r\n/etc/hosts\r\n/etc/hosts\r\n//*.*\r\n");
    EXPECT_EQ(readSourceList(list), entries);
    EXPECT_EQ(sourceListText(entries), QString::fromUtf8(readBytes(list)));

    writeSourceList(list, {});
    EXPECT_EQ(readBytes(list), "");
    // Nothing but the list may remain in the folder, so a leftover temporary file would fail here.
    EXPECT_EQ(namesIn(temp.path()), QStringList{"arquivos.ini"});
}

TEST_F(SourceListTest, AReplacedFileKeepsItsMode) {
    writeBytes(list, "/old\r\n");
    // 0640 differs from both the 0600 of a private temporary file and the 0644 usual for new
    // files, so a mode that was not carried over shows.
    ASSERT_EQ(chmod(QFile::encodeName(list).constData(), 0640), 0);
    writeSourceList(list, {"/new"});
    EXPECT_EQ(readBytes(list), "/new\r\n");
    EXPECT_EQ(modeOf(list), 0640u);
}

TEST_F(SourceListTest, MissingFileIsAnEmptyList) {
    EXPECT_EQ(readSourceList(list), QStringList{});
}

TEST_F(SourceListTest, AFileThatCannotBeReadRaisesCannotOpen) {
    QDir().mkpath(list);  // a folder where the file should be
    try {
        readSourceList(list);
        // Without this, a call that returned normally would skip the handler and pass.
        FAIL() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Cannot open file \"" + list + "\". Is a directory");
    }
}

TEST_F(SourceListTest, AFailedWriteRaisesCannotCreateAndKeepsTheOldFile) {
    writeBytes(temp.filePath("file"), "x");
    const QString underFile = temp.filePath("file/arquivos.ini");
    try {
        writeSourceList(underFile, {"/a"});
        FAIL() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Cannot create file \"" + underFile + "\". Not a directory");
    }

    writeBytes(list, "/old\r\n");
    {
        // 200 entries of 19 characters plus CR LF make 4200 bytes, well over 1024. The inner block
        // ends the limit's lifetime before the checks below.
        FileSizeLimit limit(1024);
        EXPECT_THROW(writeSourceList(list, QStringList(200, "/some/long/path/*.*")), Error);
    }
    EXPECT_EQ(readSourceList(list), QStringList{"/old"});
    EXPECT_EQ(namesIn(temp.path()), (QStringList{"arquivos.ini", "file"}));
}

}  // namespace
