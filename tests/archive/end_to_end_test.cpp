// TtsqZip driving the real libzip32.so: the archive it writes is read back by
// Python's zipfile and `unzip -t`, with the bytes of every source.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "archive/tsqZip.h"
#include "platform/app_paths.h"
#include "support/zip_reader.h"

namespace {

// A failed ASSERT returns from this helper only, and the calling test goes on; gtest also requires
// the void return type for it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Entries are stored under their full path without the leading "/".
QString entryName(const QString& path) {
    // "/tmp/x/a.txt" becomes "tmp/x/a.txt".
    return path.mid(1);
}

class RealLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { AppPaths::setProgramDirForTests(QUORVEL_BIN_DIR); }
    void TearDown() override {
        // Forces the release, so that the next test loads the library anew.
        UnloadZip32Dll(true);
        AppPaths::setProgramDirForTests({});
    }
};

TEST_F(RealLibraryTest, WritesAFolderAndAFileThatZipfileReadsBack) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString folder = work.filePath("sources/folder");
    QByteArray compressible;
    for (int i = 0; i < 20000; ++i) compressible += "line " + QByteArray::number(i) + "\n";
    // Covers a short text, a long repetitive one, an empty file and bytes that are not text, in
    // two folder levels and beside them.
    const QMap<QString, QByteArray> sources = {
        {folder + "/a.txt", "alpha\n"},
        {folder + "/sub/b.log", compressible},
        {folder + "/sub/empty.bin", QByteArray()},
        {work.filePath("sources/single.dat"), QByteArray(3000, '\x7f')},
    };
    for (auto it = sources.begin(); it != sources.end(); ++it) writeFile(it.key(), it.value());

    TtsqZip zip;
    zip.setZipFileName(work.filePath("out/backup.zip"));
    // The output folder lies outside the sources, so the pattern cannot pick up the archive being
    // written.
    QDir().mkpath(work.filePath("out"));
    // The pattern names only the top folder, yet the files under sub/ are expected too, without
    // any recurse option set.
    zip.FilesToZip() = {folder + "/*.*", work.filePath("sources/single.dat")};
    EXPECT_EQ(zip.ExecuteZip(), ZP_RESULT_OK);

    const ZipReport report = readZip(zip.ZipFileName());
    ASSERT_TRUE(report.readable) << qPrintable(report.error);
    EXPECT_TRUE(report.unzipTestOk) << qPrintable(report.unzipOutput);
    const auto entries = report.byName();
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        SCOPED_TRACE(qPrintable(it.key()));
        // A missing entry ends the test here, before its size and digest are compared.
        ASSERT_TRUE(entries.contains(entryName(it.key())));
        const ZipEntryInfo& entry = entries[entryName(it.key())];
        EXPECT_EQ(entry.size, it.value().size());
        EXPECT_EQ(entry.sha256, sha256OfFile(it.key()));
    }
}

// A password encrypts that one call only: the next call without one writes
// a plain archive again.
TEST_F(RealLibraryTest, APasswordEncryptsTheArchiveOf7zWithItAndOnlyThatCall) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    writeFile(work.filePath("src/a.txt"), "alpha\n");
    const QStringList names = {work.filePath("src/*.*")};
    TtsqZip zip;
    EXPECT_TRUE(zip.EncryptionSupported());

    const QString encrypted = work.filePath("encrypted.zip");
    // The accented letter takes two bytes in UTF-8, so this also checks that a non-ASCII password
    // is encoded as 7z expects.
    ASSERT_EQ(zip.writeArchive(encrypted, names, "pässword", {}, {}), Archiver::Result::Complete);
    EXPECT_TRUE(sevenZipTests(encrypted, QStringLiteral("pässword")));
    // Without this check, a plain archive could pass the one above.
    EXPECT_FALSE(sevenZipTests(encrypted, QString()));

    const QString plain = work.filePath("plain.zip");
    ASSERT_EQ(zip.writeArchive(plain, names, {}, {}, {}), Archiver::Result::Complete);
    // Read without a password, which works only if the first call's password was not kept.
    const ZipReport report = readZip(plain);
    EXPECT_TRUE(report.readable) << qPrintable(report.error);
}

}  // namespace
