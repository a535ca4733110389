#include <gtest/gtest.h>

#include "support/scripted_dialogs.h"
#include "util/funcoes.h"

TEST(ZeroEsquerda, FillsWithZerosOrGivesAsterisksWhenTooWide) {
    struct Case {
        int32_t numero;
        uint8_t largura;
        const char* esperado;
    };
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
    for (const Case& c : cases)
        EXPECT_EQ(ZeroEsquerda(c.numero, c.largura), QString::fromUtf8(c.esperado))
            << c.numero << " width " << int(c.largura);
}

TEST(RemoveCaracteres, KeepsEveryCharacterNotInTheSet) {
    struct Case {
        const char* texto;
        const char* conjunto;
        const char* esperado;
    };
    const Case cases[] = {
        {"09:07:03", ":", "090703"},
        {"09:07:03", "", "09:07:03"},
        {"", ":", ""},
        {"05/03/2024 09:07:03", ":: /", "05032024090703"},
        {"Sábado", "á", "Sbado"},
    };
    for (const Case& c : cases) {
        QString resultado = QStringLiteral("old text");
        RemoveCaracteres(QString::fromUtf8(c.texto), QString::fromUtf8(c.conjunto), resultado);
        EXPECT_EQ(resultado, QString::fromUtf8(c.esperado)) << c.texto;
    }
}

TEST(Datas, PartsAndWeekdayNamesOfEachDayOfAWeek) {
    const char* nomes[] = {"Domingo",      "Segunda-Feira", "Terça-Feira", "Quarta-Feira",
                           "Quinta-Feira", "Sexta-Feira",   "Sábado"};
    for (int dia = 0; dia < 7; ++dia) {  // 3 March 2024 is a Sunday
        const QDateTime data(QDate(2024, 3, 3 + dia), QTime(23, 59, 59));
        EXPECT_EQ(DiaSemanaExtenso(data), QString::fromUtf8(nomes[dia]));
        EXPECT_EQ(DiaDaData(data), 3 + dia);
        EXPECT_EQ(MesDaData(data), 3);
        EXPECT_EQ(AnoDaData(data), 2024);
    }
    EXPECT_EQ(DiaSemanaExtenso(QDateTime(QDate(2024, 3, 9), QTime())).left(3), u"Sáb");
}

TEST(Apara, RemovesCodesUpTo32AtBothEndsOnly) {
    EXPECT_EQ(Apara(QStringLiteral(" \t\r\n a b \x01\x1f ")), u"a b");
    EXPECT_EQ(Apara(QStringLiteral(" \t ")), u"");
    EXPECT_EQ(Apara(QString()), u"");
    EXPECT_EQ(Apara(QString::fromUtf16(u"\u00a0x\u00a0")), QString::fromUtf16(u"\u00a0x\u00a0"));
}

class Dialogos : public ::testing::Test {
protected:
    void SetUp() override { ScriptedDialogs::instance().reset(); }
    ScriptedDialogs& scripted = ScriptedDialogs::instance();
};

TEST_F(Dialogos, MessageBoxesShowTitleTextAndWarningIcon) {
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

TEST_F(Dialogos, SelecionaPastaGivesTheChosenFolderOrEmptiesThePathOnCancel) {
    const QString titulo = QStringLiteral("Selecione A Pasta onde Deseja Salvar o Backup");
    scripted.folderAnswers << QStringLiteral("/srv/backup");
    QString caminho = QStringLiteral("/old");
    SelecionaPasta(titulo, 1, caminho);
    EXPECT_EQ(caminho, u"/srv/backup");

    SelecionaPasta(titulo, 1, caminho);  // no answer queued: cancelled
    EXPECT_EQ(caminho, u"");
    ASSERT_EQ(scripted.shown.size(), 2);
    EXPECT_EQ(scripted.shown[0].kind, ShownDialog::PickFolder);
    EXPECT_EQ(scripted.shown[0].title, titulo);
}
