// Encrypted archives (WinZip AE-2, AES-256), read back by libzip and 7-Zip:
// every kind of entry in one archive, wrong and missing passwords, and a
// fresh salt for every entry of every call.
#include <zip.h>

#include <QFile>

#include "encrypted_readers.h"
#include "engine_limits.h"
#include "zip32_harness.h"

namespace {

using zip32::kBlockSize;
using zip32::kWholeFileLimit;

const QByteArray kPassword = "c0rrect horse";

// The salts of an archive's encrypted entries, from its local headers.
QList<QByteArray> saltsOf(const QByteArray& archive) {
    QList<QByteArray> salts;
    qsizetype at = 0;
    auto u16 = [&](qsizetype p) { return quint16(uchar(archive[p]) | uchar(archive[p + 1]) << 8); };
    auto u32 = [&](qsizetype p) { return quint32(u16(p)) | quint32(u16(p + 2)) << 16; };
    while (at + 30 <= archive.size() && u32(at) == 0x04034b50) {
        const qsizetype data = at + 30 + u16(at + 26) + u16(at + 28);
        if (u16(at + 8) == 99) salts.append(archive.mid(data, 16));
        at = data + u32(at + 18);
    }
    return salts;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class EncryptionTest : public Zip32Test {
protected:
    // Every size and kind the writer treats its own way.
    void SetUp() override {
        contents_ = {
            {"empty", {}},
            {"three", "abc"},
            {"one block", textData(kBlockSize, 1)},
            {"text in blocks", textData(kWholeFileLimit + 2 * kBlockSize + 77, 2)},
            {"random whole", randomData(300 * 1024, 3)},
            {"random in blocks", randomData(kWholeFileLimit + kBlockSize / 2, 4)},
        };
        for (auto it = contents_.cbegin(); it != contents_.cend(); ++it) {
            writeFile("src/" + it.key(), it.value());
        }
        makeFolder("src/empty folder");
        ASSERT_TRUE(QFile::link("three", path("src/link")));
    }

    QStringList sources() const { return {path("src")}; }

    QMap<QString, QByteArray> contents_;
};

TEST_F(EncryptionTest, EveryEntryReadsBackWithThePasswordInLibzipAnd7z) {
    const QString target = path("out.zip");
    const ArchiveRun run =
        runEncrypted(target, sources(), programOptions(), {kPassword.toStdString()});
    ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    EXPECT_EQ(run.passwordCalls, 1);

    const DecryptedArchive read = readWithLibzip(target, kPassword);
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    for (auto it = contents_.cbegin(); it != contents_.cend(); ++it) {
        const QString name = entry("src/" + it.key());
        EXPECT_TRUE(read.data.value(name) == it.value()) << name.toStdString();
        EXPECT_EQ(read.encryption.value(name), ZIP_EM_AES_256) << name.toStdString();
    }
    EXPECT_EQ(read.data.value(entry("src/link")), "three");
    EXPECT_EQ(read.encryption.value(entry("src/link")), ZIP_EM_NONE);
    EXPECT_EQ(read.encryption.value(entry("src/empty folder") + "/"), ZIP_EM_NONE);
    EXPECT_TRUE(sevenZipTests(target, kPassword));
}

TEST_F(EncryptionTest, AWrongPasswordFailsInLibzipAnd7z) {
    const QString target = path("out.zip");
    ASSERT_EQ(runEncrypted(target, sources(), programOptions(), {kPassword.toStdString()}).result,
              ZP_RESULT_OK);
    EXPECT_FALSE(readWithLibzip(target, "c0rrect horsf").error.isEmpty());
    EXPECT_FALSE(sevenZipTests(target, "c0rrect horsf"));
}

// Stored data (incompressible) is where plain text would show if it leaked.
TEST_F(EncryptionTest, NoPlainTextOfAFileIsInTheArchive) {
    const QString target = path("out.zip");
    ASSERT_EQ(runEncrypted(target, sources(), programOptions(), {kPassword.toStdString()}).result,
              ZP_RESULT_OK);
    const QByteArray archive = fileBytes(target);
    for (const char* name : {"random whole", "random in blocks"}) {
        const QByteArray plain = contents_.value(name);
        for (qsizetype at : {qsizetype(0), plain.size() / 2, plain.size() - 32}) {
            EXPECT_EQ(archive.indexOf(plain.mid(at, 32)), -1) << name << " at " << at;
        }
    }
}

TEST_F(EncryptionTest, EveryEntryOfEveryCallHasItsOwnSalt) {
    QList<QByteArray> salts;
    for (const char* name : {"first.zip", "second.zip"}) {
        ASSERT_EQ(
            runEncrypted(path(name), sources(), programOptions(), {kPassword.toStdString()}).result,
            ZP_RESULT_OK);
        salts += saltsOf(fileBytes(path(name)));
    }
    ASSERT_EQ(salts.size(), 2 * contents_.size());
    EXPECT_EQ(QSet<QByteArray>(salts.begin(), salts.end()).size(), salts.size());
}

struct RefusalCase {
    const char* label;
    PasswordReply reply;
    const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.label;
}

class PasswordRefusalTest : public Zip32Test, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PasswordRefusalTest, WritesNoArchive) {
    writeFile("a.txt", "secret");
    const ArchiveRun run =
        runEncrypted(path("out.zip"), {path("a.txt")}, programOptions(), GetParam().reply);
    EXPECT_EQ(run.result, ZP_RESULT_NO_ARCHIVE);
    EXPECT_EQ(run.lines.value(run.lines.size() - 1), GetParam().reason);
    EXPECT_EQ(folderListing(), QStringList{"a.txt"});
}

const RefusalCase kRefusals[] = {
    {"empty answer", {"", 1}, "zip error: no password"},
    {"the callback declines", {"typed but declined", -1}, "zip error: no password"},
    {"no end within the buffer", {std::string(256, 'x'), 1}, "zip error: password too long"},
};

INSTANTIATE_TEST_SUITE_P(NoPassword, PasswordRefusalTest, ::testing::ValuesIn(kRefusals),
                         labelOf<RefusalCase>);

}  // namespace
