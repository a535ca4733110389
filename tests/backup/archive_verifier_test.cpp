// The read-back of a committed archive by the quorvel-verify program: real
// archives written by libzip (not our writer), damaged on purpose, archives
// of our library in the AES form of its earlier versions, and readers that
// fail in every way the run must report.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include "archive/tsqZip.h"
#include "backup/archive_verifier.h"
#include "backup/libzip_handles.h"
#include "platform/app_paths.h"
#include "support/older_aes_form.h"
#include "support/program_folder.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

const std::atomic<bool> kNeverCancelled{false};

struct Entry {
    const char* name;
    QByteArray data;
};

// A 3 MiB text that deflates well, so the damage below lands in deflate data.
QByteArray compressible() {
    QByteArray text;
    for (int line = 0; text.size() < 3 * 1024 * 1024; ++line)
        text += QByteArray("linha ") + QByteArray::number(line) + " do relatório\n";
    return text;
}

// Writes the entries with libzip, deflated, encrypted with AES-256 when a
// password is given. The data must outlive the call: libzip reads it at close.
void writeArchive(const QString& path, const std::vector<Entry>& entries,
                  const QByteArray& password = {}) {
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const Entry& entry : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name, source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        if (!password.isEmpty()) {
            ASSERT_EQ(zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256,
                                              password.constData()),
                      0);
        }
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Flips one byte at `fromEnd` bytes before the end of the file.
void damage(const QString& path, qint64 fromEnd) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(file.size() - fromEnd));
    char byte = 0;
    ASSERT_TRUE(file.getChar(&byte));
    ASSERT_TRUE(file.seek(file.size() - fromEnd));
    ASSERT_TRUE(file.putChar(char(byte ^ 0x5a)));
}

class VerifierTest : public ::testing::Test {
protected:
    QString archive() const { return work.filePath("Backup_1.zip"); }

    const QByteArray text = compressible();
    const std::vector<Entry> entries{
        {"vazio.txt", {}}, {"pasta/relatório.txt", text}, {"pasta/pequeno.txt", "abc"}};
    ProgramFolderForTest program;
    QTemporaryDir work;
};

TEST_F(VerifierTest, ASoundArchiveReadsBackWithItsEntries) {
    writeArchive(archive(), entries);
    const ReadBackReport verification = verifyArchive(archive(), {}, kNeverCancelled);
    EXPECT_TRUE(verification.ok) << verification.reason.toStdString();
    EXPECT_EQ(verification.entries, 3);
}

// The large entry's data ends where the central directory begins: a byte
// a little before that is inside its deflate data.
TEST_F(VerifierTest, DamagedDataFailsNamingTheEntry) {
    writeArchive(archive(), {{"pasta/relatório.txt", text}});
    damage(archive(), 200);
    const ReadBackReport verification = verifyArchive(archive(), {}, kNeverCancelled);
    EXPECT_FALSE(verification.ok);
    EXPECT_TRUE(verification.reason.startsWith("pasta/relatório.txt: "))
        << verification.reason.toStdString();
}

TEST_F(VerifierTest, AnArchiveWithoutItsDirectoryEndFailsToOpen) {
    writeArchive(archive(), entries);
    QFile::resize(archive(), QFileInfo(archive()).size() - 10);
    const ReadBackReport verification = verifyArchive(archive(), {}, kNeverCancelled);
    EXPECT_FALSE(verification.ok);
    EXPECT_TRUE(verification.reason.startsWith("cannot open the archive: "))
        << verification.reason.toStdString();
}

// The password reaches the reader through its standard input.
TEST_F(VerifierTest, EncryptedEntriesReadBackWithTheirPasswordOnly) {
    writeArchive(archive(), entries, "s3nh@ forte");
    const ReadBackReport right = verifyArchive(archive(), "s3nh@ forte", kNeverCancelled);
    EXPECT_TRUE(right.ok) << right.reason.toStdString();
    const ReadBackReport wrong = verifyArchive(archive(), "outra", kNeverCancelled);
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(wrong.reason.contains("password", Qt::CaseInsensitive))
        << wrong.reason.toStdString();
}

// libzip's own reading of every entry to its end, as quorvel-verify read
// them before it knew the older form.
bool libzipReadsWhole(const QString& path, const QByteArray& password) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) return false;
    zip_set_default_password(archive, password.constData());
    bool whole = true;
    char buffer[4096];
    for (zip_int64_t index = 0; whole && index < zip_get_num_entries(archive, 0); ++index) {
        zip_file_t* entry = zip_fopen_index(archive, zip_uint64_t(index), 0);
        zip_int64_t got = entry ? 1 : -1;
        while (got > 0) got = zip_fread(entry, buffer, sizeof buffer);
        whole = got == 0;
        if (entry) zip_fclose(entry);
    }
    zip_discard(archive);
    return whole;
}

struct OlderAesCase {
    const char* name;
    QByteArray data;      // one file of 20 bytes or more
    QByteArray password;  // the one the read-back is given
    bool damaged;         // a byte in the middle of its encrypted data flipped
    bool readsBack;
    QString reason;  // a part of the reason when it does not
};

void PrintTo(const OlderAesCase& c, std::ostream* out) {
    *out << c.name;
}

const QByteArray kOlderPassword = "s3nh@ antiga";

class OlderAesFormTest : public VerifierTest, public ::testing::WithParamInterface<OlderAesCase> {};

TEST_P(OlderAesFormTest, ReadsBackWhenItsAuthenticationCodeChecks) {
    const QString source = work.filePath("dados.txt");
    writeBytes(source, GetParam().data);
    TtsqZip zip;
    ASSERT_EQ(zip.writeArchive(archive(), {source}, kOlderPassword, {}, {}),
              Archiver::Result::Complete);
    QByteArray bytes = readBytes(archive());
    makeOlderAesForm(bytes);
    if (GetParam().damaged) {
        const qsizetype data = 30 + u16At(bytes, 26) + u16At(bytes, 28);
        bytes[data + u32At(bytes, 18) / 2] = char(bytes[data + u32At(bytes, 18) / 2] ^ 0x5a);
    }
    writeBytes(archive(), bytes);
    ASSERT_FALSE(libzipReadsWhole(archive(), kOlderPassword)) << "not in the older form";

    const ReadBackReport verification =
        verifyArchive(archive(), GetParam().password, kNeverCancelled);
    EXPECT_EQ(verification.ok, GetParam().readsBack) << verification.reason.toStdString();
    EXPECT_TRUE(verification.reason.contains(GetParam().reason))
        << verification.reason.toStdString();
}

// A stored entry (random bytes do not deflate) is checked by its raw bytes:
// its password's verification value and its authentication code, down to the
// smallest size libzip fails.
INSTANTIATE_TEST_SUITE_P(
    Verifier, OlderAesFormTest,
    ::testing::Values(
        OlderAesCase{"deflated", compressible(), kOlderPassword, false, true, {}},
        OlderAesCase{"wrong_password", compressible(), "outra", false, false,
                     "dados.txt: Wrong password"},
        OlderAesCase{"damaged", compressible(), kOlderPassword, true, false, "dados.txt: "},
        OlderAesCase{"stored", randomBytes(4096), kOlderPassword, false, true, {}},
        OlderAesCase{"stored_20_bytes", randomBytes(20), kOlderPassword, false, true, {}},
        OlderAesCase{"stored_wrong_password", randomBytes(4096), "outra", false, false,
                     "dados.txt: Wrong password provided"},
        OlderAesCase{"stored_no_password", randomBytes(4096), QByteArray(), false, false,
                     "dados.txt: No password provided"},
        OlderAesCase{"stored_damaged", randomBytes(4096), kOlderPassword, true, false,
                     "dados.txt: authentication code differs"},
        OlderAesCase{"stored_20_bytes_damaged", randomBytes(20), kOlderPassword, true, false,
                     "dados.txt: authentication code differs"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader that cannot do its work never lets a run call the archive sound.
struct ReaderTrouble {
    const char* name;
    QByteArray script;  // empty: no reader at all
    QString reason;     // the start of the reported reason, after the reader's path
};

class ReaderTroubleTest : public ::testing::TestWithParam<ReaderTrouble> {};

TEST_P(ReaderTroubleTest, FailsTheVerificationWithTheReason) {
    QTemporaryDir folder;
    AppPaths::setProgramDirForTests(folder.path());
    const QString reader = folder.filePath(QLatin1String(kVerifierProgram));
    if (!GetParam().script.isEmpty()) {
        writeBytes(reader, GetParam().script);
        QFile::setPermissions(reader, QFile::ReadOwner | QFile::ExeOwner);
    }
    const ReadBackReport verification =
        verifyArchive(folder.filePath("Backup_1.zip"), {}, kNeverCancelled);
    AppPaths::setProgramDirForTests({});
    EXPECT_FALSE(verification.ok);
    EXPECT_TRUE(verification.reason.contains(GetParam().reason))
        << verification.reason.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Verifier, ReaderTroubleTest,
    ::testing::Values(
        ReaderTrouble{"missing", {}, "the archive reader quorvel-verify is in none of "},
        ReaderTrouble{"crashes", "#!/bin/sh\nkill -SEGV $$\n", "ended by signal 11"},
        ReaderTrouble{"no_report", "#!/bin/sh\nexit 0\n", "ended with code 0 and no report"},
        ReaderTrouble{"odd_code", "#!/bin/sh\necho 3\nexit 7\n", "ended with code 7 and no report"},
        ReaderTrouble{"not_runnable", "sem cabeçalho\n", "cannot start the archive reader"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// One handle per CPU, but no more than the entries, and no more than the
// handles' directories fit in the budget: on many CPUs a large archive gets
// fewer readers, never none.
TEST(HandleThreadsTest, OnePerCpuWithinTheEntriesAndTheBudget) {
    const qint64 fitOne = kHandlesBudget / kHandleBytesPerEntry;  // entries one handle may hold
    struct Case {
        qint64 work, entries, cpus, threads;
    } cases[] = {
        {1000, 1000, 2, 2},
        {1, 1000, 8, 1},
        {0, 0, 4, 1},
        {100'000, 100'000, 15, std::min<qint64>(15, fitOne / 100'000)},
        {fitOne, fitOne, 15, 1},
        {10 * fitOne, 10 * fitOne, 15, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handleThreads(c.work, c.entries, c.cpus), c.threads)
            << c.work << " items, " << c.entries << " entries, " << c.cpus << " CPUs";
}
