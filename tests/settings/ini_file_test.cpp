/*
 * Checks the settings file from both sides: text written byte by byte is read through IniFile, and
 * what IniFile writes is compared byte by byte. Reads fall back to the caller's default when the
 * file or key cannot be had, while writes raise an Error and leave what stood there. The tests
 * change the file behind one long-lived object, so its answers must follow the disk and not an
 * earlier read.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/error.h"
#include "settings/IniFile.h"
#include "settings/setting_keys.h"
#include "support/file_size_limit.h"
#include "support/test_files.h"

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    QTemporaryDir temp;
    // Members are initialised in the order declared, so temp must stand above path, and path above
    // ini. No file exists until a test or a write makes one.
    QString path = temp.filePath("Quorvel.ini");
    IniFile ini{path};
};

TEST_F(IniFileTest, ReadsTrimmedUnquotedValuesOrTheDefault) {
    // The lines end in CR LF, LF or a lone CR, and each ending must separate them. HOST stands in
    // two sections, so a lookup that ignored the section could return the wrong one.
    writeBytes(path,
               "KEY=before any section\r\n"
               "[FTP]\r\n"
               "HOST =  ftp.example.com \t\r\n"
               "  usuario=ana\n"
               "SENHA=\" a b \"\r"
               "Q1='x'\r\n"
               "Q2=\"x\r\n"
               "Q3=\"\r\n"
               "Q4=\"\"\r\n"
               "EMPTY=\r\n"
               "EQ=a=b\r\n"
               "no equals sign\r\n"
               "[ Basico ]\r\n"
               "DESTINO_PRINCIPAL=/srv/c\xc3\xb3pias\r\n"
               "HOST=other section\r\n"
               "LAST=no line break");
    struct Case {
        const char* section;
        const char* key;
        QString expected;
    };
    // Blanks go first, then one pair of equal quotes. Q3 is a single quote that is both first and
    // last character, yet it stays, because a pair needs two. EQ is split at the first "=" only.
    const Case cases[] = {
        {"FTP", "HOST", "ftp.example.com"},
        {"ftp", "USUARIO", "ana"},
        {"FTP", "SENHA", " a b "},
        {"FTP", "Q1", "x"},
        {"FTP", "Q2", "\"x"},
        {"FTP", "Q3", "\""},
        {"FTP", "Q4", ""},
        {"FTP", "EMPTY", ""},
        {"FTP", "EQ", "a=b"},
        {"BASICO", "DESTINO_PRINCIPAL", u"/srv/cópias"_qs},
        {"BASICO", "LAST", "no line break"},
        {"FTP", "KEY", "<default>"},
        {"FTP", "no equals sign", "<default>"},
        {"FTP", "MISSING", "<default>"},
        {"MISSING", "HOST", "<default>"},
    };
    // The marker default tells a key with an empty value, which gives "", from a key that is not
    // found.
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected)
            << c.section << "/" << c.key;
}

TEST_F(IniFileTest, MissingOrUnreadableFileGivesTheDefault) {
    EXPECT_EQ(ini.ReadString("FTP", "HOST", "d"), u"d");
    // A folder at the file's path cannot be read as a file, whatever the user's rights.
    QDir().mkpath(path);
    EXPECT_EQ(ini.ReadString("FTP", "HOST", "d"), u"d");
}

TEST_F(IniFileTest, AWindows1252FileReadsAndIsRewrittenAsUtf8) {
    writeBytes(path, "[FTP]\r\nHOST=S\xe3o Paulo \x80\r\n");
    EXPECT_EQ(ini.ReadString("FTP", "HOST", ""), u"São Paulo €");
    // Writing another key converts the HOST line too: its byte E3 becomes C3 A3, and 80 becomes E2
    // 82 AC.
    ini.WriteString("FTP", "USUARIO", "u");
    EXPECT_EQ(readBytes(path), "[FTP]\r\nHOST=S\xc3\xa3o Paulo \xe2\x82\xac\r\nUSUARIO=u\r\n");
}

TEST_F(IniFileTest, OnlyTheLineThatIsNotUtf8IsReadAsWindows1252) {
    // Only the E9 in USUARIO is invalid UTF-8. Decoding the whole file as Windows-1252 because of
    // it would turn hé into hÃ©, and the SENHA bytes into four characters instead of two.
    writeBytes(path, "[FTP]\r\nHOST=h\xc3\xa9\r\nUSUARIO=jos\xe9\r\nSENHA=\xc3\x83\xc2\xa9\r\n");
    EXPECT_EQ(ini.ReadString("FTP", "HOST", ""), u"hé");
    EXPECT_EQ(ini.ReadString("FTP", "USUARIO", ""), u"josé");
    EXPECT_EQ(ini.ReadString("FTP", "SENHA", ""), u"Ã©");
    ini.WriteString("GERAL", "NOME_DO_ARQUIVO", "1");
    EXPECT_EQ(readBytes(path),
              "[FTP]\r\nHOST=h\xc3\xa9\r\nUSUARIO=jos\xc3\xa9\r\nSENHA=\xc3\x83\xc2\xa9\r\n"
              "[GERAL]\r\nNOME_DO_ARQUIVO=1\r\n");
}

TEST_F(IniFileTest, AValueIsCutTo2047Characters) {
    // The cut is made on reading: all 2050 characters reach the file and 2047 come back, so
    // storing a value just read would lose its tail.
    const QString longValue = QString(2047, u'a') + "bcd";
    ini.WriteString("BASICO", "APLICACAO", longValue);
    EXPECT_EQ(ini.ReadString("BASICO", "APLICACAO", ""), QString(2047, u'a'));
    EXPECT_TRUE(readBytes(path).contains(longValue.toUtf8()));
}

TEST_F(IniFileTest, WritesChangeOneLineAndLeaveTheOthers) {
    struct Case {
        const char* name;
        QByteArray before;  // "<none>": no file
        const char* section;
        const char* key;
        QString value;
        QByteArray after;
    };
    // A replaced line loses its indentation and the blanks around "=", but keeps its key's
    // spelling; a new key goes before the blank lines that end its section. Values are quoted
    // where reading would otherwise strip something: "p" is stored as ""p"", of which reading
    // removes the outer pair.
    const Case cases[] = {
        {"new file", "<none>", "FTP", "HOST", "h", "[FTP]\r\nHOST=h\r\n"},
        {"in place", "[FTP]\r\nHOST=a\r\nUSUARIO=b\r\n", "FTP", "HOST", "z",
         "[FTP]\r\nHOST=z\r\nUSUARIO=b\r\n"},
        {"names in another case keep their spelling", "[ftp]\r\n  host = a  \r\n", "FTP", "HOST",
         "z", "[ftp]\r\nhost=z\r\n"},
        {"new key at the end of its section", "[BASICO]\r\nAPLICACAO=a\r\n\r\n[FTP]\r\nHOST=h\r\n",
         "BASICO", "DESTINO_PRINCIPAL", "/d",
         "[BASICO]\r\nAPLICACAO=a\r\nDESTINO_PRINCIPAL=/d\r\n\r\n[FTP]\r\nHOST=h\r\n"},
        {"new key in an empty section", "[FTP]\r\n[GERAL]\r\n", "FTP", "HOST", "h",
         "[FTP]\r\nHOST=h\r\n[GERAL]\r\n"},
        {"new section at the end", "[FTP]\r\nHOST=h", "GERAL", "NOME_DO_ARQUIVO", "1",
         "[FTP]\r\nHOST=h\r\n[GERAL]\r\nNOME_DO_ARQUIVO=1\r\n"},
        {"same key in another section untouched", "[A]\r\nK=1\r\n[B]\r\nK=2\r\n", "B", "K", "3",
         "[A]\r\nK=1\r\n[B]\r\nK=3\r\n"},
        {"other lines keep their text, line ends become CR LF",
         "; note\n[FTP]\n  HOST = h  \nloose line\n\n", "FTP", "USUARIO", "u",
         "; note\r\n[FTP]\r\n  HOST = h  \r\nloose line\r\nUSUARIO=u\r\n\r\n"},
        {"empty value", "[FTP]\r\nHOST=h\r\n", "FTP", "HOST", "", "[FTP]\r\nHOST=\r\n"},
        {"blanks at the ends are quoted", "", "FTP", "SENHA", " p ", "[FTP]\r\nSENHA=\" p \"\r\n"},
        {"a quoted value is quoted again", "", "FTP", "SENHA", "\"p\"",
         "[FTP]\r\nSENHA=\"\"p\"\"\r\n"},
        {"single quotes too", "", "FTP", "SENHA", "'p'", "[FTP]\r\nSENHA=\"'p'\"\r\n"},
        {"one quote is left alone", "", "FTP", "SENHA", "\"p", "[FTP]\r\nSENHA=\"p\r\n"},
    };
    for (const Case& c : cases) {
        QFile::remove(path);
        if (c.before != "<none>") writeBytes(path, c.before);
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(readBytes(path), c.after) << c.name;
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.value) << c.name;
    }
}

TEST_F(IniFileTest, WhatIsWrittenIsWhatIsRead) {
    // These values could be mistaken for syntax: quotes alone, paired or mixed, a section header,
    // a comment, an equals sign. Each write replaces the previous value, so replacing is tested as
    // well.
    const QString values[] = {
        "",     " ",       "  lead", "trail\t", "\"",  "\"\"",           "'",         "''",
        "\"a'", "a\"b\"c", "=",      "[FTP]",   "; x", u"Ação ¤ € 😀"_qs, "\x01x\x02",
    };
    for (const QString& value : values) {
        ini.WriteString("FTP", "SENHA", value);
        EXPECT_EQ(ini.ReadString("FTP", "SENHA", "<default>"), value) << value.toStdString();
    }
}

TEST_F(IniFileTest, KeysOfTheWindowStandInTheOrderFirstWritten) {
    // The expected text fixes the order of kSettingKeys too: moving a key within its section, or
    // the first key of a section, changes the file.
    for (const SettingKey& c : kSettingKeys) ini.WriteString(c.section, c.key, "v");
    ini.WriteString("BASICO", "APLICACAO", "w");  // an update moves nothing
    EXPECT_EQ(readBytes(path),
              "[BASICO]\r\nAPLICACAO=w\r\nDESTINO_PRINCIPAL=v\r\nDESTINO_SECUNDARIO=v\r\n"
              "SENHA_ARQUIVO=v\r\n"
              "[FTP]\r\nSALVA_FTP=v\r\nHOST=v\r\nUSUARIO=v\r\nSENHA=v\r\n"
              "[AGENDAMENTO]\r\nAGENDAR=v\r\nHORA1=v\r\nHORA2=v\r\nHORA3=v\r\nHORA4=v\r\n"
              "RECUPERAR=v\r\n"
              "[GERAL]\r\nNOME_DO_ARQUIVO=v\r\nVERIFICAR=v\r\nMANTER=v\r\nTIPO_BACKUP=v\r\n"
              "COMPLETO_A_CADA=v\r\n");
    ASSERT_NE(keyOfControl(u"cxTextEdit1"), keyOfControl(u"HOST"));
    EXPECT_EQ(keyOfControl(u"cxRadioGroup1")->key, QLatin1String("AGENDAR"));
    // A control without a setting gives a null pointer, so a caller must check before using the
    // key.
    EXPECT_EQ(keyOfControl(u"cxTextEdit1"), nullptr);
}

TEST_F(IniFileTest, ANewFileHasMode0600AndNoTemporaryFileRemains) {
    ini.WriteString("FTP", "SENHA", "x");
    // The first write creates the file and the second replaces it; mode and folder listing must
    // hold after both.
    ini.WriteString("FTP", "SENHA", "y");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(namesIn(temp.path()), QStringList{"Quorvel.ini"});
}

TEST_F(IniFileTest, EveryWriteLeavesTheFileAt0600) {
    writeBytes(path, "[FTP]\r\nHOST=h\r\n");
    // The mode is set explicitly because the one a new file gets depends on the process's umask.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0644), 0);
    ini.WriteString("FTP", "SENHA", "x");
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(IniFileTest, AFileLargerThan16MiBIsReportedOnceReadsAsMissingAndIsNotReplaced) {
    writeBytes(path, "[FTP]\r\nHOST=h\r\n");
    // Extends the file with zero bytes to 16,777,217, one past the limit. HOST=h still stands at
    // its start, so the default returned below comes from the size and not from a missing key.
    ASSERT_EQ(truncate(QFile::encodeName(path).constData(), 16 * 1024 * 1024 + 1), 0);
    try {
        ini.checkReadable();
        FAIL() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Unable to read " + path + ": File too large");
    }
    EXPECT_EQ(ini.ReadString("FTP", "HOST", "d"), u"d");
    // A write has to carry over the other lines, so going on without having read them would lose
    // them.
    EXPECT_THROW(ini.WriteString("FTP", "HOST", "novo"), Error);
    EXPECT_EQ(QFileInfo(path).size(), 16 * 1024 * 1024 + 1);
    EXPECT_EQ(namesIn(temp.path()), QStringList{"Quorvel.ini"});

    QFile::remove(path);
    EXPECT_NO_THROW(ini.checkReadable());  // a missing file is no fault
}

TEST_F(IniFileTest, AFailedWriteRaisesUnableToWriteAndKeepsTheOldFile) {
    writeBytes(temp.filePath("file"), "x");
    // The parent of this path is a regular file, so nothing can be created there, even by root.
    const QString underFile = temp.filePath("file/Quorvel.ini");
    try {
        IniFile(underFile).WriteString("FTP", "HOST", "h");
        FAIL() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Unable to write to " + underFile);
    }

    writeBytes(path, "[FTP]\r\nHOST=old\r\n");
    {
        // The value alone takes 4096 bytes against a limit of 1024, so the write fails. The limit
        // belongs to this block, and the checks after it run without one.
        FileSizeLimit limit(1024);
        EXPECT_THROW(ini.WriteString("FTP", "HOST", QString(4096, u'n')), Error);
    }
    // The old text and the listing together show that neither a half-written file nor a temporary
    // one is left.
    EXPECT_EQ(readBytes(path), "[FTP]\r\nHOST=old\r\n");
    EXPECT_EQ(namesIn(temp.path()), (QStringList{"Quorvel.ini", "file"}));
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNotOverwritten) {
    QDir().mkpath(path);
    // Reading this path quietly gives the default, but writing must raise an error instead of
    // treating it as a missing file and starting a new one.
    EXPECT_THROW(ini.WriteString("FTP", "HOST", "h"), Error);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

}  // namespace
