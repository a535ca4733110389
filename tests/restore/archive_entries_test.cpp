// The entries of archives written by zip, 7z and Python's zipfile as the
// central directory lists them: kinds, sizes, modes and times.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_makers.h"
#include "platform/error.h"
#include "platform/file_name.h"
#include "restore/archive_entries.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

constexpr qint64 kOddTime = 1600000001;  // an odd second: not a DOS time

void setModified(const QString& path, qint64 seconds) {
    const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

QMap<QString, ArchiveEntry> byName(const QList<ArchiveEntry>& entries) {
    QMap<QString, ArchiveEntry> map;
    for (const ArchiveEntry& entry : entries) map.insert(entry.name, entry);
    return map;
}

class ArchiveEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(work.filePath("arvore/sub")));
        writeBytes(work.filePath("arvore/run.sh"), "#!/bin/sh\necho oi\n");
        chmod(QFile::encodeName(work.filePath("arvore/run.sh")).constData(), 0750);
        ASSERT_EQ(symlink("run.sh", QFile::encodeName(work.filePath("arvore/elo")).constData()), 0);
        for (const char* name : {"arvore/run.sh", "arvore/elo", "arvore/sub"})
            setModified(work.filePath(name), kOddTime);
    }
    QString archive() const { return work.filePath("arquivo.zip"); }
    QTemporaryDir work;
};

// zip keeps the extended timestamp (to the second) and the Unix modes.
TEST_F(ArchiveEntriesTest, ZipArchiveListsKindsSizesModesAndTimes) {
    ASSERT_TRUE(zipFolder(work.path(), "arvore", archive()));
    const QMap<QString, ArchiveEntry> entries = byName(readArchiveEntries(archive()));
    ASSERT_EQ(entries.keys(),
              QStringList({"arvore/", "arvore/elo", "arvore/run.sh", "arvore/sub/"}));

    const ArchiveEntry script = entries["arvore/run.sh"];
    EXPECT_EQ(script.kind, EntryKind::File);
    EXPECT_EQ(script.bytes, 18);
    EXPECT_EQ(script.permissions, 0750u);
    EXPECT_EQ(script.modified.toSecsSinceEpoch(), kOddTime);
    EXPECT_FALSE(script.encrypted);

    const ArchiveEntry link = entries["arvore/elo"];
    EXPECT_EQ(link.kind, EntryKind::Link);
    EXPECT_EQ(link.bytes, 6);  // "run.sh"
    EXPECT_EQ(link.modified.toSecsSinceEpoch(), kOddTime);

    EXPECT_EQ(entries["arvore/sub/"].kind, EntryKind::Folder);
    EXPECT_EQ(entries["arvore/sub/"].modified.toSecsSinceEpoch(), kOddTime);
}

// 7z writes no extended timestamp: the DOS time stands, in local time.
TEST_F(ArchiveEntriesTest, EncryptedEntriesOf7zAreMarked) {
    ASSERT_TRUE(sevenZipFolder(work.path(), "arvore", archive(), "s3nh@"));
    const QMap<QString, ArchiveEntry> entries = byName(readArchiveEntries(archive()));
    EXPECT_TRUE(entries["arvore/run.sh"].encrypted);
    EXPECT_EQ(entries["arvore/run.sh"].permissions, 0750u);
    EXPECT_EQ(entries["arvore/elo"].kind, EntryKind::Link);
    EXPECT_FALSE(entries["arvore/sub/"].encrypted);
    EXPECT_LE(qAbs(entries["arvore/run.sh"].modified.toSecsSinceEpoch() - kOddTime), 2);
}

// Python's zipfile writes the DOS time only; a name ending in '/' is a
// folder whatever its mode, and a mode without a type is a file.
TEST_F(ArchiveEntriesTest, DosTimeAndNamesDecideWithoutExtendedFields) {
    ASSERT_TRUE(pythonZip(archive(), {{"pasta/", {}, 0}, {"pasta/dados.bin", "abc", 0640}}));
    const QList<ArchiveEntry> entries = readArchiveEntries(archive());
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].kind, EntryKind::Folder);
    EXPECT_EQ(entries[1].kind, EntryKind::File);
    EXPECT_EQ(entries[1].index, 1u);
    EXPECT_EQ(entries[1].permissions, 0640u);
    EXPECT_EQ(entries[1].modified, QDateTime(QDate(2020, 5, 17), QTime(10, 20, 30)));
}

// The owner of the Info-ZIP Unix field (0x7875) in the central directory,
// ids of 4 and of 2 bytes; an entry without it has none. Names are the
// stored bytes of a Unix entry: a Latin-1 byte stays that byte.
TEST_F(ArchiveEntriesTest, OwnersFromTheUnixFieldAndNamesAsTheirBytes) {
    const QString script = QStringLiteral(
        "import struct, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for name, extra in [('quatro.txt', struct.pack('<HHBBIBI', 0x7875, 11, 1, 4, 1234, 4, "
        "5678)),\n"
        "                        ('dois.txt', struct.pack('<HHBBHBH', 0x7875, 7, 1, 2, 77, 2, "
        "88)),\n"
        "                        ('nenhum.txt', b'')]:\n"
        "        info = zipfile.ZipInfo(name)\n"
        "        info.create_system = 3\n"
        "        info.external_attr = 0o100644 << 16\n"
        "        info.extra = extra\n"
        "        z.writestr(info, b'x')\n"
        "    info = zipfile.ZipInfo('caf')\n"
        "    info.create_system = 3\n"
        "    z.writestr(info, b'y')\n"
        "data = open(sys.argv[1], 'rb').read().replace(b'caf', b'c\\xe9f')\n"
        "open(sys.argv[1], 'wb').write(data)\n");
    ASSERT_EQ(runIn("/", "python3", {"-c", script, archive()}), 0);
    const QList<ArchiveEntry> entries = readArchiveEntries(archive());
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].uid, 1234u);
    EXPECT_EQ(entries[0].gid, 5678u);
    EXPECT_EQ(entries[1].uid, 77u);
    EXPECT_EQ(entries[1].gid, 88u);
    EXPECT_FALSE(entries[2].uid.has_value());
    EXPECT_EQ(nameToBytes(entries[3].name), QByteArray("c\xe9"
                                                       "f"));
    for (const ArchiveEntry& entry : entries) EXPECT_TRUE(entry.fault.isEmpty());
}

TEST_F(ArchiveEntriesTest, NotAnArchiveRaisesNamingIt) {
    writeBytes(archive(), "não é um zip");
    try {
        readArchiveEntries(archive());
        ADD_FAILURE() << "nothing raised";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().startsWith(archive() + ": ")) << error.message().toStdString();
    }
}

TEST(EntryKindNameTest, NamesTheKindsInPortuguese) {
    EXPECT_EQ(entryKindName(EntryKind::File), "arquivo");
    EXPECT_EQ(entryKindName(EntryKind::Folder), "pasta");
    EXPECT_EQ(entryKindName(EntryKind::Link), "link");
}

}  // namespace
