// Start-up and the window's lifecycle: the start state, close to the tray,
// show again, end, the single instance and a missing archive library.
#include <QAction>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>

#include "app/startup.h"
#include "app/widgets/ButtonEdit.h"
#include "app/widgets/PageControl.h"
#include "app/widgets/RadioGroup.h"
#include "platform/app_paths.h"
#include "platform/single_instance.h"
#include "window_fixture.h"

namespace {

// Runs the event loop until the program asks to end; false if it never did.
bool loopUntil(const std::function<void()>& action) {
    // Stays true unless the timer below fires first, so a loop the program ended itself counts as
    // success whatever exit code it used.
    bool ended = true;
    // Queued with a zero delay so that the action runs inside exec(). A quit requested before the
    // loop starts has no effect, and the loop would then run until the timeout.
    QTimer::singleShot(0, action);
    QTimer keeps;
    keeps.setSingleShot(true);
    QObject::connect(&keeps, &QTimer::timeout, [&] {
        ended = false;
        QCoreApplication::exit(99);
    });
    keeps.start(5000);
    QCoreApplication::exec();
    return ended;
}

}  // namespace

TEST_F(WindowTest, StartsWithTheLayoutDefaultsAndCreatesNoFile) {
    TForm1& j = createWindow();
    EXPECT_EQ(j.paginas->currentWidget(), j.cxTabSheet4);
    EXPECT_EQ(j.paginas->tabText(0), QStringLiteral("Geral"));
    EXPECT_EQ(j.paginas->count(), 7);
    EXPECT_EQ(j.paginas->tabText(5), QStringLiteral("Histórico"));
    EXPECT_EQ(j.paginas->tabText(6), QStringLiteral("Opções"));
    // Two parents up: VERIFICAR sits in a container, and that container sits on the page.
    EXPECT_EQ(j.VERIFICAR->parentWidget()->parentWidget(), j.cxTabSheet7);
    EXPECT_EQ(j.RGNomeArquivo->itemIndex(), 1);
    EXPECT_EQ(j.RGNomeArquivo->value(), QStringLiteral("1"));
    EXPECT_EQ(j.cxRadioGroup1->value(), QStringLiteral("N"));
    EXPECT_EQ(j.cxRadioGroup2->value(), QStringLiteral("N"));
    for (QTimeEdit* hour : {j.HORA_AGENDADA1, j.HORA_AGENDADA2, j.HORA_AGENDADA3, j.HORA_AGENDADA4})
        EXPECT_EQ(hour->text(), QStringLiteral("00:00:00"));
    // The casts give the braced list one element type; its type cannot be deduced from a mix of
    // pointer types.
    for (QLineEdit* field :
         {static_cast<QLineEdit*>(j.EXECUTAR_APLICACAO),
          static_cast<QLineEdit*>(j.DESTINO_PRINCIPAL),
          static_cast<QLineEdit*>(j.DESTINO_SECUNDARIO), j.HOST, j.USUARIO, j.SENHA})
        EXPECT_TRUE(field->text().isEmpty()) << field->objectName().toStdString();
    EXPECT_EQ(j.SENHA->echoMode(), QLineEdit::Password);
    EXPECT_EQ(j.caminho->count(), 0);
    EXPECT_TRUE(j.mensagem->text().isEmpty());
    // programFiles() leaves out the links the fixture placed, so an empty list means that the
    // start wrote nothing.
    EXPECT_TRUE(programFiles().isEmpty());
    EXPECT_TRUE(scriptedDialogs().shown.isEmpty());
}

TEST_F(WindowTest, CloseHidesToTheTrayAndShowWindowBringsItBackUnchanged) {
    TForm1& j = createWindow();
    j.show();
    j.caminho->addItem(QStringLiteral("/tmp/a.txt"));
    // A page other than the start page cxTabSheet4, so that a window rebuilt or reset on its
    // return would show in the last check.
    j.paginas->setCurrentWidget(j.cxTabSheet3);
    j.BtnFechar->click();
    EXPECT_FALSE(j.isVisible());
    EXPECT_TRUE(j.TrayIcon1->isVisible());
    j.ShowWindow1->trigger();
    EXPECT_TRUE(j.isVisible());
    EXPECT_EQ(j.caminho->count(), 1);
    EXPECT_EQ(j.paginas->currentWidget(), j.cxTabSheet3);
}

TEST_F(WindowTest, WithoutANotificationAreaCloseMinimisesInstead) {
    // Replaces the value SetUp gave and comes before the window is made; TearDown clears it again.
    TForm1::setTrayAvailableForTests(false);
    TForm1& j = createWindow();
    j.show();
    j.BtnFechar->click();
    // Qt still counts a minimised window as visible, so both checks hold together and tell this
    // state from one hidden in the tray.
    EXPECT_TRUE(j.isVisible());
    EXPECT_TRUE(j.isMinimized());
}

TEST_F(WindowTest, FecharInTheTrayMenuEndsTheProgramAlsoWhileHidden) {
    TForm1& j = createWindow();
    j.show();
    j.close();
    // The case proves something only if the window is already hidden, so the test stops here
    // otherwise.
    ASSERT_FALSE(j.isVisible());
    EXPECT_TRUE(loopUntil([&] { j.Exit1->trigger(); }));
}

// The state in which Exit1 is triggered. DuringABox leaves the window visible and nests a second
// event loop inside the first.
enum class WindowState { Visible, Hidden, Minimised, DuringABox };

class FecharTest : public WindowTest, public ::testing::WithParamInterface<WindowState> {};

// "Fechar" ends the program at once, from any state: also while a modal box
// runs its own event loop, and although a close request would hide the window.
TEST_P(FecharTest, FecharEndsTheProgramFromAnyState) {
    TForm1& j = createWindow();
    j.show();
    if (GetParam() == WindowState::Hidden) j.close();
    if (GetParam() == WindowState::Minimised) j.showMinimized();
    bool boxLoopEnded = false;
    EXPECT_TRUE(loopUntil([&] {
        // The other three states trigger the action straight from the outer loop and leave
        // boxLoopEnded false.
        if (GetParam() != WindowState::DuringABox) return j.Exit1->trigger();
        // Queued before the nested loop starts, because box.exec() blocks this lambda; the timer
        // then fires inside the box's loop.
        QTimer::singleShot(0, j.Exit1, &QAction::trigger);
        QEventLoop box;  // as QMessageBox::exec runs one
        // Nothing here quits `box` itself. It returns because ending the application makes the
        // thread's nested loops exit too. The timeout in loopUntil ends them the same way, so an
        // ignored action fails the test instead of hanging it.
        box.exec();
        boxLoopEnded = true;
    }));
    EXPECT_EQ(boxLoopEnded, GetParam() == WindowState::DuringABox);
}

INSTANTIATE_TEST_SUITE_P(States, FecharTest,
                         ::testing::Values(WindowState::Visible, WindowState::Hidden,
                                           WindowState::Minimised, WindowState::DuringABox));

TEST_F(WindowTest, WithoutANotificationAreaCloseAsksAndEndsTheProgramOnYes) {
    TForm1::setTrayAvailableForTests(false);
    TForm1& j = createWindow();
    j.show();
    // One queued yes for the one question expected; the minimising test above queues no answer.
    scriptedDialogs().confirmAnswers = {true};
    EXPECT_TRUE(loopUntil([&] { j.BtnFechar->click(); }));
    ASSERT_EQ(scriptedDialogs().shown.size(), 1);
    EXPECT_EQ(
        scriptedDialogs().shown[0].text,
        QStringLiteral("Deseja fechar o programa? Os backups agendados não serão executados."));
}

TEST_F(WindowTest, AfterTheSessionAskedToEndACloseEndsTheProgram) {
    TForm1& j = createWindow();
    j.show();
    // SetUp made a tray available, so the click below would normally just hide the window. After
    // this call the same click has to end the loop.
    j.WMQueryEndSession();
    EXPECT_TRUE(j.mayClose());
    EXPECT_TRUE(loopUntil([&] { j.BtnFechar->click(); }));
}

// The second start is refused in the same session, and also from another
// runtime folder when it would use the same program folder.
TEST_F(WindowTest, ASecondStartIsRefusedWithItsMessageAndTouchesNoFile) {
    QTemporaryDir otherRunFolder;
    for (const QTemporaryDir* secondRunFolder : {&runFolder, &otherRunFolder}) {
        // Drops the box of the first pass, since each pass expects exactly one.
        scriptedDialogs().reset();
        // Plays the running program. It lives until the end of the pass, so the next pass can be
        // first again.
        SingleInstance first(QStringLiteral("AplicativoMutex"), programFolder.path());
        ASSERT_TRUE(first.isFirst());
        // Switched only once `first` holds its guard, so that just the second start sees the other
        // folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(secondRunFolder->path()));
        // A refused start still returns 0, unlike a start without the archive library, which
        // returns a non-zero value.
        EXPECT_EQ(startProgram(*qApp), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runFolder.path()));
        ASSERT_EQ(scriptedDialogs().shown.size(), 1);
        EXPECT_EQ(scriptedDialogs().shown[0].title, QStringLiteral("Aviso"));
        EXPECT_EQ(scriptedDialogs().shown[0].text, QStringLiteral("Programa já em execução."));
        EXPECT_EQ(scriptedDialogs().shown[0].icon, DialogIcon::Error);
        EXPECT_TRUE(Form1.isNull());
        EXPECT_TRUE(programFiles().isEmpty());
    }
}

TEST_F(WindowTest, AMissingArchiveLibraryEndsTheStartWithItsMessage) {
    QFile::remove(program("libzip32.so"));
    // Gives the failed start a list it could touch; the last check expects it to be the only file
    // left.
    writeBytes(program("arquivos.ini"), "/tmp/a.txt\r\n");
    EXPECT_NE(startProgram(*qApp), 0);
    ASSERT_EQ(scriptedDialogs().messageTexts().size(), 1);
    EXPECT_EQ(scriptedDialogs().messageTexts()[0],
              QStringLiteral("Cannot find libzip32.so.\n"
                             "The Dll must be in the application directory, the path,\n"
                             "the Windows directory or the Windows System directory."));
    EXPECT_TRUE(Form1.isNull());
    EXPECT_EQ(programFiles(), QStringList{QStringLiteral("arquivos.ini")});
}

TEST_F(WindowTest, AnUnreadableListFileIsReportedAndTheWindowStillComesUp) {
    // A folder under the list's name exists but cannot be opened as a file. This fails for root as
    // well, which removing the read permission would not.
    ASSERT_TRUE(QDir(programFolder.path()).mkdir(QStringLiteral("arquivos.ini")));
    TForm1& j = createWindow();
    ASSERT_EQ(scriptedDialogs().messageTexts().size(), 1);
    EXPECT_TRUE(scriptedDialogs().messageTexts()[0].contains(program("arquivos.ini")));
    EXPECT_EQ(j.caminho->count(), 0);
}
