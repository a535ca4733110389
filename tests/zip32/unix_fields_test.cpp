// Every entry carries its modification time in UTC (the extended timestamp,
// 0x5455) and its owner (Info-ZIP's Unix field, 0x7875) in both headers, so
// readers we did not write restore both, whatever the time zone: the DOS time
// alone is local time and would come back shifted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <ctime>
#include <limits>

#include "encrypted_readers.h"
#include "engine_limits.h"
#include "header_fields.h"
#include "outside_readers.h"
#include "support/qt_print.h"
#include "zip32_harness.h"

namespace {

constexpr quint16 kTimestampTag = 0x5455;
constexpr quint16 kOwnerTag = 0x7875;
constexpr quint16 kAesTag = 0x9901;
constexpr int64_t kTime = 1609556645;  // 2021-01-02 03:04:05 UTC
const QByteArray kPassword = "unix-fields";

// A time zone other than the writer's: a reader that took the DOS time, which
// is the writer's local time, would restore a shifted time.
QByteArray readerZone() {
    const time_t t = kTime;
    struct tm local {};
    ::localtime_r(&t, &local);
    return local.tm_gmtoff == 9 * 3600 ? "America/Sao_Paulo" : "Asia/Tokyo";
}

struct FieldsCase {
    const char* label;
    bool encrypted;
};

void PrintTo(const FieldsCase& c, std::ostream* out) {
    *out << c.label;
}

// A folder, an empty file, a small one, a file in blocks (its local header
// is rewritten once its sizes are known) and a link, all with one owner and time.
class UnixFieldsTest : public Zip32Test, public ::testing::WithParamInterface<FieldsCase> {
protected:
    void SetUp() override {
        writeFile("src/empty", {});
        writeFile("src/small.txt", textData(3000, 1));
        writeFile("src/sub/blocks.txt", textData(zip32::kWholeFileLimit + zip32::kBlockSize, 2));
        ASSERT_EQ(::symlink("small.txt", QFile::encodeName(path("src/link")).constData()), 0);
        for (const char* item :
             {"src/empty", "src/small.txt", "src/sub/blocks.txt", "src/link", "src/sub", "src"}) {
            setOwnerAndTime(path(item), kTime);
        }
        const QStringList names = {path("src/*.*")};
        const ArchiveRun run =
            GetParam().encrypted
                ? runEncrypted(path("out.zip"), names, programOptions(), {kPassword.toStdString()})
                : runArchive(path("out.zip"), names, programOptions());
        ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    }
    QByteArray password() const { return GetParam().encrypted ? kPassword : QByteArray(); }
};

TEST_P(UnixFieldsTest, BothHeadersOfEveryEntryCarryTheTimeAndTheOwner) {
    const QList<StoredHeaders> entries = storedHeaders(path("out.zip"));
    ASSERT_EQ(entries.size(), 6);
    const Owner owner = testOwner();
    for (const StoredHeaders& e : entries) {
        for (const QList<ExtraField>* extra : {&e.localExtra, &e.centralExtra}) {
            const char* which = extra == &e.localExtra ? "local" : "central";
            EXPECT_EQ(countOf(*extra, kTimestampTag), 1) << e.name.data() << " " << which;
            EXPECT_EQ(dataOf(*extra, kTimestampTag), timestampData(kTime))
                << e.name.data() << " " << which;
            EXPECT_EQ(countOf(*extra, kOwnerTag), 1) << e.name.data() << " " << which;
            EXPECT_EQ(dataOf(*extra, kOwnerTag), ownerData(owner.uid, owner.gid))
                << e.name.data() << " " << which;
            // Files are encrypted; folders and links hold nothing secret.
            const bool encryptedEntry =
                GetParam().encrypted && !e.name.endsWith('/') && !e.name.endsWith("/link");
            EXPECT_EQ(countOf(*extra, kAesTag), encryptedEntry ? 1 : 0)
                << e.name.data() << " " << which;
        }
    }
}

// Info-ZIP's own description of the fields, and Python's reading of the
// central ones.
TEST_P(UnixFieldsTest, ZipinfoAndPythonSeeTheFields) {
    const QString info = zipinfoVerbose(path("out.zip"));
    const Owner owner = testOwner();
    const QString ids = QString::fromLatin1(ownerData(owner.uid, owner.gid).toHex(' '));
    EXPECT_EQ(info.count("A subfield with ID 0x5455 (universal time) and 5 data bytes.\n"
                         "    The local extra field has UTC/GMT modification time."),
              6)
        << info.toStdString();
    EXPECT_EQ(info.count("A subfield with ID 0x7875 (Unix UID/GID (any size)) and 11 data "
                         "bytes:\n    " +
                         ids + "."),
              6)
        << info.toStdString();
    EXPECT_EQ(info.count("file last modified on (UT extra field modtime): 2021 Jan 2 03:04:05 UTC"),
              6);

    const ReadArchive python = readWithPython(path("out.zip"));
    EXPECT_EQ(python.error, QString());
    ASSERT_EQ(python.entries.size(), 6);
    for (const auto& [name, read] : python.entries.asKeyValueRange()) {
        const QByteArray timestamp = QByteArray("\x55\x54\x05\x00", 4) + timestampData(kTime);
        const QByteArray ids = QByteArray("\x75\x78\x0b\x00", 4) + ownerData(owner.uid, owner.gid);
        EXPECT_TRUE(read.centralExtra.contains(timestamp)) << name.data();
        EXPECT_TRUE(read.centralExtra.contains(ids)) << name.data();
    }
}

TEST_P(UnixFieldsTest, ExtractedFilesKeepTheirTimeAndOwnerInAnotherTimeZone) {
    const Owner owner = testOwner();
    QList<Extractor> tools = {Extractor::Bsdtar, Extractor::SevenZip};
    if (!GetParam().encrypted) tools.append(Extractor::Unzip);  // unzip reads no AES entries
    for (Extractor tool : tools) {
        QString error;
        const auto items = extractWith(tool, path("out.zip"), path(extractorName(tool)), password(),
                                       readerZone(), error);
        EXPECT_EQ(error, QString()) << extractorName(tool);
        EXPECT_EQ(items.size(), 4) << extractorName(tool);
        const QByteArray small = entry("src/small.txt").toUtf8();
        EXPECT_EQ(items.value(small).sha256, sha256OfFile(path("src/small.txt")));
        for (const auto& [name, item] : items.asKeyValueRange()) {
            if (item.link) continue;  // a link gets the time of its making
            EXPECT_EQ(item.mtime, kTime) << extractorName(tool) << " " << name.data();
            // 7-Zip restores no owners.
            if (tool == Extractor::SevenZip || ::geteuid() != 0) continue;
            EXPECT_EQ(item.uid, owner.uid) << extractorName(tool) << " " << name.data();
            EXPECT_EQ(item.gid, owner.gid) << extractorName(tool) << " " << name.data();
        }
    }
}

TEST_P(UnixFieldsTest, ReadersTestTheArchive) {
    EXPECT_TRUE(sevenZipTests(path("out.zip"), QString::fromUtf8(password())));
    EXPECT_EQ(readRawWithLibzip(path("out.zip"), password()).error, QString());
    EXPECT_TRUE(quorvelVerifies(path("out.zip"), password()));
    if (!GetParam().encrypted) {
        EXPECT_TRUE(readCleanly(path("out.zip")).unzipTestOk);
    }
}

const FieldsCase kFieldsCases[] = {{"plain", false}, {"encrypted", true}};

INSTANTIATE_TEST_SUITE_P(Archives, UnixFieldsTest, ::testing::ValuesIn(kFieldsCases),
                         labelOf<FieldsCase>);

struct TimeCase {
    const char* label;
    int64_t mtime;
    bool timestampKept;  // the field holds a signed 32-bit count of seconds
};

void PrintTo(const TimeCase& c, std::ostream* out) {
    *out << c.label;
}

class TimeRangeTest : public Zip32Test, public ::testing::WithParamInterface<TimeCase> {};

// A time the field cannot hold leaves the field out, never a wrong time; the
// owner field stays, and the readers still accept the archive.
TEST_P(TimeRangeTest, TimestampOnlyWithinThirtyTwoBits) {
    writeFile("src/a.txt", "a");
    setOwnerAndTime(path("src/a.txt"), GetParam().mtime);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path("src/a.txt")).constData(), &st), 0);
    if (st.st_mtim.tv_sec != GetParam().mtime) GTEST_SKIP() << "the file system keeps no such time";

    const ArchiveRun run = runArchive(path("out.zip"), {path("src/a.txt")}, programOptions());

    ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    const QList<StoredHeaders> entries = storedHeaders(path("out.zip"));
    ASSERT_EQ(entries.size(), 1);
    const Owner owner = testOwner();
    const int timestamps = GetParam().timestampKept ? 1 : 0;
    for (const QList<ExtraField>* extra : {&entries[0].localExtra, &entries[0].centralExtra}) {
        EXPECT_EQ(countOf(*extra, kTimestampTag), timestamps);
        if (timestamps) {
            EXPECT_EQ(dataOf(*extra, kTimestampTag), timestampData(GetParam().mtime));
        }
        EXPECT_EQ(dataOf(*extra, kOwnerTag), ownerData(owner.uid, owner.gid));
    }
    EXPECT_TRUE(readCleanly(path("out.zip")).unzipTestOk);
    EXPECT_TRUE(sevenZipTests(path("out.zip"), {}));
    EXPECT_EQ(readRawWithLibzip(path("out.zip")).error, QString());
    QString error;
    extractWith(Extractor::Bsdtar, path("out.zip"), path("bsdtar"), {}, "UTC", error);
    EXPECT_EQ(error, QString());
}

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

const TimeCase kTimes[] = {
    {"before 1970", -86400, true},
    {"last second 32 bits hold", kInt32Max, true},
    {"one second later", kInt32Max + 1, false},
    {"first second 32 bits hold", kInt32Min, true},
    {"one second earlier", kInt32Min - 1, false},
};

INSTANTIATE_TEST_SUITE_P(Times, TimeRangeTest, ::testing::ValuesIn(kTimes), labelOf<TimeCase>);

}  // namespace
