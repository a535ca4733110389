// The library's face to the binding: exported names, version record and
// section, and the option record it keeps.
#include <QTemporaryDir>
#include <cstring>

#include "support/child_process.h"
#include "zip32_harness.h"

namespace {

constexpr int kToolWaitMs = 60000;

// The tool's exit status is not looked at; a failed run shows in the caller as missing names or a
// dump that cannot be opened.
QString run(const QString& program, const QStringList& arguments) {
    ChildProcess process;
    process.start(program, arguments, QStringLiteral("/dev/null"));
    return QString::fromUtf8(process.readAll(kToolWaitMs));
}

TEST(InterfaceTest, ExportsExactlyTheFiveEntryPoints) {
    QStringList names;
    const QString symbols = run("/usr/bin/nm", {"-D", "--defined-only", Zip32Library::path()});
    for (const QString& line : symbols.split('\n', Qt::SkipEmptyParts)) {
        // nm prints address, type and name, so the name is the part after the last space. The
        // undefined symbols the library imports are already left out by the option.
        names.append(line.section(' ', -1));
    }
    names.sort();
    EXPECT_EQ(names,
              QStringList({"ZpArchive", "ZpGetOptions", "ZpInit", "ZpSetOptions", "ZpVersion"}));
}

TEST(InterfaceTest, VersionSectionNamesVersionAndCompany) {
    QTemporaryDir dir;
    const QString dump = dir.filePath("section.bin");
    run("/usr/bin/objcopy",
        {"-O", "binary", "--only-section=.quorvel_version", Zip32Library::path(), dump});
    QFile file(dump);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> texts = file.readAll().split('\0');
    QMap<QByteArray, QByteArray> values;
    // The section alternates keys and values, each ended by a zero byte. That leaves an empty last
    // piece after the split, which the i + 1 bound skips.
    for (int i = 0; i + 1 < texts.size(); i += 2) values.insert(texts[i], texts[i + 1]);
    EXPECT_EQ(values.value("FileVersion"), "2.3");
    EXPECT_EQ(values.value("CompanyName"), "Info-ZIP");
}

TEST(InterfaceTest, VersionRecordSays23WithThreeTexts) {
    ZpVer version;
    // The filler makes untouched fields visible: a number left alone would not match, and a text
    // left alone would have no terminating zero.
    std::memset(&version, 0xAB, sizeof version);
    Zip32Library::get().version(&version);
    EXPECT_EQ(version.major, 2);
    EXPECT_EQ(version.minor, 3);
    EXPECT_EQ(version.patch, 0);
    // The width is stored beside each text because the array decays to a pointer in the pair, and
    // sizeof would then give the pointer's size.
    for (const auto& [text, width] : {std::pair{version.label, sizeof version.label},
                                      std::pair{version.date, sizeof version.date},
                                      std::pair{version.engine, sizeof version.engine}}) {
        EXPECT_GT(strnlen(text, width), 0u);
        // strnlen returns the full width when it finds no zero, so a smaller result proves the
        // text ends inside its field.
        EXPECT_LT(strnlen(text, width), width);
    }
}

TEST(InterfaceTest, OptionsAreKeptAsACopyAndReturned) {
    const Zip32Library& lib = Zip32Library::get();
    char root[] = "/srv/root/";
    ZPOPT options{};
    options.rootDir = root;
    options.flags[ZP_FLAG_NO_DIR_ENTRIES] = -1;
    options.flags[ZP_FLAG_USE_PRIVILEGE] = -1;
    options.recurse = 2;
    options.repair = 7;
    options.level = '9';
    ASSERT_NE(lib.setOptions(&options), 0);
    // Overwrites the caller's buffer and level after the call; a library that kept only the
    // pointers would return these values. The new text is shorter, so it fits the array.
    std::strcpy(root, "/changed/");
    options.level = '1';

    const ZPOPT kept = lib.getOptions();

    EXPECT_STREQ(kept.rootDir, "/srv/root/");
    EXPECT_EQ(kept.date, nullptr);
    EXPECT_EQ(kept.flags[ZP_FLAG_NO_DIR_ENTRIES], -1);
    EXPECT_EQ(kept.flags[ZP_FLAG_USE_PRIVILEGE], -1);
    EXPECT_EQ(kept.flags[ZP_FLAG_VERBOSE], 0);
    // Passed in as zero, so a non-zero value here was set by the library.
    EXPECT_NE(kept.encryption, 0);  // AES encryption is supported
    EXPECT_EQ(kept.recurse, 2);
    EXPECT_EQ(kept.repair, 7);
    EXPECT_EQ(kept.level, '9');
}

TEST(InterfaceTest, RefusesALevelOrRecursionItCannotHonour) {
    const Zip32Library& lib = Zip32Library::get();
    ZPOPT good = programOptions();
    ASSERT_NE(lib.setOptions(&good), 0);
    // Each pair has one wrong value: '/' is the character just before '0', and 3 and -1 lie just
    // outside the recursion range 0 to 2.
    for (const auto& [level, recurse] : {std::pair{'a', 0}, std::pair{'\0', 0}, std::pair{'/', 0},
                                         std::pair{'6', 3}, std::pair{'6', -1}}) {
        ZPOPT bad = programOptions();
        bad.level = level;
        bad.recurse = recurse;
        EXPECT_EQ(lib.setOptions(&bad), 0) << int(level) << " " << recurse;
    }
    EXPECT_EQ(lib.setOptions(nullptr), 0);
    const ZPOPT kept = lib.getOptions();
    // The refused calls must leave the last accepted record in place, so these are the values of
    // the good options.
    EXPECT_EQ(kept.level, '6');
    EXPECT_EQ(kept.recurse, 0);
}

}  // namespace
