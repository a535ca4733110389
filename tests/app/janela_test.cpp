// Start-up and the window's lifecycle: the start state, close to the tray,
// show again, end, the single instance and a missing archive library.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>

#include "app/Inicio.h"
#include "app/widgets/ButtonEdit.h"
#include "app/widgets/RadioGroup.h"
#include "janela_fixture.h"
#include "platform/app_paths.h"
#include "platform/single_instance.h"

namespace {

// Runs the event loop until the program asks to end; false if it never did.
bool lacoTermina(const std::function<void()>& acao) {
    // The flag carries the result, not the exit code: it turns false only when the five-second
    // guard had to stop the loop.
    bool terminou = true;
    // The action is queued and not called directly, because a request to quit made before exec()
    // has started would have no effect.
    QTimer::singleShot(0, acao);
    // The guard is local, so it is gone when the function returns and cannot stop a later test's
    // loop.
    QTimer guarda;
    guarda.setSingleShot(true);
    QObject::connect(&guarda, &QTimer::timeout, [&] {
        terminou = false;
        QCoreApplication::exit(99);
    });
    guarda.start(5000);
    QCoreApplication::exec();
    return terminou;
}

}  // namespace

TEST_F(JanelaTeste, StartsWithTheLayoutDefaultsAndCreatesNoFile) {
    TForm1& j = criaJanela();
    EXPECT_EQ(j.paginas->currentWidget(), j.cxTabSheet4);
    EXPECT_EQ(j.paginas->tabText(0), QStringLiteral("Geral"));
    EXPECT_EQ(j.paginas->count(), 5);
    // Item 1 names the archive by date and time, the scheme a run uses when nothing has been
    // configured.
    EXPECT_EQ(j.RGNomeArquivo->itemIndex(), 1);
    EXPECT_EQ(j.RGNomeArquivo->value(), QStringLiteral("1"));
    EXPECT_EQ(j.cxRadioGroup1->value(), QStringLiteral("N"));
    EXPECT_EQ(j.cxRadioGroup2->value(), QStringLiteral("N"));
    for (QTimeEdit* hora : {j.HORA_AGENDADA1, j.HORA_AGENDADA2, j.HORA_AGENDADA3, j.HORA_AGENDADA4})
        EXPECT_EQ(hora->text(), QStringLiteral("00:00:00"));
    // The casts give the list one element type: ButtonEdit and QLineEdit pointers could not be
    // deduced together.
    for (QLineEdit* campo :
         {static_cast<QLineEdit*>(j.EXECUTAR_APLICACAO),
          static_cast<QLineEdit*>(j.DESTINO_PRINCIPAL),
          static_cast<QLineEdit*>(j.DESTINO_SECUNDARIO), j.HOST, j.USUARIO, j.SENHA})
        EXPECT_TRUE(campo->text().isEmpty()) << campo->objectName().toStdString();
    EXPECT_EQ(j.SENHA->echoMode(), QLineEdit::Password);
    EXPECT_EQ(j.caminho->count(), 0);
    EXPECT_TRUE(j.mensagem->text().isEmpty());
    // Filling the controls with their defaults must not count as a change, or the start would
    // already write a settings file.
    EXPECT_TRUE(arquivosDoPrograma().isEmpty());
    EXPECT_TRUE(dialogos().shown.isEmpty());
}

TEST_F(JanelaTeste, CloseHidesToTheTrayAndShowWindowBringsItBackUnchanged) {
    TForm1& j = criaJanela();
    j.show();
    j.caminho->addItem(QStringLiteral("/tmp/a.txt"));
    // The page and the list are changed from their start state, so a window that was rebuilt
    // instead of hidden would be noticed.
    j.paginas->setCurrentWidget(j.cxTabSheet3);
    j.BtnFechar->click();
    EXPECT_FALSE(j.isVisible());
    EXPECT_TRUE(j.TrayIcon1->isVisible());
    j.ShowWindow1->trigger();
    EXPECT_TRUE(j.isVisible());
    EXPECT_EQ(j.caminho->count(), 1);
    EXPECT_EQ(j.paginas->currentWidget(), j.cxTabSheet3);
}

TEST_F(JanelaTeste, WithoutANotificationAreaCloseMinimisesInstead) {
    // Replaces the fixture's "tray available" and is set before the window is created.
    TForm1::DefineBandejaParaTestes(false);
    TForm1& j = criaJanela();
    j.show();
    j.BtnFechar->click();
    // Qt still counts a minimised window as visible, so both checks hold together and tell
    // minimising apart from hiding.
    EXPECT_TRUE(j.isVisible());
    EXPECT_TRUE(j.isMinimized());
}

TEST_F(JanelaTeste, FecharInTheTrayMenuEndsTheProgramAlsoWhileHidden) {
    TForm1& j = criaJanela();
    j.show();
    // The window is hidden first, so the end has to come from the menu action and not from a
    // visible window being closed.
    j.close();
    ASSERT_FALSE(j.isVisible());
    EXPECT_TRUE(lacoTermina([&] { j.Exit1->trigger(); }));
}

TEST_F(JanelaTeste, AfterTheSessionAskedToEndACloseEndsTheProgram) {
    TForm1& j = criaJanela();
    j.show();
    // This call changes what closing means: the button that otherwise only hides the window now
    // ends the program.
    j.WMQueryEndSession();
    EXPECT_TRUE(j.podeFechar());
    EXPECT_TRUE(lacoTermina([&] { j.BtnFechar->click(); }));
}

TEST_F(JanelaTeste, ASecondStartIsRefusedWithItsMessageAndTouchesNoFile) {
    // Holds the guard under the name the program itself uses, for the rest of the test. It can be
    // first because SetUp gave the test a runtime folder of its own.
    SingleInstance primeira(QStringLiteral("AplicativoMutex"));
    ASSERT_TRUE(primeira.isFirst());
    // A refused second start is not an error, so the result is 0, unlike the missing library
    // below.
    EXPECT_EQ(IniciaPrograma(*qApp), 0);
    ASSERT_EQ(dialogos().shown.size(), 1);
    EXPECT_EQ(dialogos().shown[0].title, QStringLiteral("Aviso"));
    EXPECT_EQ(dialogos().shown[0].text, QStringLiteral("Programa já em execução."));
    EXPECT_EQ(dialogos().shown[0].icon, DialogIcon::Error);
    EXPECT_TRUE(Form1.isNull());
    EXPECT_TRUE(arquivosDoPrograma().isEmpty());
}

TEST_F(JanelaTeste, AMissingArchiveLibraryEndsTheStartWithItsMessage) {
    // Removes only the link in the test's program folder; the real library stays in place.
    QFile::remove(programa("libzip32.so"));
    // A list is put there so that the last check can show that the failed start neither removed it
    // nor added a settings file.
    escreve(programa("arquivos.ini"), "/tmp/a.txt\r\n");
    EXPECT_NE(IniciaPrograma(*qApp), 0);
    ASSERT_EQ(dialogos().messageTexts().size(), 1);
    EXPECT_EQ(dialogos().messageTexts()[0],
              QStringLiteral("Cannot find libzip32.so.\n"
                             "The Dll must be in the application directory, the path,\n"
                             "the Windows directory or the Windows System directory."));
    EXPECT_TRUE(Form1.isNull());
    EXPECT_EQ(arquivosDoPrograma(), QStringList{QStringLiteral("arquivos.ini")});
}

TEST_F(JanelaTeste, AnUnreadableListFileIsReportedAndTheWindowStillComesUp) {
    // A folder under the list's name exists but cannot be read as a file. It must be there before
    // the window is created, since the list is read at the start.
    ASSERT_TRUE(QDir(pastaPrograma.path()).mkdir(QStringLiteral("arquivos.ini")));
    TForm1& j = criaJanela();
    ASSERT_EQ(dialogos().messageTexts().size(), 1);
    EXPECT_TRUE(dialogos().messageTexts()[0].contains(programa("arquivos.ini")));
    EXPECT_EQ(j.caminho->count(), 0);
}
