// The scheduled start through the window's timer, with the clock seam.
#include <QTimeEdit>

#include "app/widgets/ButtonEdit.h"
#include "app/widgets/RadioGroup.h"
#include "janela_fixture.h"
#include "platform/clock.h"

TEST_F(JanelaTeste, ASlotRunsTheBackupOnceWhileTheWindowIsHiddenInTheTray) {
    QTemporaryDir principal, fontes;
    escreve(fontes.filePath("a.txt"), "a");
    escreve(programa("arquivos.ini"), fontes.filePath("a.txt").toUtf8() + "\r\n");
    // Two seconds before the slot, so the window's timer reaches it within the wait.
    const QDateTime inicio(QDate(2024, 3, 5), QTime(9, 59, 58));
    Clock::setNowForTests(inicio);
    TForm1& j = criaJanela();
    j.DESTINO_PRINCIPAL->setText(principal.path());
    j.RGNomeArquivo->setItemIndex(1);
    j.HORA_AGENDADA3->setTime(QTime(10, 0, 0));
    j.cxRadioGroup1->button(0)->click();
    j.show();
    // Closing only hides the window; the schedule must go on from there.
    j.close();
    ASSERT_FALSE(j.isVisible());

    ASSERT_TRUE(espera([&] { return !dialogos().messageTexts().isEmpty(); }, 10000));
    // A few more ticks: the slot does not fire again.
    espera([] { return false; }, 2500);
    EXPECT_EQ(dialogos().messageTexts(),
              QStringList{QStringLiteral("Backup Efetuado com Sucesso!")});
    // Day, month and year, then the start of the time: "100" fits any start from 10:00 to 10:09,
    // so a late tick does not fail the test.
    EXPECT_TRUE(j.nomeZip().startsWith(QStringLiteral("Backup_05032024100")));
    EXPECT_TRUE(QFile::exists(j.caminhoZip()));
}

// The switch stays as the window opens, off, with the clock one second before the slot. The wait
// of 2.5 seconds goes past 10:00:00, so only the switch can have held the run back.
TEST_F(JanelaTeste, WithTheSwitchOnNaoNoSlotFires) {
    QTemporaryDir principal;
    escreve(programa("arquivos.ini"), "/tmp\r\n");
    Clock::setNowForTests(QDateTime(QDate(2024, 3, 5), QTime(9, 59, 59)));
    TForm1& j = criaJanela();
    j.DESTINO_PRINCIPAL->setText(principal.path());
    j.HORA_AGENDADA1->setTime(QTime(10, 0, 0));
    espera([] { return false; }, 2500);
    EXPECT_TRUE(dialogos().shown.isEmpty());
    EXPECT_TRUE(j.nomeZip().isEmpty());
}
