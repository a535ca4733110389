/*
 * Checks the conversion between a file name's raw bytes and the QString that stands for it. Each
 * case goes from bytes to a name and back, which must be lossless even for invalid UTF-8, and then
 * to the text shown to the user, where odd bytes appear as \xNN.
 */
#include "platform/file_name.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* what;
    QByteArray bytes;
    // False also for valid UTF-8 with a control character in it: "a\x7f" decodes well, yet counts
    // as not plain and is shown escaped.
    bool plainUtf8;
    const char* shown;  // UTF-8
};

class FileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNameTest, BytesComeBackExactlyAndShowOnOneLine) {
    const NameCase& c = GetParam();
    const QString name = nameFromBytes(c.bytes);
    EXPECT_EQ(nameToBytes(name), c.bytes) << c.what;
    EXPECT_EQ(isPlainUtf8Name(c.bytes), c.plainUtf8) << c.what;
    EXPECT_EQ(shownName(name), QString::fromUtf8(c.shown)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileNameTest,
    ::testing::Values(
        NameCase{"ascii", "doc.txt", true, "doc.txt"},
        NameCase{"utf-8", "relat\xc3\xb3rio.txt", true, "relat\xc3\xb3rio.txt"},
        NameCase{"outside the BMP", "\xf0\x9f\x98\x80.txt", true, "\xf0\x9f\x98\x80.txt"},
        NameCase{"a pair whose low half looks like an escape", "\xf0\x90\x82\x80", true,
                 "\xf0\x90\x82\x80"},
        NameCase{"latin-1", "caf\xe9.txt", false, "caf\\xE9.txt"},
        NameCase{"latin-1 after a pair", "\xf0\x9f\x98\x80\xe9", false, "\xf0\x9f\x98\x80\\xE9"},
        NameCase{"escape character", "a\x1b[31mb", false, "a\\x1B[31mb"},
        NameCase{"line feed and carriage return", "a\nb\rc", false, "a\\x0Ab\\x0Dc"},
        NameCase{"delete", "a\x7f", false, "a\\x7F"},
        NameCase{"overlong slash", "\xc0\xaf", false, "\\xC0\\xAF"},
        NameCase{"encoded surrogate", "\xed\xb3\xa9", false, "\\xED\\xB3\\xA9"},
        NameCase{"truncated sequence", "ab\xe2\x82", false, "ab\\xE2\\x82"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "utf-8" becomes
        // "utf_8"; two descriptions that map to the same name would clash.
        std::string name = info.param.what;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(FileNameTest, TwoNamesThatDifferInAnInvalidByteStayTwo) {
    EXPECT_NE(nameFromBytes("caf\xe9"), nameFromBytes("caf\xe8"));
    // The lone byte E9 must not turn into the letter é, whose UTF-8 form is a different name on
    // disk.
    EXPECT_NE(nameFromBytes("caf\xe9"), QString::fromUtf8("caf\xc3\xa9"));
}

}  // namespace
