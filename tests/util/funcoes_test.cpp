#include <gtest/gtest.h>

#include "support/scripted_dialogs.h"
#include "util/funcoes.h"

TEST(ZeroEsquerdaTest, FillsWithZerosOrGivesAsterisksWhenTooWide) {
    struct Case {
        int32_t number;
        uint8_t width;
        const char* expectedValue;
    };
    // Zeros go in front of the whole text, sign included, so -5 in width 3 gives "0-5". A text
    // that doesn't fit gives as many asterisks as the width, which for width 0 is an empty text.
    // INT32_MIN takes 11 characters with its sign: it fits width 11 and gives ten asterisks at
    // width 10.
    const Case cases[] = {
        {7, 2, "07"},
        {12, 2, "12"},
        {123, 2, "**"},
        {-5, 3, "0-5"},
        {-5, 2, "-5"},
        {-50, 2, "**"},
        {7, 0, ""},
        {0, 0, ""},
        {0, 4, "0000"},
        {2024, 4, "2024"},
        {INT32_MIN, 11, "-2147483648"},
        {INT32_MIN, 10, "**********"},
    };
    // The width is cast to int in the message because a uint8_t would print as a character.
    for (const Case& c : cases)
        EXPECT_EQ(ZeroEsquerda(c.number, c.width), QString::fromUtf8(c.expectedValue))
            << c.number << " width " << int(c.width);
}

TEST(RemoveCaracteresTest, KeepsEveryCharacterNotInTheSet) {
    struct Case {
        const char* text;
        const char* charSet;
        const char* expectedValue;
    };
    // The set is a list of single characters, not a substring: ":: /" removes colons, blanks and
    // slashes wherever they stand, and the repeated colon changes nothing.
    const Case cases[] = {
        {"09:07:03", ":", "090703"},
        {"09:07:03", "", "09:07:03"},
        {"", ":", ""},
        {"05/03/2024 09:07:03", ":: /", "05032024090703"},
        {"Sábado", "á", "Sbado"},
    };
    for (const Case& c : cases) {
        // Starts with other content to show that the result is overwritten, even when the input is
        // empty.
        QString result = QStringLiteral("old text");
        RemoveCaracteres(QString::fromUtf8(c.text), QString::fromUtf8(c.charSet), result);
        EXPECT_EQ(result, QString::fromUtf8(c.expectedValue)) << c.text;
    }
}

TEST(DatesTest, PartsAndWeekdayNamesOfEachDayOfAWeek) {
    const char* names[] = {"Domingo",      "Segunda-Feira", "Terça-Feira", "Quarta-Feira",
                           "Quinta-Feira", "Sexta-Feira",   "Sábado"};
    for (int day = 0; day < 7; ++day) {  // 3 March 2024 is a Sunday
        // The last second of the day shows that the time doesn't push the date on to the next one.
        const QDateTime data(QDate(2024, 3, 3 + day), QTime(23, 59, 59));
        EXPECT_EQ(DiaSemanaExtenso(data), QString::fromUtf8(names[day]));
        EXPECT_EQ(DiaDaData(data), 3 + day);
        EXPECT_EQ(MesDaData(data), 3);
        EXPECT_EQ(AnoDaData(data), 2024);
    }
    // left(3) counts UTF-16 units, so the accented letter is one of the three and isn't cut in
    // half.
    EXPECT_EQ(DiaSemanaExtenso(QDateTime(QDate(2024, 3, 9), QTime())).left(3), u"Sáb");
}

TEST(TrimBlanksTest, RemovesCodesUpTo32AtBothEndsOnly) {
    EXPECT_EQ(trimBlanks(QStringLiteral(" \t\r\n a b \x01\x1f ")), u"a b");
    EXPECT_EQ(trimBlanks(QStringLiteral(" \t ")), u"");
    EXPECT_EQ(trimBlanks(QString()), u"");
    // A no-break space has code 160, above the limit of 32, so it stays, although QString::trimmed
    // would remove it.
    EXPECT_EQ(trimBlanks(QString::fromUtf16(u"\u00a0x\u00a0")),
              QString::fromUtf16(u"\u00a0x\u00a0"));
}

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override { ScriptedDialogs::instance().reset(); }
    ScriptedDialogs& scripted = ScriptedDialogs::instance();
};

TEST_F(DialogsTest, MessageBoxesShowTitleTextAndWarningIcon) {
    MensagemAviso(QStringLiteral("Caminho ou Arquivo Inválido"));
    MensagemTitulo(QStringLiteral("Ocorreu Algum problema"), QStringLiteral("Erro"));
    ASSERT_EQ(scripted.shown.size(), 2);
    EXPECT_EQ(scripted.shown[0].kind, ShownDialog::Message);
    EXPECT_EQ(scripted.shown[0].title, u"Atenção");
    EXPECT_EQ(scripted.shown[0].text, u"Caminho ou Arquivo Inválido");
    EXPECT_EQ(scripted.shown[0].icon, DialogIcon::Warning);
    EXPECT_EQ(scripted.shown[1].title, u"Erro");
    EXPECT_EQ(scripted.shown[1].text, u"Ocorreu Algum problema");
    EXPECT_EQ(scripted.shown[1].icon, DialogIcon::Warning);
}

TEST_F(DialogsTest, SelecionaPastaGivesTheChosenFolderOrEmptiesThePathOnCancel) {
    const QString title = QStringLiteral("Selecione A Pasta onde Deseja Salvar o Backup");
    scripted.folderAnswers << QStringLiteral("/srv/backup");
    QString caminho = QStringLiteral("/old");
    SelecionaPasta(title, 1, caminho);
    EXPECT_EQ(caminho, u"/srv/backup");

    // caminho still holds "/srv/backup" here, so the empty result shows that cancelling clears it.
    SelecionaPasta(title, 1, caminho);  // no answer queued: cancelled
    EXPECT_EQ(caminho, u"");
    ASSERT_EQ(scripted.shown.size(), 2);
    EXPECT_EQ(scripted.shown[0].kind, ShownDialog::PickFolder);
    EXPECT_EQ(scripted.shown[0].title, title);
}
