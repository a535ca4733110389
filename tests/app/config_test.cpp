// The settings through the window: every change writes its key, the start
// reads them back, the pickers and the scrambled password.
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

#include "app/widgets/ButtonEdit.h"
#include "app/widgets/RadioGroup.h"
#include "janela_fixture.h"
#include "settings/Criptografar.h"
#include "settings/IniFile.h"

namespace {

// Each lookup in these tests opens a new IniFile on the file in the program folder, so a check
// sees what was written out and not what a control holds. The default "<ausente>" keeps a missing
// key apart from a key with an empty value.
class ConfigTeste : public JanelaTeste {
protected:
    QString ini() const { return programa("Quorvel.ini"); }
    QString chave(const char* secao, const char* nome) const {
        return IniFile(ini()).ReadString(QString::fromLatin1(secao), QString::fromLatin1(nome),
                                         QStringLiteral("<ausente>"));
    }
};

// The times are already in the hh:mm:ss form the fields show, so a start has nothing to reformat.
// There is no SENHA key here, because its scrambled value is computed in the test that needs it.
const QByteArray kCompleto =
    "[BASICO]\r\nAPLICACAO=/opt/antes.sh\r\nDESTINO_PRINCIPAL=/srv/backup\r\nDESTINO_SECUNDARIO=/"
    "mnt/copia\r\n"
    "[FTP]\r\nSALVA_FTP=S\r\nHOST=ftp.exemplo.com.br:2121\r\nUSUARIO=maria\r\n"
    "[AGENDAMENTO]\r\nAGENDAR=S\r\nHORA1=08:30:00\r\nHORA2=12:00:00\r\nHORA3=00:00:00\r\nHORA4=23:"
    "59:59\r\n"
    "[GERAL]\r\nNOME_DO_ARQUIVO=2\r\n";

}  // namespace

TEST_F(ConfigTeste, AFullFileFillsEveryControlAndIsLeftWithTheSameValues) {
    QByteArray conteudo = kCompleto;
    // The password line goes in straight after USUARIO so that it stays inside [FTP]; appended at
    // the end it would fall under [GERAL].
    conteudo.replace("USUARIO=maria\r\n",
                     "USUARIO=maria\r\nSENHA=" + Criptografar("s3nha Forte").toUtf8() + "\r\n");
    escreve(ini(), conteudo);
    TForm1& j = criaJanela();
    EXPECT_EQ(j.EXECUTAR_APLICACAO->text(), QStringLiteral("/opt/antes.sh"));
    EXPECT_EQ(j.DESTINO_PRINCIPAL->text(), QStringLiteral("/srv/backup"));
    EXPECT_EQ(j.DESTINO_SECUNDARIO->text(), QStringLiteral("/mnt/copia"));
    EXPECT_EQ(j.cxRadioGroup2->itemIndex(), 0);
    EXPECT_EQ(j.HOST->text(), QStringLiteral("ftp.exemplo.com.br:2121"));
    EXPECT_EQ(j.USUARIO->text(), QStringLiteral("maria"));
    EXPECT_EQ(j.SENHA->text(), QStringLiteral("s3nha Forte"));
    EXPECT_EQ(j.cxRadioGroup1->itemIndex(), 0);
    EXPECT_EQ(j.HORA_AGENDADA1->text(), QStringLiteral("08:30:00"));
    EXPECT_EQ(j.HORA_AGENDADA4->text(), QStringLiteral("23:59:59"));
    EXPECT_EQ(j.RGNomeArquivo->itemIndex(), 2);
    // The comparison covers the whole file byte for byte, so a start that reordered keys, changed
    // line ends or scrambled the password differently would fail here.
    EXPECT_EQ(le(ini()), conteudo);
    EXPECT_TRUE(dialogos().shown.isEmpty());
}

TEST_F(ConfigTeste, APartialFileWritesBackMissingGroupsEmptyAndLeavesMissingTimes) {
    escreve(ini(), "[BASICO]\r\nDESTINO_PRINCIPAL=/srv/backup\r\n");
    TForm1& j = criaJanela();
    EXPECT_EQ(j.DESTINO_PRINCIPAL->text(), QStringLiteral("/srv/backup"));
    // A file without the key is not the same as no file at all: here the groups end with no item
    // and an empty value, while a start without a file keeps the layout defaults, such as "N".
    for (RadioGroup* grupo : {j.cxRadioGroup1, j.cxRadioGroup2, j.RGNomeArquivo}) {
        EXPECT_EQ(grupo->itemIndex(), -1) << grupo->objectName().toStdString();
        EXPECT_TRUE(grupo->value().isEmpty());
    }
    // An empty result proves that the key now exists with no value, since a missing key would come
    // back as "<ausente>". The times and HOST further down must stay missing.
    EXPECT_EQ(chave("AGENDAMENTO", "AGENDAR"), QString());
    EXPECT_EQ(chave("FTP", "SALVA_FTP"), QString());
    EXPECT_EQ(chave("GERAL", "NOME_DO_ARQUIVO"), QString());
    EXPECT_EQ(j.HORA_AGENDADA1->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(chave("AGENDAMENTO", "HORA1"), QStringLiteral("<ausente>"));
    EXPECT_EQ(chave("FTP", "HOST"), QStringLiteral("<ausente>"));
}

// A group keeps a value that matches none of its items, so index -1 goes with the value "X" and
// the file is not damaged. A readable time is normalised, 8:05 to 08:05:00. An unreadable one
// shows 00:00:00, but its text stays in the file.
TEST_F(ConfigTeste, UnknownGroupValuesSelectNothingAndTimesAreRewrittenInTheFieldsForm) {
    escreve(ini(),
            "[AGENDAMENTO]\r\nAGENDAR=X\r\nHORA2=8:05\r\nHORA3=meio-dia\r\n[GERAL]\r\nNOME_DO_"
            "ARQUIVO=3\r\n");
    TForm1& j = criaJanela();
    EXPECT_EQ(j.cxRadioGroup1->itemIndex(), -1);
    EXPECT_EQ(j.cxRadioGroup1->value(), QStringLiteral("X"));
    EXPECT_EQ(j.RGNomeArquivo->itemIndex(), -1);
    EXPECT_EQ(chave("AGENDAMENTO", "AGENDAR"), QStringLiteral("X"));
    EXPECT_EQ(chave("GERAL", "NOME_DO_ARQUIVO"), QStringLiteral("3"));
    EXPECT_EQ(j.HORA_AGENDADA2->text(), QStringLiteral("08:05:00"));
    EXPECT_EQ(chave("AGENDAMENTO", "HORA2"), QStringLiteral("08:05:00"));
    EXPECT_EQ(j.HORA_AGENDADA3->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(chave("AGENDAMENTO", "HORA3"), QStringLiteral("meio-dia"));
}

TEST_F(ConfigTeste, EveryKeystrokeWritesTheFieldsWholeText) {
    TForm1& j = criaJanela();
    j.show();
    j.DESTINO_PRINCIPAL->setFocus();
    QString esperado;
    // The key is read after each letter, so after the third one the file must already hold "/sr".
    // The ASSERT stops at the first letter that differs.
    for (const QChar letra : QStringLiteral("/srv/x")) {
        QTest::keyClicks(j.DESTINO_PRINCIPAL, QString(letra));
        esperado += letra;
        ASSERT_EQ(chave("BASICO", "DESTINO_PRINCIPAL"), esperado);
    }
    j.cxRadioGroup1->button(0)->click();
    EXPECT_EQ(chave("AGENDAMENTO", "AGENDAR"), QStringLiteral("S"));
    j.HORA_AGENDADA1->setTime(QTime(7, 5, 9));
    EXPECT_EQ(chave("AGENDAMENTO", "HORA1"), QStringLiteral("07:05:09"));
    // Blanks at both ends must survive the write and the read; nothing on this path may trim them.
    j.DESTINO_SECUNDARIO->setText(QStringLiteral("  /mnt/x  "));
    EXPECT_EQ(chave("BASICO", "DESTINO_SECUNDARIO"), QStringLiteral("  /mnt/x  "));
}

TEST_F(ConfigTeste, ThePasswordIsStoredScrambledAndComesBackAfterARestart) {
    // The sample mixes plain letters, blanks, accented and currency characters and braces, so a
    // scrambling that handles only ASCII would not bring it back.
    const QString senha = QStringLiteral("Abc 123 ñ€ {x}");
    {
        TForm1& j = criaJanela();
        j.SENHA->setText(senha);
        const QString guardada = chave("FTP", "SENHA");
        EXPECT_NE(guardada, senha);
        // The raw bytes are searched for the plain ASCII start of the password, which looks the
        // same in the common single-byte encodings and in UTF-8.
        EXPECT_FALSE(le(ini()).contains("Abc"));
        // The first window is destroyed before the second is built. Without this both would exist
        // for a moment, because criaJanela builds the new window before it drops the old one. The
        // reference j is dead from here on.
        janela.reset();
    }
    TForm1& j = criaJanela();
    EXPECT_EQ(j.SENHA->text(), senha);
}

TEST_F(ConfigTeste, PickersFillTheFieldsOnConfirmAndChangeNothingOnCancel) {
    TForm1& j = criaJanela();
    // No answers are queued yet, so both pickers act as cancelled, and the settings file must not
    // even be created.
    j.EXECUTAR_APLICACAO->button()->click();
    j.DESTINO_PRINCIPAL->button()->click();
    EXPECT_FALSE(QFile::exists(ini()));
    ASSERT_EQ(dialogos().shown.size(), 2);
    // This refers to an element of the dialog list, so it is used up before the later clicks add
    // entries, which could move the list's storage.
    const OpenFileRequest& pedido = dialogos().shown[0].openFile;
    EXPECT_EQ(pedido.title, QStringLiteral("Selecione o Arquivo Bat que Executará o Backup"));
    EXPECT_EQ(pedido.filters.size(), 2);
    EXPECT_EQ(pedido.filters.value(0), QStringLiteral("Arquivos BAT (*.bat)"));
    EXPECT_EQ(pedido.initialDir, pastaPrograma.path());
    EXPECT_EQ(dialogos().shown[1].title,
              QStringLiteral("Selecione A Pasta onde Deseja Salvar o Backup"));

    // File and folder answers are separate queues. The folder answers are taken in click order, so
    // the first belongs to DESTINO_PRINCIPAL and the second to DESTINO_SECUNDARIO.
    dialogos().fileAnswers = {QStringLiteral("/opt/antes.bat")};
    dialogos().folderAnswers = {QStringLiteral("/srv/principal"), QStringLiteral("/srv/segunda")};
    j.EXECUTAR_APLICACAO->button()->click();
    j.DESTINO_PRINCIPAL->button()->click();
    j.DESTINO_SECUNDARIO->button()->click();
    EXPECT_EQ(chave("BASICO", "APLICACAO"), QStringLiteral("/opt/antes.bat"));
    EXPECT_EQ(chave("BASICO", "DESTINO_PRINCIPAL"), QStringLiteral("/srv/principal"));
    EXPECT_EQ(chave("BASICO", "DESTINO_SECUNDARIO"), QStringLiteral("/srv/segunda"));
}

TEST_F(ConfigTeste, AFailedWriteShowsUnableToWriteWithThePath) {
    TForm1& j = criaJanela();
    // A folder with a subfolder in it takes the place of the settings file, so the path can be
    // neither opened for writing nor replaced by a rename. It is made after the window, so the
    // start does not meet it.
    ASSERT_TRUE(QDir(pastaPrograma.path()).mkpath("Quorvel.ini/bloqueio"));
    // A single letter means a single change, hence a single write and exactly one message.
    j.HOST->setText(QStringLiteral("h"));
    ASSERT_EQ(dialogos().messageTexts().size(), 1);
    EXPECT_EQ(dialogos().messageTexts()[0], QStringLiteral("Unable to write to ") + ini());
    EXPECT_EQ(j.HOST->text(), QStringLiteral("h"));
}
