// TtsqZip against the recording test library: what reaches the library, in
// which order, and what comes back.
#include <cstring>
#include <memory>

#include "archive/tsqZip.h"
#include "fake_library.h"
#include "platform/error.h"

namespace {

class ComponentTest : public Zip32Test {
protected:
    void SetUp() override {
        zip = std::make_unique<TtsqZip>();
        zip->setZipFileName("/tmp/quorvel-archive-test.zip");
        zip->FilesToZip() = {"/home/ana/docs/*.*"};
        // Creating the component has already used the library, so the log is emptied to leave only
        // the test's own calls. It must come after the creation, because the log can be reached
        // only once the library is mapped.
        clearFakeLog(library());
    }
    void TearDown() override {
        // The component goes before the base class forces the unload, so it never outlives the
        // library it uses.
        zip.reset();
        Zip32Test::TearDown();
    }
    QString library() const { return folder.libraryPath(); }
    FakeZip32Log& log() const { return fakeLog(library()); }
    // The option record of the last archive call, as the library received it.
    ZPOPT options() const {
        // Copied from the logged bytes, which need no particular alignment this way. Tests compare
        // the pointers in the copy with null only and read the texts from optionTexts.
        ZPOPT record;
        std::memcpy(&record, log().options, sizeof record);
        return record;
    }

    // Built before SetUp runs, so the program folder already points to the recording variant when
    // the component looks for its library.
    ProgramFolder folder{"recording"};
    std::unique_ptr<TtsqZip> zip;
};

TEST_F(ComponentTest, InitialOptionsGiveTheDefaultRecord) {
    zip->ExecuteZip();
    const ZPOPT record = options();
    EXPECT_EQ(record.date, nullptr);
    EXPECT_EQ(record.rootDir, nullptr);
    EXPECT_EQ(record.tempDir, nullptr);
    // No flag by default, the extra attributes' one included: entries keep
    // their UTC time and their owner, which the DOS time and the mode alone
    // cannot give back (a restore would shift every time by the time zone).
    for (int n = 0; n < ZP_FLAG_WORDS; ++n) EXPECT_EQ(record.flags[n], 0) << "flag " << n;
    EXPECT_EQ(record.encryption, 0);
    EXPECT_EQ(record.recurse, 0);
    EXPECT_EQ(record.repair, 0);
    // The level travels as a character, '6', not as the number 6.
    EXPECT_EQ(record.level, '6');
    // The word the library reads for that flag is clear.
    int32_t word;
    // Finds the word by its byte offset instead of the array index: each flag takes four bytes, so
    // flag n starts 4 * n bytes into `flags`.
    std::memcpy(&word, log().options + offsetof(ZPOPT, flags) + 4 * zfoExcludeExtraAttributes, 4);
    EXPECT_EQ(word, 0);
}

TEST_F(ComponentTest, EachFlagSetsOnlyItsOwnWord) {
    for (int member = 0; member < TZipFlagOptionCount; ++member) {
        // The same component serves every round, so this also shows that a new set replaces the
        // earlier one: in round 2 only word 2 is -1, and word 1 is back to 0.
        zip->ZipOptions().setZipFlagOptions({TZipFlagOption(member)});
        zip->ExecuteZip();
        const ZPOPT record = options();
        for (int n = 0; n < ZP_FLAG_WORDS; ++n)
            EXPECT_EQ(record.flags[n], n == member ? -1 : 0)
                << "member " << member << " word " << n;
    }
}

TEST_F(ComponentTest, AllFlagsSetEveryWordButNotEncryption) {
    zip->ZipOptions().setZipFlagOptions(TZipFlagOptions::all());
    zip->ExecuteZip();
    const ZPOPT record = options();
    for (int n = 0; n < ZP_FLAG_WORDS; ++n) EXPECT_EQ(record.flags[n], -1) << "word " << n;
    // Encryption has its own field in the record and is not reached through the flag set.
    EXPECT_EQ(record.encryption, 0);
}

TEST_F(ComponentTest, EveryLevelBecomesItsDigit) {
    for (int level = zcl0NoCompression; level <= zcl9Highest; ++level) {
        zip->ZipOptions().setCompressLevel(TZipCompressLevel(level));
        zip->ExecuteZip();
        // Level 0 must arrive as '0' and level 9 as '9'.
        EXPECT_EQ(options().level, '0' + level);
    }
}

TEST_F(ComponentTest, ChangedOptionsReachTheLibrary) {
    TZipOptions& o = zip->ZipOptions();
    o.setDateAfter("2024-03-05");
    o.setRootDir("/home/ana");
    o.setTempDir("/var/tmp");
    o.setRecurseSubDirs(rsdRecursiveFromCurDir);
    o.setRepair(-7);
    o.setZipFlagOptions({});
    zip->ExecuteZip();
    const ZPOPT record = options();
    // optionTexts holds the date, the root folder and the temporary folder, in that order. Only
    // the root folder gains a trailing "/"; the temporary folder arrives as written.
    EXPECT_STREQ(log().optionTexts[0], "2024-03-05");
    EXPECT_STREQ(log().optionTexts[1], "/home/ana/");
    EXPECT_STREQ(log().optionTexts[2], "/var/tmp");
    EXPECT_EQ(record.recurse, 2);
    EXPECT_EQ(record.repair, -7);
    for (int n = 0; n < ZP_FLAG_WORDS; ++n) EXPECT_EQ(record.flags[n], 0) << "word " << n;
}

TEST_F(ComponentTest, RootDirKeepsOneTrailingDelimiter) {
    struct Case {
        QString before, written, after;
    };
    // Each case first sets `before`, so the result cannot depend on the case ahead of it. The
    // third shows that an empty root stays empty and does not become "/".
    const Case cases[] = {{"", "/home/ana", "/home/ana/"},
                          {"", "/home/ana/", "/home/ana/"},
                          {"/home/ana/", "", ""},
                          {"/home/ana/", "/home/ana", "/home/ana/"},
                          {"/home/ana/", "/srv", "/srv/"}};
    for (const Case& c : cases) {
        zip->ZipOptions().setRootDir(c.before);
        zip->ZipOptions().setRootDir(c.written);
        EXPECT_EQ(zip->ZipOptions().RootDir(), c.after) << qPrintable(c.written);
    }
}

TEST_F(ComponentTest, ExecuteZipCallsTheLibraryInOrderWithTheListUnchanged) {
    // An arbitrary non-zero result, which ExecuteZip has to hand back unchanged.
    fakeSetup(library()).archiveResult = 18;
    // The wildcard must not be expanded, nor the leading blank trimmed, on the way to the library.
    const QStringList names = {"/home/ana/docs/*.*", " /home/ana/leading blank.txt",
                               "/home/ana/missing.txt"};
    zip->setFilesToZip(names);
    EXPECT_EQ(zip->ExecuteZip(), 18);
    EXPECT_EQ(fakeCalls(library()), "ZpSetOptions ZpInit ZpArchive ");
    ZCL command;
    std::memcpy(&command, log().command, sizeof command);
    // Counts the names alone; no program name takes the first place as it would in main's argv.
    EXPECT_EQ(command.argc, 3);
    EXPECT_STREQ(log().zipFileName, "/tmp/quorvel-archive-test.zip");
    for (int i = 0; i < names.size(); ++i) EXPECT_EQ(QString(log().names[i]), names[i]);
}

TEST_F(ComponentTest, WithoutAnArchiveNameNothingReachesTheLibrary) {
    zip->setZipFileName("");
    EXPECT_EQ(raisedBy([&] { zip->ExecuteZip(); }), "ZipFileName not provided.");
    // With both the archive name and the list empty, the missing name still wins: it raises before
    // the empty list can give its quiet 0.
    zip->FilesToZip().clear();
    EXPECT_EQ(raisedBy([&] { zip->ExecuteZip(); }), "ZipFileName not provided.");
    EXPECT_EQ(fakeCalls(library()), "");
}

TEST_F(ComponentTest, AnEmptyListGivesZeroWithoutALibraryCall) {
    // The library would answer 18, so the 0 below can only come from the component.
    fakeSetup(library()).archiveResult = 18;
    zip->FilesToZip().clear();
    EXPECT_EQ(zip->ExecuteZip(), 0);
    EXPECT_EQ(fakeCalls(library()), "");
}

TEST_F(ComponentTest, RefusedOptionsStopBeforeTheCallbacksAndTheArchive) {
    // Zero is the library's refusal. The log then ends after ZpSetOptions, with neither ZpInit nor
    // ZpArchive.
    fakeSetup(library()).setOptionsResult = 0;
    EXPECT_EQ(raisedBy([&] { zip->ExecuteZip(); }), "Failed to set Zip Options.");
    EXPECT_EQ(fakeCalls(library()), "ZpSetOptions ");
}

TEST_F(ComponentTest, AnyNonZeroAnswerAcceptsTheOptions) {
    for (int32_t answer : {1, 2, -1}) {
        fakeSetup(library()).setOptionsResult = answer;
        // Applies the options alone, so no archive call can influence the outcome.
        EXPECT_EQ(raisedBy([&] { zip->ApplyZipOptions(); }), "nothing raised") << answer;
    }
}

TEST_F(ComponentTest, CallbacksWithoutHandlersAnswerTheDefaults) {
    zip->ExecuteZip();
    const int32_t* answers = log().callbackResults;
    EXPECT_EQ(std::vector<int32_t>(answers, answers + 4), std::vector<int32_t>({7, 1, 1, 0}));
}

TEST_F(ComponentTest, InformationalProperties) {
    EXPECT_EQ(zip->Version(), "1.0");
    EXPECT_EQ(zip->Zip32DLLVersion(), "v2.3");
    // Set after the first reading, so the second shows that the label is read afresh; without one,
    // no comma is added.
    std::strcpy(fakeSetup(library()).label, "Zip");
    EXPECT_EQ(zip->Zip32DLLVersion(), "v2.3, Zip");
    EXPECT_EQ(zip->ZipOptions().Encryption(), "Not Supported");
    fakeSetup(library()).encryption = 1;
    EXPECT_EQ(zip->ZipOptions().Encryption(), "Supported");
    EXPECT_TRUE(zip->EncryptionSupported());
}

TEST_F(ComponentTest, AssigningTheOwnListKeepsItAndAnotherListIsCopied) {
    zip->FilesToZip() = {"/a", "/b"};
    // The argument is the component's own list, so clearing the target before copying would lose
    // both names.
    zip->setFilesToZip(zip->FilesToZip());
    EXPECT_EQ(zip->FilesToZip(), QStringList({"/a", "/b"}));
    QStringList other = {"/c"};
    zip->setFilesToZip(other);
    // Changed after the assignment; the component must not see "/d".
    other.append("/d");
    EXPECT_EQ(zip->FilesToZip(), QStringList({"/c"}));
}

TEST_F(ComponentTest, TwoComponentsShareOneLoad) {
    ASSERT_TRUE(QFile::remove(library()));  // a second search would fail now
    auto second = std::make_unique<TtsqZip>();
    EXPECT_EQ(Zip32LoadCount(), 2);
    EXPECT_EQ(fakeCalls(library()), "");  // the version was not asked again
    // The count falls from 2 to 1 and the library stays; only the release of the last component
    // unloads it.
    second.reset();
    EXPECT_TRUE(Zip32Loaded());
    EXPECT_EQ(Zip32LoadCount(), 1);
    zip.reset();
    EXPECT_FALSE(Zip32Loaded());
}

TEST_F(ComponentTest, CallbacksGoToTheComponentThatRanLast) {
    auto second = std::make_unique<TtsqZip>();
    second->setZipFileName("/tmp/second.zip");
    second->FilesToZip() = {"/etc/hostname"};
    QStringList heard;
    zip->OnPrint = [&](const char*, uint32_t, int32_t& result) {
        heard << "first";
        result = 100;
    };
    second->OnPrint = [&](const char*, uint32_t, int32_t& result) {
        heard << "second";
        result = 200;
    };
    // The answers 100 and 200 tell which handler the library reached. The third run shows that
    // each ExecuteZip claims the callbacks again: creating or running another component does not
    // take them for good.
    zip->ExecuteZip();
    EXPECT_EQ(log().callbackResults[0], 100);
    second->ExecuteZip();
    EXPECT_EQ(log().callbackResults[0], 200);
    zip->ExecuteZip();
    EXPECT_EQ(log().callbackResults[0], 100);
    EXPECT_EQ(heard, QStringList({"first", "second", "first"}));
}

using ComponentConstructionTest = Zip32Test;

TEST_F(ComponentConstructionTest, AFailedLoadPropagatesAndHoldsNothing) {
    ProgramFolder folder("no_zp_archive");
    // The braces let a declaration stand as the statement under test.
    EXPECT_THROW({ TtsqZip failing; }, Error);
    EXPECT_FALSE(Zip32Loaded());
    EXPECT_EQ(Zip32LoadCount(), 0);
    // Asks the loader itself, since the binding's count could be zero with the file still mapped.
    EXPECT_FALSE(isMapped(folder.libraryPath()));
}

}  // namespace
