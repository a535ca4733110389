// File names are bytes. A name that is plain UTF-8 (no byte outside it, no
// control character) carries the UTF-8 flag; any other goes in as its bytes
// without the flag, and every reader we did not write opens the archive and
// gives the bytes back exactly. Print lines show such a name escaped.
#include <fcntl.h>
#include <unistd.h>

#include "encrypted_readers.h"
#include "header_fields.h"
#include "outside_readers.h"
#include "support/qt_print.h"
#include "zip32_harness.h"

namespace {

constexpr quint16 kUtf8Flag = 0x0800;

struct NameCase {
    const char* label;
    QByteArray name;
    bool utf8Flag;
    QByteArray shown;  // in a print line
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.label;
}

// Info-ZIP's unzip leaves control characters out of the names it extracts;
// every other byte it keeps.
QByteArray withoutControls(const QByteArray& name) {
    QByteArray kept;
    for (char byte : name) {
        if (static_cast<uchar>(byte) >= 0x20 && byte != 0x7F) kept.append(byte);
    }
    return kept;
}

class OddNamesTest : public Zip32Test, public ::testing::WithParamInterface<NameCase> {
protected:
    void SetUp() override {
        makeFolder("src");
        const QByteArray file = path("src/").toUtf8() + GetParam().name;
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << GetParam().label;
        ASSERT_EQ(::write(fd, contents.constData(), contents.size()), contents.size());
        ::close(fd);
        ZPOPT options = programOptions();
        options.flags[ZP_FLAG_VERBOSE] = -1;
        run = runArchive(path("out.zip"), {path("src/*.*")}, options);
        ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    }

    void TearDown() override { removeContents(dir_.path()); }

    // The entry's name in the archive: the file's path without the leading "/".
    QByteArray stored() const { return entry("src/").toUtf8() + GetParam().name; }

    const QByteArray contents = "contents of an oddly named file";
    ArchiveRun run;
};

TEST_P(OddNamesTest, StoredAsItsBytesFlaggedOnlyWhenPlainUtf8) {
    const QList<StoredHeaders> headers = storedHeaders(path("out.zip"));
    ASSERT_EQ(headers.size(), 2);
    const StoredHeaders& file = headers[1];
    EXPECT_EQ(file.name, stored());
    EXPECT_EQ(file.localName, stored());
    EXPECT_EQ((file.localFlags & kUtf8Flag) != 0, GetParam().utf8Flag);
    EXPECT_EQ((file.centralFlags & kUtf8Flag) != 0, GetParam().utf8Flag);
    EXPECT_TRUE(run.lines.contains(QString::fromUtf8("  adding: " + entry("src/").toUtf8() +
                                                     GetParam().shown + " (stored 0%)")))
        << run.lines.join('\n').toStdString();
}

TEST_P(OddNamesTest, LibrariesReadTheNameBack) {
    const QByteArray hash = sha256OfBytes(contents);
    const ReadArchive python = readWithPython(path("out.zip"));
    EXPECT_EQ(python.error, QString());
    EXPECT_EQ(python.entries.value(stored()).sha256, hash);
    EXPECT_EQ((python.entries.value(stored()).flags & kUtf8Flag) != 0, GetParam().utf8Flag);

    const ReadArchive libzip = readRawWithLibzip(path("out.zip"));
    EXPECT_EQ(libzip.error, QString());
    EXPECT_EQ(libzip.entries.value(stored()).sha256, hash);
    // The program's own read-back, which is libzip's.
    EXPECT_TRUE(quorvelVerifies(path("out.zip"), {}));
}

TEST_P(OddNamesTest, ToolsTestItAndExtractTheName) {
    EXPECT_TRUE(readCleanly(path("out.zip")).unzipTestOk);
    EXPECT_TRUE(sevenZipTests(path("out.zip"), {}));
    const QByteArray hash = sha256OfBytes(contents);
    for (Extractor tool : {Extractor::Unzip, Extractor::Bsdtar, Extractor::SevenZip}) {
        QString error;
        const auto items =
            extractWith(tool, path("out.zip"), path(extractorName(tool)), {}, "UTC", error);
        EXPECT_EQ(error, QString()) << extractorName(tool);
        const QByteArray name = tool == Extractor::Unzip ? withoutControls(stored()) : stored();
        EXPECT_EQ(items.keys(), QList<QByteArray>({name})) << extractorName(tool);
        EXPECT_EQ(items.value(name).sha256, hash) << extractorName(tool);
    }
}

const NameCase kNames[] = {
    {"Latin-1", "caf\xe9.txt", false, "caf\\xE9.txt"},
    {"escape", "a\x1b[31m", false, "a\\x1B[31m"},
    {"line feed", "line\nfeed", false, "line\\x0Afeed"},
    {"carriage return", "cr\rlf", false, "cr\\x0Dlf"},
    {"tab", "tab\there", false, "tab\\x09here"},
    {"delete", "del\x7fx", false, "del\\x7Fx"},
    {"UTF-8 with a control character", "ma\xc3\xa7\x01", false, "ma\xc3\xa7\\x01"},
    {"UTF-8", "caf\xc3\xa9.txt", true, "caf\xc3\xa9.txt"},
    {"outside the BMP", "emoji\xf0\x9f\x98\x80.txt", true, "emoji\xf0\x9f\x98\x80.txt"},
    {"ASCII", "plain.txt", true, "plain.txt"},
};

INSTANTIATE_TEST_SUITE_P(Names, OddNamesTest, ::testing::ValuesIn(kNames), labelOf<NameCase>);

}  // namespace
