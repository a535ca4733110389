// Reading the version section and checking a library before it is mapped.
#include <elf.h>
#include <QDir>
#include <QFile>

#include "archive/DLLCheckerUtl.h"
#include "archive/Zip32.h"
#include "fake_library.h"
#include "platform/app_paths.h"
#include "platform/error.h"
#include "support/test_files.h"

namespace {

// Tests the steps that decide which library file may be loaded. GetVersionInfoValue reads one key
// from a file's bytes, SearchLibrary turns a name into a path, and CheckDllVersion finds the file
// and compares its version and company, raising a message when they do not fit. The tests place
// built variants, or damaged copies of one, in a temporary program folder and compare the value,
// path or message that results. The two texts here are the full messages for a file not found and
// for one refused.
const QString kNotFound =
    "Cannot find libzip32.so.\n"
    "The Dll must be in the application directory, the path,\n"
    "the Windows directory or the Windows System directory.";
const QString kWrongVersion =
    "libzip32.so has the wrong version number.\n"
    "Insure that you have the correct dll's installed, and that \n"
    "an older dll is not in your path or Windows System directory.";

// Library and version are fixed, so the cases vary only the file in the program folder and the
// company; a check that passes gives "nothing raised".
QString checkOutcome(const QString& company) {
    return raisedBy([&] { CheckDllVersion("libzip32.so", "2.3", company); });
}

struct ValueCase {
    const char* variant;
    // Index 0 reads CompanyName and 2 reads FileVersion, as the expected "Info-ZIP" and "2.3"
    // show.
    int keyIndex;
    const char* expected;  // nullptr: the lookup fails
};

class VersionValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(VersionValueTest, ReadsTheKeyFromTheLibraryFile) {
    const ValueCase& c = GetParam();
    // Starting from a known text shows that a failed lookup leaves the caller's value alone; one
    // that cleared it would also fail the test.
    QString value = "untouched";
    const bool found = GetVersionInfoValue(fakeLibraryFile(c.variant), c.keyIndex, value);
    EXPECT_EQ(found, c.expected != nullptr);
    EXPECT_EQ(value, c.expected ? QString(c.expected) : QString("untouched"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, VersionValueTest,
    ::testing::Values(ValueCase{"recording", 2, "2.3"}, ValueCase{"recording", 0, "Info-ZIP"},
                      ValueCase{"version_2_31", 2, "2.31"},
                      ValueCase{"company_lower", 0, "info-zip"},
                      ValueCase{"recording", 1, nullptr},   // key not in the section
                      ValueCase{"recording", -1, nullptr},  // index out of range
                      ValueCase{"recording", 10, nullptr}, ValueCase{"no_version", 2, nullptr}));

// Copies of a good library spoilt in one way each, and files that are no library.
QList<std::pair<const char*, QByteArray>> unreadableFiles() {
    const QByteArray good = readBytes(fakeLibraryFile("recording"));
    // Overwrites as many bytes as it is given, in a copy, so the file keeps its length and every
    // other offset, and the patched field is the only thing wrong.
    auto patched = [&](qsizetype offset, QByteArray bytes) {
        return QByteArray(good).replace(offset, bytes.size(), bytes);
    };
    // The explicit length takes exactly the field's 8 bytes. Read as little-endian, the offset
    // used below is 0x7fffffffffffffff, the largest signed 64-bit number, so adding even one byte
    // to it in signed arithmetic would overflow.
    const auto header = [](const char* field) { return QByteArray(field, 8); };
    // The cuts shorten the file; the patches leave it whole but make one header field lie. The
    // name table index, bytes ff fe, reads as 0xfeff = 65279, just below the range ELF reserves
    // from 0xff00, so it has to be refused by comparing it with the number of sections. The type
    // bytes 01 00 read as 1, a relocatable object.
    return {
        {"empty file", QByteArray()},
        {"text file", "FileVersion 2.3 CompanyName Info-ZIP\n"},
        {"cut inside the ELF header", good.left(16)},
        {"only the ELF header", good.left(sizeof(Elf64_Ehdr))},
        {"cut in half", good.left(good.size() / 2)},
        {"last byte missing", good.left(good.size() - 1)},
        {"section table beyond the end",
         patched(offsetof(Elf64_Ehdr, e_shoff), header("\xff\xff\xff\xff\xff\xff\xff\x7f"))},
        {"name table index out of range",
         patched(offsetof(Elf64_Ehdr, e_shstrndx), QByteArray("\xff\xfe", 2))},
        {"32-bit class", patched(EI_CLASS, QByteArray(1, ELFCLASS32))},
        {"relocatable object, not a library",
         patched(offsetof(Elf64_Ehdr, e_type), QByteArray("\x01\x00", 2))},
    };
}

TEST(VersionValueOfDamagedFilesTest, FailsWithoutTouchingTheValue) {
    ProgramFolder folder;
    for (const auto& [label, bytes] : unreadableFiles()) {
        SCOPED_TRACE(label);
        folder.writeLibrary(bytes);
        QString value = "untouched";
        EXPECT_FALSE(GetVersionInfoValue(folder.libraryPath(), 2, value));
        EXPECT_EQ(value, "untouched");
    }
    QString value;
    // A file that does not exist is an ordinary false here, not a raised error.
    EXPECT_FALSE(GetVersionInfoValue(folder.path() + "/missing.so", 2, value));
}

// The counterpart of the damaged files: the same bytes, written the same way but unspoilt, do
// read, so the failures above come from the damage and not from the copying.
TEST(VersionValueOfDamagedFilesTest, AnIntactCopyStillReads) {
    ProgramFolder folder;
    folder.writeLibrary(readBytes(fakeLibraryFile("recording")));
    QString value;
    EXPECT_TRUE(GetVersionInfoValue(folder.libraryPath(), 2, value));
    EXPECT_EQ(value, "2.3");
}

struct CheckCase {
    const char* variant;  // empty: no library in the program folder
    const char* company;
    QString outcome;
};

class DllVersionCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(DllVersionCheckTest, PassesOrRaisesTheMessage) {
    const CheckCase& c = GetParam();
    ProgramFolder folder(c.variant);
    EXPECT_EQ(checkOutcome(c.company), c.outcome);
}

// Both comparisons are exact. "2.31" is refused although it begins with "2.3", and "info-zip" is
// refused where "Info-ZIP" is required. An empty company drops only the company test: a file
// without a version section still fails.
INSTANTIATE_TEST_SUITE_P(Outcomes, DllVersionCheckTest,
                         ::testing::Values(CheckCase{"", "Info-ZIP", kNotFound},
                                           CheckCase{"no_version", "Info-ZIP", kWrongVersion},
                                           CheckCase{"version_2_31", "Info-ZIP", kWrongVersion},
                                           CheckCase{"company_lower", "Info-ZIP", kWrongVersion},
                                           CheckCase{"recording", "Info-ZIP", "nothing raised"},
                                           // Without a required company only the version counts.
                                           CheckCase{"company_lower", "", "nothing raised"},
                                           CheckCase{"version_2_31", "", kWrongVersion},
                                           CheckCase{"no_version", "", kWrongVersion}));

// The path handed back lets a caller map the very file that was checked, without a second search
// that could find another.
TEST(DllVersionCheckTest, GivesThePathOfTheFileItChecked) {
    ProgramFolder folder("recording");
    QString found;
    EXPECT_TRUE(CheckZip32Dll(&found));
    EXPECT_EQ(found, folder.libraryPath());
}

TEST(DllVersionCheckTest, NamesTheLibraryItWasAskedFor) {
    ProgramFolder folder;
    EXPECT_TRUE(raisedBy([] {
                    CheckDllVersion("libother.so", "1.0", "");
                }).startsWith("Cannot find libother.so.\n"));
}

TEST(LibrarySearchTest, LooksInTheProgramFolderFirstForRegularFiles) {
    ProgramFolder folder("recording");
    EXPECT_EQ(LibrarySearchFolders().value(0), folder.path());
    EXPECT_EQ(SearchLibrary("libzip32.so"), folder.libraryPath());
    EXPECT_EQ(SearchLibrary("libzip32"), folder.libraryPath());  // ".so" added
    EXPECT_EQ(SearchLibrary("libquorvel-absent.so"), QString());
    ASSERT_TRUE(QDir(folder.path()).mkdir("libfolder.so"));
    // The folder has the right name in the first place searched, yet it is no regular file and
    // does not count.
    EXPECT_EQ(SearchLibrary("libfolder.so"), QString());
}

// An installed copy: <prefix>/bin holds the program, <prefix>/lib/quorvel the
// library. A library in the program's own folder still comes first.
TEST(LibrarySearchTest, FindsAnInstalledCopysLibraryBesideTheProgramFolder) {
    ProgramFolder prefix;  // its end restores the program folder
    const QString bin = prefix.path() + "/bin";
    const QString lib = prefix.path() + "/lib/quorvel";
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(lib));
    ASSERT_TRUE(QFile::link(fakeLibraryFile("recording"), lib + "/libzip32.so"));
    AppPaths::setProgramDirForTests(bin);
    // Only the first two folders are compared, since any further ones may depend on the machine.
    EXPECT_EQ(LibrarySearchFolders().mid(0, 2), (QStringList{bin, lib}));
    EXPECT_EQ(SearchLibrary("libzip32.so"), lib + "/libzip32.so");
    // From here both places hold the library, so the answer shows the order of the search; it also
    // shows that the earlier result was not kept.
    ASSERT_TRUE(QFile::link(fakeLibraryFile("recording"), bin + "/libzip32.so"));
    EXPECT_EQ(SearchLibrary("libzip32.so"), bin + "/libzip32.so");
}

}  // namespace
