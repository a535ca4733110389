// The read-back of a committed archive by the quorvel-verify program: real
// archives written by libzip (not our writer), damaged on purpose, and
// readers that fail in every way the run must report.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include "backup/archive_verifier.h"
#include "platform/app_paths.h"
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
    const Verification verification = verifyArchive(archive(), {}, kNeverCancelled);
    EXPECT_TRUE(verification.ok) << verification.reason.toStdString();
    EXPECT_EQ(verification.entries, 3);
}

// The large entry's data ends where the central directory begins: a byte
// a little before that is inside its deflate data.
TEST_F(VerifierTest, DamagedDataFailsNamingTheEntry) {
    writeArchive(archive(), {{"pasta/relatório.txt", text}});
    damage(archive(), 200);
    const Verification verification = verifyArchive(archive(), {}, kNeverCancelled);
    EXPECT_FALSE(verification.ok);
    EXPECT_TRUE(verification.reason.startsWith("pasta/relatório.txt: "))
        << verification.reason.toStdString();
}

TEST_F(VerifierTest, AnArchiveWithoutItsDirectoryEndFailsToOpen) {
    writeArchive(archive(), entries);
    QFile::resize(archive(), QFileInfo(archive()).size() - 10);
    const Verification verification = verifyArchive(archive(), {}, kNeverCancelled);
    EXPECT_FALSE(verification.ok);
    EXPECT_TRUE(verification.reason.startsWith("cannot open the archive: "))
        << verification.reason.toStdString();
}

// The password reaches the reader through its standard input.
TEST_F(VerifierTest, EncryptedEntriesReadBackWithTheirPasswordOnly) {
    writeArchive(archive(), entries, "s3nh@ forte");
    const Verification right = verifyArchive(archive(), "s3nh@ forte", kNeverCancelled);
    EXPECT_TRUE(right.ok) << right.reason.toStdString();
    const Verification wrong = verifyArchive(archive(), "outra", kNeverCancelled);
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(wrong.reason.contains("password", Qt::CaseInsensitive))
        << wrong.reason.toStdString();
}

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
    const Verification verification =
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
