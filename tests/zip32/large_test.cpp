// The ZIP64 cases: more entries than 16 bits count, an entry over 4 GiB, an
// archive whose offsets pass 4 GiB, and the time and owner fields beside the
// ZIP64 and AES ones. The large inputs are sparse files, so
// the test needs no large disk for its sources.
#include <QFile>
#include <QFileInfo>

#include "header_fields.h"
#include "outside_readers.h"
#include "support/qt_print.h"
#include "zip32_harness.h"

namespace {

constexpr qint64 k4GiB = qint64{1} << 32;

class LargeTest : public Zip32Test {
protected:
    // A sparse file of `size` bytes with a marker at each end.
    void writeSparse(const QString& relative, qint64 size) {
        makeFolder(QFileInfo(path(relative)).path().mid(dir_.path().size() + 1));
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
        file.write("start of a large file");
        file.seek(size - 19);
        file.write("end of a large file");
    }
};

TEST_F(LargeTest, MoreEntriesThanSixteenBitsCount) {
    constexpr int kFolders = 66;
    constexpr int kFilesEach = 1000;
    for (int f = 0; f < kFolders; ++f) {
        makeFolder(QString("many/f%1").arg(f));
        for (int i = 0; i < kFilesEach; ++i) {
            QFile file(path(QString("many/f%1/%2.txt").arg(f).arg(i)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::number(f * kFilesEach + i));
        }
    }

    const ArchiveRun run = runArchive(path("out.zip"), {path("many/*.*")}, programOptions());

    ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    const ZipReport report = readCleanly(path("out.zip"));
    EXPECT_EQ(report.entries.size(), 1 + kFolders + kFolders * kFilesEach);
    EXPECT_EQ(report.byName().value(entry("many/f65/999.txt")).sha256,
              sha256OfBytes(QByteArray::number(65999)));
}

TEST_F(LargeTest, DeflatedEntryOverFourGiB) {
    const qint64 size = k4GiB + 3 * 1000 * 1000 + 7;
    writeSparse("big.img", size);

    const ArchiveRun run = runArchive(path("out.zip"), {path("big.img")}, programOptions());

    ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    // One service call per 1 MiB block: the 32-bit size word never overflows
    // and the calls add up to the whole size.
    constexpr qint64 kBlock = 1 << 20;
    EXPECT_EQ(static_cast<qint64>(run.announcements.size()), (size + kBlock - 1) / kBlock);
    EXPECT_EQ(announcedBytes(run), static_cast<uint64_t>(size));
    const ZipReport report = readCleanly(path("out.zip"));
    ASSERT_EQ(report.entries.size(), 1);
    EXPECT_EQ(report.entries[0].size, size);
    EXPECT_EQ(report.entries[0].method, 8);
    EXPECT_EQ(report.entries[0].sha256, sha256OfFile(path("big.img")));
}

// Stored, the large entry pushes the next entry's header past 4 GiB.
TEST_F(LargeTest, ArchiveOverFourGiB) {
    const qint64 size = k4GiB + 12345;
    writeSparse("in/a.img", size);
    writeFile("in/b.txt", textData(70000, 5));
    ZPOPT options = programOptions();
    options.level = '0';

    const ArchiveRun run = runArchive(path("out.zip"), {path("in/*.*")}, options);

    ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    EXPECT_GT(QFile(path("out.zip")).size(), size);
    const ZipReport report = readCleanly(path("out.zip"));
    const auto entries = report.byName();
    EXPECT_EQ(entries.value(entry("in/a.img")).size, size);
    EXPECT_EQ(entries.value(entry("in/a.img")).sha256, sha256OfFile(path("in/a.img")));
    EXPECT_EQ(entries.value(entry("in/b.txt")).sha256, sha256OfFile(path("in/b.txt")));
}

struct Zip64FieldsCase {
    const char* label;
    bool encrypted;
};

void PrintTo(const Zip64FieldsCase& c, std::ostream* out) {
    *out << c.label;
}

class Zip64FieldsTest : public LargeTest, public ::testing::WithParamInterface<Zip64FieldsCase> {};

QList<quint16> tagsOf(const QList<ExtraField>& fields) {
    QList<quint16> tags;
    for (const ExtraField& field : fields) tags.append(field.tag);
    return tags;
}

// The large entry has ZIP64 sizes in both headers, the entry after it a
// ZIP64 offset in its central one; each keeps its timestamp and owner
// fields (and its AES field), and readers we did not write read it all.
TEST_P(Zip64FieldsTest, TimeAndOwnerBesideZip64AndAes) {
    constexpr int64_t kTime = 1609556645;  // 2021-01-02 03:04:05 UTC
    constexpr quint16 kZip64 = 0x0001, kTimestamp = 0x5455, kOwner = 0x7875, kAes = 0x9901;
    const QByteArray password = GetParam().encrypted ? "zip64-fields" : "";
    writeSparse("in/a.img", k4GiB + 12345);
    writeFile("in/b.txt", textData(70000, 5));
    for (const char* item : {"in/a.img", "in/b.txt", "in"}) setOwnerAndTime(path(item), kTime);
    ZPOPT options = programOptions();
    options.level = '0';  // stored: the test is about headers, not deflate

    const QStringList names = {path("in/*.*")};
    const ArchiveRun run = GetParam().encrypted ? runEncrypted(path("out.zip"), names, options,
                                                               {password.toStdString()})
                                                : runArchive(path("out.zip"), names, options);

    ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    const QList<StoredHeaders> entries = storedHeaders(path("out.zip"));
    ASSERT_EQ(entries.size(), 3);
    QList<quint16> fileFields = {kTimestamp, kOwner};
    if (GetParam().encrypted) fileFields.append(kAes);
    EXPECT_EQ(tagsOf(entries[1].localExtra), QList<quint16>({kZip64}) + fileFields);
    EXPECT_EQ(tagsOf(entries[1].centralExtra), QList<quint16>({kZip64}) + fileFields);
    EXPECT_EQ(tagsOf(entries[2].localExtra), fileFields);
    EXPECT_EQ(tagsOf(entries[2].centralExtra), QList<quint16>({kZip64}) + fileFields);
    const Owner owner = testOwner();
    for (const StoredHeaders& e : entries) {
        for (const QList<ExtraField>* extra : {&e.localExtra, &e.centralExtra}) {
            EXPECT_EQ(dataOf(*extra, kTimestamp), timestampData(kTime)) << e.name.data();
            EXPECT_EQ(dataOf(*extra, kOwner), ownerData(owner.uid, owner.gid)) << e.name.data();
        }
    }

    const QString info = zipinfoVerbose(path("out.zip"));
    EXPECT_EQ(info.count("A subfield with ID 0x5455 (universal time)"), 3) << info.toStdString();
    EXPECT_EQ(info.count("A subfield with ID 0x7875 (Unix UID/GID (any size))"), 3);
    EXPECT_TRUE(sevenZipTests(path("out.zip"), QString::fromUtf8(password)));
    // libzip reads every entry to its end, which checks the large one's
    // CRC-32 (and AES code); Python and unzip -t read this layout in
    // ArchiveOverFourGiB.
    const ReadArchive libzip = readRawWithLibzip(path("out.zip"), password);
    EXPECT_EQ(libzip.error, QString());
    EXPECT_EQ(libzip.entries.value(entry("in/b.txt").toUtf8()).sha256,
              sha256OfFile(path("in/b.txt")));
    // bsdtar extracts the small entry, whose header lies past 4 GiB, with its owner and time.
    QString error;
    const auto extracted = extractWith(Extractor::Bsdtar, path("out.zip"), path("bsdtar"), password,
                                       "Asia/Tokyo", error, {entry("in/b.txt")});
    EXPECT_EQ(error, QString());
    const ExtractedItem small = extracted.value(entry("in/b.txt").toUtf8());
    EXPECT_EQ(small.sha256, sha256OfFile(path("in/b.txt")));
    EXPECT_EQ(small.mtime, kTime);
    EXPECT_EQ(small.uid, owner.uid);
    EXPECT_EQ(small.gid, owner.gid);
}

// Encrypted only: the plain layout's headers are those of ArchiveOverFourGiB
// and EntryOverFourGiB, and one more 4 GiB archive costs a minute and a half
// of every test run. The encrypted one holds every field at once.
const Zip64FieldsCase kZip64FieldsCases[] = {{"encrypted", true}};

INSTANTIATE_TEST_SUITE_P(Archives, Zip64FieldsTest, ::testing::ValuesIn(kZip64FieldsCases),
                         labelOf<Zip64FieldsCase>);

}  // namespace
