// Encrypted archives (WinZip AES-256), read back by libzip, quorvel-verify,
// ziptool and 7-Zip: every kind of entry in one archive, AE-1 with the CRC
// from 20 bytes and AE-2 without it below, wrong and missing passwords, and a
// fresh salt for every entry of every call.
#include <zip.h>
#include <zlib.h>

#include <QFile>

#include <functional>
#include <utility>

#include "encrypted_readers.h"
#include "engine_limits.h"
#include "support/test_files.h"
#include "zip32_harness.h"

namespace {

using zip32::kBlockSize;
using zip32::kWholeFileLimit;

// The wrong password used below differs only in its last letter, so a check that ignored the end
// of the password would be noticed.
const QByteArray kPassword = "c0rrect horse";

// The salts of an archive's encrypted entries, from its local headers.
QList<QByteArray> saltsOf(const QByteArray& archive) {
    // Walks from local header to local header, starting at offset 0 and ending at the first other
    // signature, normally the central directory.
    QList<QByteArray> salts;
    qsizetype at = 0;
    auto u16 = [&](qsizetype p) { return quint16(uchar(archive[p]) | uchar(archive[p + 1]) << 8); };
    auto u32 = [&](qsizetype p) { return quint32(u16(p)) | quint32(u16(p + 2)) << 16; };
    // The size check must come first: u16 and u32 do no bounds checks of their own.
    while (at + 30 <= archive.size() && u32(at) == 0x04034b50) {
        const qsizetype data = at + 30 + u16(at + 26) + u16(at + 28);
        // Method 99 marks a WinZip AES entry, and with AES-256 its data begins with the 16-byte
        // salt. Entries with another method are passed over.
        if (u16(at + 8) == 99) salts.append(archive.mid(data, 16));
        // Relies on the packed size standing in the local header. With a 9-byte name, 11 bytes of
        // extra fields and 31 packed bytes, data starts at 50 and the next header at 81.
        at = data + u32(at + 18);
    }
    return salts;
}

// `contents_` maps names below src to their plain bytes. The link and the empty folder are not in
// it, because they are stored unencrypted; its size is therefore also the number of encrypted
// entries.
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
        // The relative target is kept as the link's text. The file "three" holds "abc", so reading
        // back "three" proves that the link was stored and not what it points to.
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
    // One question serves the whole archive, however many entries it has.
    EXPECT_EQ(run.passwordCalls, 1);

    const DecryptedArchive read = readWithLibzip(target, kPassword);
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    for (auto it = contents_.cbegin(); it != contents_.cend(); ++it) {
        const QString name = entry("src/" + it.key());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole files.
        EXPECT_TRUE(read.data.value(name) == it.value()) << name.toStdString();
        // This also catches a missing "empty" entry: value() would return an empty array above and
        // pass, but here it returns 0, which is not AES-256.
        EXPECT_EQ(read.encryption.value(name), ZIP_EM_AES_256) << name.toStdString();
    }
    EXPECT_EQ(read.data.value(entry("src/link")), "three");
    EXPECT_EQ(read.encryption.value(entry("src/link")), ZIP_EM_NONE);
    EXPECT_EQ(read.encryption.value(entry("src/empty folder") + "/"), ZIP_EM_NONE);
    EXPECT_TRUE(sevenZipTests(target, kPassword));
}

TEST_F(EncryptionTest, AWrongPasswordFailsInLibzipAnd7z) {
    const QString target = path("out.zip");
    // The archive must exist and be complete first, or the readers would fail for a reason other
    // than the password.
    ASSERT_EQ(runEncrypted(target, sources(), programOptions(), {kPassword.toStdString()}).result,
              ZP_RESULT_OK);
    EXPECT_FALSE(readWithLibzip(target, "c0rrect horsf").error.isEmpty());
    EXPECT_FALSE(sevenZipTests(target, "c0rrect horsf"));
}

// Sizes either side of the line between AE-2 and AE-1, and a file in blocks,
// whose CRC the writer joins from its blocks' CRCs.
class AesVersionTest : public Zip32Test {
protected:
    void SetUp() override {
        QMap<QString, QByteArray> files;
        for (qint64 size : {0, 1, 19, 20, 21})
            files["src/" + QString::number(size)] = textData(size, uint64_t(size) + 5);
        files["src/in blocks"] = textData(kWholeFileLimit + 3 * kBlockSize + 5, 7);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            writeFile(it.key(), it.value());
            // Keyed by the name inside the archive, so that it can be matched with the names in
            // `headers_`.
            contents_[entry(it.key())] = it.value();
        }
        const ArchiveRun run =
            runEncrypted(archive(), {path("src")}, programOptions(), {kPassword.toStdString()});
        ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
        headers_ = entryHeaders(readBytes(archive()));
    }

    QString archive() const { return path("out.zip"); }

    QMap<QString, QByteArray> contents_;  // by entry name
    QList<EntryHeaders> headers_;         // directory order
};

TEST_F(AesVersionTest, EntriesFrom20BytesAreAe1WithTheirCrcSmallerOnesAe2WithCrc0) {
    int files = 0;
    for (const EntryHeaders& headers : headers_) {
        if (!contents_.contains(headers.name)) continue;  // the folder
        ++files;
        const QByteArray& data = contents_.value(headers.name);
        const bool ae1 = data.size() >= 20;
        // Taken over the plain bytes, not the encrypted ones. So 19 bytes expect version 2 and CRC
        // 0, while 20 bytes expect version 1 and the real CRC.
        const quint32 crc =
            ae1 ? quint32(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())))
                : 0;
        const std::string name = headers.name.toStdString();
        EXPECT_EQ(headers.localAesVersion, ae1 ? 1 : 2) << name;
        EXPECT_EQ(headers.centralAesVersion, ae1 ? 1 : 2) << name;
        EXPECT_EQ(headers.localCrc, crc) << name;
        EXPECT_EQ(headers.centralCrc, crc) << name;
    }
    // Without this count, an empty or shortened `headers_` would pass, since the loop would simply
    // check less.
    EXPECT_EQ(files, contents_.size());
}

TEST_F(AesVersionTest, EveryReaderReadsEverySizeWithThePasswordOnly) {
    QList<int> indexes;
    QByteArray everything;  // the files' bytes in directory order, as ziptool prints them
    // The position in the directory is the index ziptool expects, so the folder is skipped but
    // still uses up a number.
    for (int index = 0; index < headers_.size(); ++index) {
        if (!contents_.contains(headers_[index].name)) continue;
        indexes.append(index);
        everything += contents_.value(headers_[index].name);
    }
    // Guards the comparison below: with no indexes, `everything` would be empty as well and could
    // match empty output.
    ASSERT_EQ(indexes.size(), contents_.size());

    const QString target = archive();
    // Wraps each reader as a yes-or-no question about a password. For ziptool, a failed run gives
    // an empty optional, which is unequal to any bytes, even to an empty array.
    const std::pair<const char*, std::function<bool(const QByteArray&)>> readers[] = {
        {"quorvel-verify", [&](const QByteArray& p) { return quorvelVerifies(target, p); }},
        {"ziptool",
         [&](const QByteArray& p) { return ziptoolCat(target, p, indexes) == everything; }},
        {"7z", [&](const QByteArray& p) { return sevenZipTests(target, QString::fromUtf8(p)); }},
    };
    for (const auto& [reader, reads] : readers) {
        EXPECT_TRUE(reads(kPassword)) << reader;
        // Asked of each reader in turn, so that none can pass by accepting whatever password it is
        // given.
        EXPECT_FALSE(reads("c0rrect horsf")) << reader;
    }
}

// Stored data (incompressible) is where plain text would show if it leaked.
TEST_F(EncryptionTest, NoPlainTextOfAFileIsInTheArchive) {
    const QString target = path("out.zip");
    ASSERT_EQ(runEncrypted(target, sources(), programOptions(), {kPassword.toStdString()}).result,
              ZP_RESULT_OK);
    const QByteArray archive = readBytes(target);
    for (const char* name : {"random whole", "random in blocks"}) {
        const QByteArray plain = contents_.value(name);
        // Samples 32 bytes at the start, middle and end: for the 307200-byte file at 0, 153600 and
        // 307168. Random runs that long do not recur by chance, so a hit means plain data was
        // written.
        for (qsizetype at : {qsizetype(0), plain.size() / 2, plain.size() - 32}) {
            EXPECT_EQ(archive.indexOf(plain.mid(at, 32)), -1) << name << " at " << at;
        }
    }
}

// Sources and password are the same in both calls, so a salt derived from them alone would repeat.
TEST_F(EncryptionTest, EveryEntryOfEveryCallHasItsOwnSalt) {
    QList<QByteArray> salts;
    for (const char* name : {"first.zip", "second.zip"}) {
        ASSERT_EQ(
            runEncrypted(path(name), sources(), programOptions(), {kPassword.toStdString()}).result,
            ZP_RESULT_OK);
        salts += saltsOf(readBytes(path(name)));
    }
    // Six files in two archives must give 12 salts. The count comes first because an empty list
    // would satisfy the comparison below.
    ASSERT_EQ(salts.size(), 2 * contents_.size());
    EXPECT_EQ(QSet<QByteArray>(salts.begin(), salts.end()).size(), salts.size());
}

struct RefusalCase {
    const char* label;
    PasswordReply reply;
    const char* reason;
};

// Lets GoogleTest name the case in its messages instead of dumping the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.label;
}

class PasswordRefusalTest : public Zip32Test, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PasswordRefusalTest, WritesNoArchive) {
    writeFile("a.txt", "secret");
    const ArchiveRun run =
        runEncrypted(path("out.zip"), {path("a.txt")}, programOptions(), GetParam().reply);
    EXPECT_EQ(run.result, ZP_RESULT_NO_ARCHIVE);
    // The reason has to be the last line. value() returns an empty string when there are no lines,
    // so the check fails without an out-of-range access.
    EXPECT_EQ(run.lines.value(run.lines.size() - 1), GetParam().reason);
    // Neither an archive nor a temporary file may be left beside the source.
    EXPECT_EQ(folderListing(), QStringList{"a.txt"});
}

// The second case hands over a text together with -1, so a filled-in password must not count when
// the callback declines.
const RefusalCase kRefusals[] = {
    {"empty answer", {"", 1}, "zip error: no password"},
    {"the callback declines", {"typed but declined", -1}, "zip error: no password"},
    {"no end within the buffer", {std::string(256, 'x'), 1}, "zip error: password too long"},
};

INSTANTIATE_TEST_SUITE_P(NoPassword, PasswordRefusalTest, ::testing::ValuesIn(kRefusals),
                         labelOf<RefusalCase>);

}  // namespace
