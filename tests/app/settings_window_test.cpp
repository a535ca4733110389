// The settings through the window: every change writes its key, the start
// reads them back, the pickers and the scrambled password.
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include "app/widgets/ButtonEdit.h"
#include "app/widgets/RadioGroup.h"
#include "settings/Criptografar.h"
#include "settings/IniFile.h"
#include "window_fixture.h"

namespace {

// Drives the real window against an ini file in the program folder and compares the controls with
// the bytes and keys on disk. createWindow reads the settings, so a test that needs a given start
// writes the file before calling it. Changes to a control are then checked through key(), which
// goes to the file and not to the window. A restart is played by window.reset() followed by a
// second createWindow. Dialogs and messages go to scriptedDialogs(), which records each request
// and hands out the queued answers.
class SettingsWindowTest : public WindowTest {
protected:
    QString ini() const { return program("Quorvel.ini"); }
    // Opens the file anew on each call, so it sees what was written and not what a control holds.
    // The default "<ausente>" tells a missing key from one stored with an empty value, which reads
    // back as "".
    QString key(const char* section, const char* name) const {
        return IniFile(ini()).ReadString(QString::fromLatin1(section), QString::fromLatin1(name),
                                         QStringLiteral("<ausente>"));
    }
};

// Every value is already in the form the window itself writes, such as HORA1=08:30:00, because the
// first test expects these bytes back unchanged. The password is left out, since its scrambled
// form is computed when the test runs.
const QByteArray kFullFile =
    "[BASICO]\r\nAPLICACAO=/opt/antes.sh\r\nDESTINO_PRINCIPAL=/srv/backup\r\nDESTINO_SECUNDARIO=/"
    "mnt/copia\r\n"
    "[FTP]\r\nSALVA_FTP=S\r\nHOST=ftp.exemplo.com.br:2121\r\nUSUARIO=maria\r\n"
    "[AGENDAMENTO]\r\nAGENDAR=S\r\nHORA1=08:30:00\r\nHORA2=12:00:00\r\nHORA3=00:00:00\r\nHORA4=23:"
    "59:59\r\n"
    "[GERAL]\r\nNOME_DO_ARQUIVO=2\r\n";

}  // namespace

TEST_F(SettingsWindowTest, AFullFileFillsEveryControlAndIsLeftWithTheSameValues) {
    QByteArray content = kFullFile;
    // The new line goes right after USUARIO so that it falls inside [FTP]; a key belongs to the
    // section header above it.
    content.replace("USUARIO=maria\r\n",
                    "USUARIO=maria\r\nSENHA=" + Criptografar("s3nha Forte").toUtf8() + "\r\n");
    writeBytes(ini(), content);
    TForm1& j = createWindow();
    EXPECT_EQ(j.EXECUTAR_APLICACAO->text(), QStringLiteral("/opt/antes.sh"));
    EXPECT_EQ(j.DESTINO_PRINCIPAL->text(), QStringLiteral("/srv/backup"));
    EXPECT_EQ(j.DESTINO_SECUNDARIO->text(), QStringLiteral("/mnt/copia"));
    // "S" is the group's first item, so SALVA_FTP=S gives index 0. The same holds for AGENDAR
    // below.
    EXPECT_EQ(j.cxRadioGroup2->itemIndex(), 0);
    EXPECT_EQ(j.HOST->text(), QStringLiteral("ftp.exemplo.com.br:2121"));
    EXPECT_EQ(j.USUARIO->text(), QStringLiteral("maria"));
    EXPECT_EQ(j.SENHA->text(), QStringLiteral("s3nha Forte"));
    EXPECT_EQ(j.cxRadioGroup1->itemIndex(), 0);
    EXPECT_EQ(j.HORA_AGENDADA1->text(), QStringLiteral("08:30:00"));
    EXPECT_EQ(j.HORA_AGENDADA4->text(), QStringLiteral("23:59:59"));
    EXPECT_EQ(j.RGNomeArquivo->itemIndex(), 2);
    // Compares the whole file, so a start that reorders keys, changes line ends or adds a key
    // fails here even if every value is right.
    EXPECT_EQ(readBytes(ini()), content);
    EXPECT_TRUE(scriptedDialogs().shown.isEmpty());
}

TEST_F(SettingsWindowTest, APartialFileWritesBackMissingGroupsEmptyAndLeavesMissingTimes) {
    writeBytes(ini(), "[BASICO]\r\nDESTINO_PRINCIPAL=/srv/backup\r\n");
    TForm1& j = createWindow();
    EXPECT_EQ(j.DESTINO_PRINCIPAL->text(), QStringLiteral("/srv/backup"));
    for (RadioGroup* group : {j.cxRadioGroup1, j.cxRadioGroup2, j.RGNomeArquivo}) {
        EXPECT_EQ(group->itemIndex(), -1) << group->objectName().toStdString();
        EXPECT_TRUE(group->value().isEmpty());
    }
    // An empty QString matches a key present with no value, while a key never written would give
    // "<ausente>". The start has therefore added these three keys.
    EXPECT_EQ(key("AGENDAMENTO", "AGENDAR"), QString());
    EXPECT_EQ(key("FTP", "SALVA_FTP"), QString());
    EXPECT_EQ(key("GERAL", "NOME_DO_ARQUIVO"), QString());
    // Midnight is what the field shows without a stored time. The next line proves that showing it
    // does not store it.
    EXPECT_EQ(j.HORA_AGENDADA1->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(key("AGENDAMENTO", "HORA1"), QStringLiteral("<ausente>"));
    EXPECT_EQ(key("FTP", "HOST"), QStringLiteral("<ausente>"));
}

TEST_F(SettingsWindowTest, UnknownGroupValuesSelectNothingAndTimesAreRewrittenInTheFieldsForm) {
    writeBytes(ini(),
               "[AGENDAMENTO]\r\nAGENDAR=X\r\nHORA2=8:05\r\nHORA3=meio-dia\r\n[GERAL]\r\nNOME_DO_"
               "ARQUIVO=3\r\n");
    TForm1& j = createWindow();
    EXPECT_EQ(j.cxRadioGroup1->itemIndex(), -1);
    // The group keeps the text it was given even when no item matches, so writing it back leaves
    // the file's "X" in place instead of blanking it.
    EXPECT_EQ(j.cxRadioGroup1->value(), QStringLiteral("X"));
    EXPECT_EQ(j.RGNomeArquivo->itemIndex(), -1);
    EXPECT_EQ(key("AGENDAMENTO", "AGENDAR"), QStringLiteral("X"));
    EXPECT_EQ(key("GERAL", "NOME_DO_ARQUIVO"), QStringLiteral("3"));
    EXPECT_EQ(j.HORA_AGENDADA2->text(), QStringLiteral("08:05:00"));
    // "8:05" can be read as a time, so the field's own form, 08:05:00, replaces it in the file.
    EXPECT_EQ(key("AGENDAMENTO", "HORA2"), QStringLiteral("08:05:00"));
    EXPECT_EQ(j.HORA_AGENDADA3->text(), QStringLiteral("00:00:00"));
    // "meio-dia" cannot be read as a time: the field stays at 00:00:00 and the file keeps the
    // original text.
    EXPECT_EQ(key("AGENDAMENTO", "HORA3"), QStringLiteral("meio-dia"));
}

// The kind of backup and its full run count: the file's values shown, the
// defaults for a file without them, and each change written at once.
TEST_F(SettingsWindowTest, TheKindOfBackupAndItsFullRunCountAreKept) {
    writeBytes(ini(), "[GERAL]\r\nNOME_DO_ARQUIVO=1\r\n");
    TForm1& fresh = createWindow();
    EXPECT_EQ(fresh.TIPO_BACKUP->value(), QStringLiteral("0"));
    EXPECT_EQ(fresh.COMPLETO_A_CADA->value(), 7);
    // Unlike the groups in a partial file, this one shows its default without writing it.
    EXPECT_EQ(key("GERAL", "TIPO_BACKUP"), QStringLiteral("<ausente>"));

    // Set from code and not by a click: the write follows the change of value, whatever caused it.
    fresh.TIPO_BACKUP->setItemIndex(2);
    fresh.COMPLETO_A_CADA->setValue(3);
    EXPECT_EQ(key("GERAL", "TIPO_BACKUP"), QStringLiteral("2"));
    EXPECT_EQ(key("GERAL", "COMPLETO_A_CADA"), QStringLiteral("3"));
    window.reset();
    TForm1& again = createWindow();
    EXPECT_EQ(again.TIPO_BACKUP->itemIndex(), 2);
    EXPECT_EQ(again.COMPLETO_A_CADA->value(), 3);
}

TEST_F(SettingsWindowTest, EveryKeystrokeWritesTheFieldsWholeText) {
    TForm1& j = createWindow();
    j.show();
    j.DESTINO_PRINCIPAL->setFocus();
    QString expectedValue;
    for (const QChar letter : QStringLiteral("/srv/x")) {
        QTest::keyClicks(j.DESTINO_PRINCIPAL, QString(letter));
        expectedValue += letter;
        // Checked inside the loop, so the file must hold "/", then "/s", then "/sr" and so on, not
        // just the final text.
        ASSERT_EQ(key("BASICO", "DESTINO_PRINCIPAL"), expectedValue);
    }
    j.cxRadioGroup1->button(0)->click();
    EXPECT_EQ(key("AGENDAMENTO", "AGENDAR"), QStringLiteral("S"));
    j.HORA_AGENDADA1->setTime(QTime(7, 5, 9));
    EXPECT_EQ(key("AGENDAMENTO", "HORA1"), QStringLiteral("07:05:09"));
    // Blanks at both ends must survive the write and the read; neither may trim the value.
    j.DESTINO_SECUNDARIO->setText(QStringLiteral("  /mnt/x  "));
    EXPECT_EQ(key("BASICO", "DESTINO_SECUNDARIO"), QStringLiteral("  /mnt/x  "));
}

TEST_F(SettingsWindowTest, ThePasswordIsStoredScrambledAndComesBackAfterARestart) {
    const QString password = QStringLiteral("Abc 123 ñ€ {x}");
    {
        // The inner scope ends the life of this reference together with the window it names, which
        // window.reset() destroys.
        TForm1& j = createWindow();
        j.SENHA->setText(password);
        const QString stored = key("FTP", "SENHA");
        EXPECT_NE(stored, password);
        EXPECT_FALSE(readBytes(ini()).contains("Abc"));
        window.reset();
    }
    TForm1& j = createWindow();
    EXPECT_EQ(j.SENHA->text(), password);
}

// The confirmation is not stored: after a restart it shows the stored password.
TEST_F(SettingsWindowTest, TheArchivePasswordIsStoredScrambledAndComesBackConfirmed) {
    const QString password = QStringLiteral("Arquivo 42 ç");
    {
        TForm1& j = createWindow();
        // Only the password field is filled; storing it does not wait for the confirmation to
        // match.
        j.SENHA_ARQUIVO->setText(password);
        EXPECT_NE(key("BASICO", "SENHA_ARQUIVO"), QString());
        EXPECT_FALSE(readBytes(ini()).contains("Arquivo"));
        window.reset();
    }
    TForm1& j = createWindow();
    EXPECT_EQ(j.SENHA_ARQUIVO->text(), password);
    EXPECT_EQ(j.confirmacaoSenhaArquivo->text(), password);
    EXPECT_EQ(j.SENHA_ARQUIVO->echoMode(), QLineEdit::Password);
}

// A password is used exactly as typed, before and after a restart: blanks at
// either end, and a "¤", which the scrambling turns into a blank, at its end.
class PasswordKeptWhole : public SettingsWindowTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(PasswordKeptWhole, ComesBackAsTypedAfterARestart) {
    // The parameters are UTF-8 literals, where "¤" takes two bytes, so they need fromUtf8.
    const QString password = QString::fromUtf8(GetParam());
    {
        TForm1& j = createWindow();
        j.SENHA->setText(password);
        j.SENHA_ARQUIVO->setText(password);
        window.reset();
    }
    TForm1& j = createWindow();
    EXPECT_EQ(j.SENHA->text(), password);
    EXPECT_EQ(j.SENHA_ARQUIVO->text(), password);
    EXPECT_EQ(j.confirmacaoSenhaArquivo->text(), password);
}

// The quoted values matter because ini readers commonly strip a matching pair of quotes around a
// value. Cases are named by index, 0 to 3, as a test name may not hold blanks or quotes.
INSTANTIATE_TEST_SUITE_P(Settings, PasswordKeptWhole,
                         ::testing::Values(" pw ", "senha¤", "\"aspas\"", "'x'"),
                         [](const auto& info) { return std::to_string(info.index); });

// The archive library takes 255 bytes of password: a longer one is refused
// where it is typed, and the stored one stays.
TEST_F(SettingsWindowTest, AnArchivePasswordOverTheLibrarysLimitIsRefusedWhereTyped) {
    TForm1& j = createWindow();
    // 255 is the longest length accepted and raises no message: the single one counted below comes
    // from the 300 that follow. Different letters show which of the two texts survived.
    j.SENHA_ARQUIVO->setText(QString(255, 'a'));
    j.SENHA_ARQUIVO->setText(QString(300, 'b'));
    EXPECT_EQ(j.SENHA_ARQUIVO->text(), QString(255, 'a'));
    ASSERT_EQ(scriptedDialogs().messageTexts().size(), 1);
    EXPECT_TRUE(scriptedDialogs().messageTexts().first().contains("255"));
    window.reset();
    // The restart shows that the refused text never reached the file.
    EXPECT_EQ(createWindow().SENHA_ARQUIVO->text(), QString(255, 'a'));
}

TEST_F(SettingsWindowTest, PickersFillTheFieldsOnConfirmAndChangeNothingOnCancel) {
    TForm1& j = createWindow();
    // No answers are queued yet, so both pickers act as cancelled.
    j.EXECUTAR_APLICACAO->button()->click();
    j.DESTINO_PRINCIPAL->button()->click();
    // With no file at all, neither the start nor a cancelled picker creates one.
    EXPECT_FALSE(QFile::exists(ini()));
    ASSERT_EQ(scriptedDialogs().shown.size(), 2);
    // This refers to an entry of the recorded list, so it is read before the later clicks add more
    // requests.
    const OpenFileRequest& request = scriptedDialogs().shown[0].openFile;
    EXPECT_EQ(request.title, QStringLiteral("Selecione o Arquivo Bat que Executará o Backup"));
    EXPECT_EQ(request.filters.size(), 2);
    EXPECT_EQ(request.filters.value(0), QStringLiteral("Arquivos BAT (*.bat)"));
    EXPECT_EQ(request.initialDir, programFolder.path());
    EXPECT_EQ(scriptedDialogs().shown[1].title,
              QStringLiteral("Selecione A Pasta onde Deseja Salvar o Backup"));

    scriptedDialogs().fileAnswers = {QStringLiteral("/opt/antes.bat")};
    // Folder answers are used in order: the first click below takes principal, the second segunda.
    scriptedDialogs().folderAnswers = {QStringLiteral("/srv/principal"),
                                       QStringLiteral("/srv/segunda")};
    j.EXECUTAR_APLICACAO->button()->click();
    j.DESTINO_PRINCIPAL->button()->click();
    j.DESTINO_SECUNDARIO->button()->click();
    EXPECT_EQ(key("BASICO", "APLICACAO"), QStringLiteral("/opt/antes.bat"));
    EXPECT_EQ(key("BASICO", "DESTINO_PRINCIPAL"), QStringLiteral("/srv/principal"));
    EXPECT_EQ(key("BASICO", "DESTINO_SECUNDARIO"), QStringLiteral("/srv/segunda"));
}

TEST_F(SettingsWindowTest, AFailedWriteShowsUnableToWriteWithThePath) {
    TForm1& j = createWindow();
    // A folder with the file's name, itself not empty, makes the write fail. It is made after
    // createWindow so that the start is not affected.
    ASSERT_TRUE(QDir(programFolder.path()).mkpath("Quorvel.ini/bloqueio"));
    j.HOST->setText(QStringLiteral("h"));
    ASSERT_EQ(scriptedDialogs().messageTexts().size(), 1);
    EXPECT_EQ(scriptedDialogs().messageTexts()[0], QStringLiteral("Unable to write to ") + ini());
    // The failed write does not undo the typing; the control and the file may differ from here on.
    EXPECT_EQ(j.HOST->text(), QStringLiteral("h"));
}
