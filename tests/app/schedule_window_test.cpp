// The scheduled start through the window's timer, with the clock seam.
#include <QTimeEdit>

#include "app/widgets/ButtonEdit.h"
#include "app/widgets/RadioGroup.h"
#include "platform/clock.h"
#include "window_fixture.h"

// Drives the scheduled start through the window's own timer by setting the test clock just short
// of a slot and letting the event loop run across it. The source list is written before the window
// is created, and the scripted dialogs and archive name then show whether a run happened.
TEST_F(WindowTest, ASlotRunsTheBackupOnceWhileTheWindowIsHiddenInTheTray) {
    QTemporaryDir primary, sources;
    writeBytes(sources.filePath("a.txt"), "a");
    writeBytes(program("arquivos.ini"), sources.filePath("a.txt").toUtf8() + "\r\n");
    const QDateTime begin(QDate(2024, 3, 5), QTime(9, 59, 58));
    Clock::setNowForTests(begin);
    TForm1& j = createWindow();
    j.DESTINO_PRINCIPAL->setText(primary.path());
    j.RGNomeArquivo->setItemIndex(1);
    j.HORA_AGENDADA3->setTime(QTime(10, 0, 0));
    j.cxRadioGroup1->button(0)->click();
    j.show();
    j.close();
    ASSERT_FALSE(j.isVisible());

    ASSERT_TRUE(waits([&] { return !scriptedDialogs().messageTexts().isEmpty(); }, 10000));
    // A few more ticks: the slot does not fire again.
    waits([] { return false; }, 2500);
    // Comparing the whole list also catches a second run, which would add another message.
    EXPECT_EQ(scriptedDialogs().messageTexts(),
              QStringList{QStringLiteral("Backup Efetuado com Sucesso!")});
    // 05032024 is the day, month and year and 100 begins 10:0x, so the seconds stay free.
    EXPECT_TRUE(j.archiveName().startsWith(QStringLiteral("Backup_05032024100")));
    EXPECT_TRUE(QFile::exists(j.archivePath()));
}

TEST_F(WindowTest, WithTheSwitchOnNaoNoSlotFires) {
    QTemporaryDir primary;
    writeBytes(program("arquivos.ini"), "/tmp\r\n");
    Clock::setNowForTests(QDateTime(QDate(2024, 3, 5), QTime(9, 59, 59)));
    TForm1& j = createWindow();
    j.DESTINO_PRINCIPAL->setText(primary.path());
    j.HORA_AGENDADA1->setTime(QTime(10, 0, 0));
    // Starting at 9:59:59, this wait passes 10:00:00.
    waits([] { return false; }, 2500);
    EXPECT_TRUE(scriptedDialogs().shown.isEmpty());
    EXPECT_TRUE(j.archiveName().isEmpty());
}
