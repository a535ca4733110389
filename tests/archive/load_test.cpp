// The process-wide load of the library, its version text and the callbacks.
#include <elf.h>
#include <QFile>
#include <algorithm>
#include <cstring>

#include "archive/zip32_binding.h"
#include "fake_library.h"
#include "platform/error.h"

namespace {

// Tests the loader's life cycle and the callback record. The loading tests put one variant in a
// temporary program folder, load it by its bare name, then compare the load count, what is mapped
// in the process and the calls the library logged. This helper turns a load into text: the raised
// message, or "nothing raised". The trampoline tests load nothing: they fill a ZIPUSERFUNCTIONS
// record and call its four pointers directly, as the library would.
QString loadOutcome() {
    return raisedBy([] { LoadZip32Dll("libzip32.so"); });
}

struct LoadFailure {
    const char* variant;
    QString message;
};

class LoadFailuresTest : public Zip32Test, public ::testing::WithParamInterface<LoadFailure> {};

// The cases fail at different depths. The answer of ZpVersion can only come from a mapped library,
// so the patch_1 case also shows that a load failing after the mapping undoes it and leaves the
// count at 0.
TEST_P(LoadFailuresTest, RaiseTheMessageAndLeaveNothingMapped) {
    ProgramFolder folder(GetParam().variant);
    EXPECT_EQ(loadOutcome(), GetParam().message);
    EXPECT_FALSE(Zip32Loaded());
    EXPECT_EQ(Zip32LoadCount(), 0);
    EXPECT_FALSE(isMapped(folder.libraryPath()));
}

// The two version failures come from different sources. version_2_31 is refused on the text of its
// version section; patch_1 passes that check and is refused on what ZpVersion reports, where major
// 2, minor 3 and patch 1 are written together as "2.31".
INSTANTIATE_TEST_SUITE_P(
    Messages, LoadFailuresTest,
    ::testing::Values(
        LoadFailure{"",
                    "Cannot find libzip32.so.\n"
                    "The Dll must be in the application directory, the path,\n"
                    "the Windows directory or the Windows System directory."},
        LoadFailure{"version_2_31",
                    "libzip32.so has the wrong version number.\n"
                    "Insure that you have the correct dll's installed, and that \n"
                    "an older dll is not in your path or Windows System directory."},
        LoadFailure{"patch_1",
                    "The version of this program's declarations for libzip32.so does not "
                    "match the library.\r\n"
                    "The declarations are of version 2.3, whereas \r\n"
                    "The version of libzip32.so is 2.31."},
        LoadFailure{"no_zp_archive", "Failed to load function \"ZpArchive\" from libzip32.so"}));

// The message expected here is neither the "Cannot find" nor the "wrong version number" one, which
// shows that the file got through the check and failed at the mapping. Two bytes replace two, so
// the offsets of the version section stay right.
TEST_F(Zip32Test, AFileThatPassesTheCheckButCannotBeMappedIsNotLoaded) {
    ProgramFolder folder;
    QFile good(fakeLibraryFile("recording"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    // No program headers: the version section reads, the loader refuses the file.
    folder.writeLibrary(
        good.readAll().replace(offsetof(Elf64_Ehdr, e_phnum), 2, QByteArray(2, '\0')));
    EXPECT_EQ(loadOutcome(), "Can't load libzip32.so");
    EXPECT_FALSE(Zip32Loaded());
}

TEST_F(Zip32Test, MapsTheFileItChecked) {
    ProgramFolder folder("recording");
    ASSERT_EQ(loadOutcome(), "nothing raised");
    EXPECT_TRUE(isMapped(folder.libraryPath()));
    // The log holds every entry point called so far: loading asks for the version once and calls
    // neither ZpInit nor ZpSetOptions.
    EXPECT_EQ(fakeCalls(folder.libraryPath()), "ZpVersion ");
}

// With the file gone, a second search would raise "Cannot find". The mapping outlives the removed
// file, so the log can still be read, and its single ZpVersion shows that the version was not
// asked again either.
TEST_F(Zip32Test, LaterLoadsOnlyCount) {
    ProgramFolder folder("recording");
    LoadZip32Dll("libzip32.so");
    ASSERT_TRUE(QFile::remove(folder.libraryPath()));  // nothing is searched again
    LoadZip32Dll("libzip32.so");
    EXPECT_EQ(Zip32LoadCount(), 2);
    EXPECT_EQ(fakeCalls(folder.libraryPath()), "ZpVersion ");
}

TEST_F(Zip32Test, ReleasesCountDownAndUnmapAtTheLast) {
    ProgramFolder folder("recording");
    LoadZip32Dll("libzip32.so");
    LoadZip32Dll("libzip32.so");
    UnloadZip32Dll(false);
    EXPECT_TRUE(Zip32Loaded());
    EXPECT_EQ(Zip32LoadCount(), 1);
    UnloadZip32Dll(false);
    EXPECT_FALSE(Zip32Loaded());
    EXPECT_EQ(Zip32LoadCount(), 0);
    EXPECT_FALSE(isMapped(folder.libraryPath()));
    UnloadZip32Dll(false);  // while unloaded: nothing happens
    UnloadZip32Dll(true);
    // Neither kind of release takes the count below zero, so the next load would start again from
    // 0.
    EXPECT_EQ(Zip32LoadCount(), 0);
}

// One forced release takes the count from 2 straight to 0; the second load needs no release of its
// own.
TEST_F(Zip32Test, AForcedReleaseUnmapsAtAnyCount) {
    ProgramFolder folder("recording");
    LoadZip32Dll("libzip32.so");
    LoadZip32Dll("libzip32.so");
    UnloadZip32Dll(true);
    EXPECT_FALSE(Zip32Loaded());
    EXPECT_EQ(Zip32LoadCount(), 0);
    EXPECT_FALSE(isMapped(folder.libraryPath()));
}

// Without a library there is no function to call, so the wrappers must raise an Error instead of
// calling through an empty pointer.
TEST_F(Zip32Test, EntryPointsRaiseWhileNothingIsLoaded) {
    EXPECT_THROW(GetZip32Version(false), Error);
    ZPOPT options{};
    EXPECT_THROW(ZpSetOptions(options), Error);
}

struct VersionTexts {
    const char* label;
    const char* date;
    const char* engine;
    const char* detailed;
};

// Fills a fixed-width text field; a text as long as the field gets no NUL.
template <std::size_t N>
void setField(char (&field)[N], const char* text) {
    // Clearing first removes what an earlier, longer text left and ends a shorter one: "Zip" in a
    // ten-byte label becomes three letters and seven zeros.
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N));
}

class DetailedVersionTest : public Zip32Test, public ::testing::WithParamInterface<VersionTexts> {};

// The setup lives inside the library, so it can be written only after the load. By then the load
// has made its own ZpVersion call with empty texts; the detailed version must therefore show the
// texts as they are now, not as they were at load time.
TEST_P(DetailedVersionTest, AppendsEachNonEmptyText) {
    ProgramFolder folder("recording");
    LoadZip32Dll("libzip32.so");
    FakeZip32Setup& setup = fakeSetup(folder.libraryPath());
    setField(setup.label, GetParam().label);
    setField(setup.date, GetParam().date);
    setField(setup.engine, GetParam().engine);
    EXPECT_EQ(GetZip32Version(false), "2.3");
    EXPECT_EQ(GetZip32Version(true), GetParam().detailed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DetailedVersionTest,
    ::testing::Values(VersionTexts{"", "", "", "2.3"},
                      VersionTexts{"Zip", "12 Mar 2024", "deflate",
                                   "2.3, Zip, 12 Mar 2024, deflate"},
                      VersionTexts{"", "12 Mar 2024", "", "2.3, 12 Mar 2024"},
                      // A text filling its whole field has no NUL: it ends with the field.
                      VersionTexts{"ABCDEFGHIJ", "", "KLMNOPQRST", "2.3, ABCDEFGHIJ, KLMNOPQRST"}));

// The four callbacks as the library calls them, through the record filled.
struct CallbackAnswers {
    // This order is the one in which callAll calls them. FillUserFunctions takes its handlers in
    // another: print, password, comment, service.
    int32_t print, comment, password, service;
    bool operator==(const CallbackAnswers&) const = default;
};

// A braced list is evaluated from left to right, so the calls happen in the order written; the
// test that compares the sequence of seen calls relies on it.
CallbackAnswers callAll(const ZIPUSERFUNCTIONS& functions) {
    char buffer[16] = "";
    return {functions.print("text", 7), functions.comment(buffer),
            functions.password(buffer, sizeof buffer, "Password", "archive.zip"),
            functions.service("entry", 42)};
}

// Print answers 7, the size callAll passes to it; comment and password answer 1 and service 0.
TEST(TrampolinesTest, AnswerTheirDefaultsWithoutHandlers) {
    ZIPUSERFUNCTIONS functions{};
    FillUserFunctions(functions, {}, {}, {}, {});
    EXPECT_EQ(callAll(functions), (CallbackAnswers{7, 1, 1, 0}));
}

TEST(TrampolinesTest, HandlersThatLeaveTheResultKeepTheDefaults) {
    int calls = 0;
    ZIPUSERFUNCTIONS functions{};
    FillUserFunctions(
        functions, [&](const char*, uint32_t, int32_t&) { ++calls; },
        [&](char*, int32_t, const char*, const char*, int32_t&) { ++calls; },
        [&](char*, int32_t&) { ++calls; }, [&](const char*, uint32_t, int32_t&) { ++calls; });
    EXPECT_EQ(callAll(functions), (CallbackAnswers{7, 1, 1, 0}));
    EXPECT_EQ(calls, 4);
}

// The last number in each seen text is the result as the handler finds it: 7, 1, 1 and 0, the
// defaults, already in place before the handler runs. The password handler is given second but
// called third, hence 71 in third place among the answers.
TEST(TrampolinesTest, HandlersGetTheArgumentsAndSetTheAnswer) {
    QStringList seen;
    ZIPUSERFUNCTIONS functions{};
    FillUserFunctions(
        functions,
        [&](const char* buffer, uint32_t size, int32_t& result) {
            seen << QString("print %1 %2 %3").arg(buffer).arg(size).arg(result);
            result = 70;
        },
        [&](char* p, int32_t n, const char* m, const char* name, int32_t& result) {
            seen << QString("password %1 %2 %3 %4").arg(n).arg(m, name).arg(result);
            std::strncpy(p, "secret", n);
            result = 71;
        },
        [&](char* buffer, int32_t& result) {
            seen << QString("comment %1").arg(result);
            std::strcpy(buffer, "note");
            result = 72;
        },
        [&](const char* buffer, uint32_t size, int32_t& result) {
            seen << QString("service %1 %2 %3").arg(buffer).arg(size).arg(result);
            result = 73;
        });
    EXPECT_EQ(callAll(functions), (CallbackAnswers{70, 72, 71, 73}));
    EXPECT_EQ(seen, QStringList({"print text 7 7", "comment 1",
                                 "password 16 Password archive.zip 1", "service entry 42 0"}));
}

// The first fill sets print and service, and the second must drop both, or a 9 would remain in the
// answers. Handlers in the tests above capture locals by reference, so a test has to fill the set
// anew before it calls through it.
TEST(TrampolinesTest, EachFillReplacesTheWholeSet) {
    ZIPUSERFUNCTIONS functions{};
    FillUserFunctions(
        functions, [](const char*, uint32_t, int32_t& r) { r = 9; }, {}, {},
        [](const char*, uint32_t, int32_t& r) { r = 9; });
    FillUserFunctions(functions, {}, {}, {}, {});
    EXPECT_EQ(callAll(functions), (CallbackAnswers{7, 1, 1, 0}));
}

}  // namespace
