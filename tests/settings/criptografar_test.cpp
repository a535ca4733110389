/*
 * Pins the password scrambling as a substitution that undoes itself: single characters go through
 * it twice, their partners are counted by class, and whole strings are checked for trimming. The
 * last test stores scrambled text in the settings file and scrambles what it reads to get the
 * password back.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>

#include "settings/Criptografar.h"
#include "settings/IniFile.h"
#include "util/funcoes.h"
#include "util/text_codec.h"

namespace {

// What the scrambling does to one character, seen between two letters so that
// the trimming plays no part.
QChar partnerOf(QChar c) {
    return Criptografar(QStringLiteral("x") + c + u'x').at(1);
}

// Every character of Windows-1252, and the ASCII characters.
QString everyCharacter() {
    QByteArray codes;
    for (int code = 1; code < 256; ++code) codes.append(char(code));
    return decodeWindows1252(codes);
}

// True when a character's code equals its Windows-1252 byte: é (0xE9) passes, while € (U+20AC) is
// cut to the byte 0xAC, which decodes to ¬, and fails.
bool isUpperHalf(QChar c) {
    return c.unicode() >= 0x80 && decodeWindows1252(QByteArray(1, char(c.unicode()))) == c;
}

TEST(CriptografarTest, IsItsOwnInverseForEveryCharacter) {
    const QString all = everyCharacter() + u"😀ŁЖ中"_qs;
    for (const QChar c : all) EXPECT_EQ(partnerOf(partnerOf(c)), c) << int(c.unicode());
    const QString password = u"Senha Forte#2024 çÇ@_€?/"_qs;
    EXPECT_EQ(Criptografar(Criptografar(password)), password);
    EXPECT_NE(Criptografar(password), password);
}

TEST(CriptografarTest, TablesHaveTheirClassesAndLengths) {
    int upperAsciiToHigh = 0, lowerDigitToHigh = 0, lowerDigitToAscii = 0;
    int asciiPunctuationChanged = 0, upperHalfChanged = 0;
    for (const QChar c : everyCharacter()) {
        const QChar p = partnerOf(c);
        const bool changed = p != c;
        if ((c >= u'A' && c <= u'Z') || c == u' ') {
            EXPECT_TRUE(isUpperHalf(p)) << int(c.unicode());
            ++upperAsciiToHigh;
        } else if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            EXPECT_TRUE(changed) << int(c.unicode());
            isUpperHalf(p) ? ++lowerDigitToHigh : ++lowerDigitToAscii;
        } else if (c.unicode() < 0x80 && (c.isPunct() || c.isSymbol()) && changed) {
            ++asciiPunctuationChanged;
        } else if (c.unicode() >= 0x80 && changed) {
            EXPECT_TRUE(isUpperHalf(c));
            ++upperHalfChanged;
        }
    }
    // The totals balance as pairs do: 27 + 34 + 11 = 72 = 38 + 34, which leaves 2 punctuation
    // marks for the 2 letters or digits whose partner is ASCII.
    EXPECT_EQ(upperAsciiToHigh, 27);
    EXPECT_EQ(lowerDigitToHigh, 34);
    EXPECT_EQ(lowerDigitToAscii, 2);
    EXPECT_EQ(asciiPunctuationChanged, 11 + 2);
    EXPECT_EQ(upperHalfChanged, 38 + 34);
}

TEST(CriptografarTest, TrimsTheEndsAndKeepsCharactersOutsideTheTables) {
    EXPECT_EQ(Criptografar(""), u"");
    EXPECT_EQ(Criptografar(" \t\r\n "), u"");
    // The blanks must go before the substitution: a space has a partner, so trimming afterwards
    // would leave scrambled blanks at the ends.
    EXPECT_EQ(Criptografar(" \tab \n"), Criptografar("ab"));
    EXPECT_EQ(Criptografar("?/€"), u"?/€"_qs);  // in no table
}

TEST(CriptografarTest, APasswordSurvivesTheSettingsFile) {
    QTemporaryDir temp;
    IniFile ini(temp.filePath("Quorvel.ini"));
    const QString passwords[] = {"", "   ", "abc", u"?Senha ção\"=;[x]€/"_qs, u"Ł\"x\""_qs};
    for (const QString& password : passwords) {
        ini.WriteString("FTP", "SENHA", Criptografar(password));
        // A new object reads the value back from disk; the scrambling drops blanks at the ends, so
        // "   " returns as "".
        EXPECT_EQ(
            Criptografar(IniFile(temp.filePath("Quorvel.ini")).ReadString("FTP", "SENHA", "")),
            trimBlanks(password))
            << password.toStdString();
    }
}

}  // namespace
