// Runs nobody watches: a slot's run that meets an existing secondary copy,
// the history it leaves, retention, catch-up of a missed slot, and a start
// whose settings wait for the keyring.
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSpinBox>
#include <QTimeEdit>

#include "app/widgets/ButtonEdit.h"
#include "app/widgets/RadioGroup.h"
#include "platform/clock.h"
#include "support/test_files.h"
#include "window_fixture.h"

namespace {

class UnattendedWindowTest : public WindowTest {
protected:
    // The window with one source, the weekday scheme (one name a day) and the
    // schedule on at 10:00:00; the clock two seconds before it.
    TForm1& scheduledWindow() {
        writeBytes(sources.filePath("a.txt"), "a");
        writeBytes(program("arquivos.ini"), sources.filePath("a.txt").toUtf8() + "\r\n");
        Clock::setNowForTests(QDateTime(QDate(2024, 3, 5), QTime(9, 59, 58)));
        TForm1& j = createWindow();
        j.DESTINO_PRINCIPAL->setText(primary.path());
        j.RGNomeArquivo->setItemIndex(2);
        j.HORA_AGENDADA1->setTime(QTime(10, 0, 0));
        j.cxRadioGroup1->button(0)->click();
        return j;
    }

    // The history's records, oldest first.
    QList<QJsonObject> historyLines() const {
        QList<QJsonObject> lines;
        for (const QByteArray& line : readBytes(program("historico.jsonl")).split('\n'))
            if (!line.isEmpty()) lines << QJsonDocument::fromJson(line).object();
        return lines;
    }

    QTemporaryDir primary, secondaryFolder, sources;
};

TEST_F(UnattendedWindowTest, AnExistingCopyIsReplacedWithoutAClickAndTheHistorySaysSo) {
    writeBytes(secondaryFolder.filePath("Backup_Ter.zip"), "last week's copy");
    TForm1& j = scheduledWindow();
    j.DESTINO_SECUNDARIO->setText(secondaryFolder.path());
    ASSERT_TRUE(waits([&] { return !scriptedDialogs().messageTexts().isEmpty(); }, 15000));

    ASSERT_EQ(scriptedDialogs().shown.first().kind, ShownDialog::Confirm);
    EXPECT_EQ(scriptedDialogs().shown.first().autoAnswerSeconds, 60);
    EXPECT_EQ(scriptedDialogs().messageTexts().last(),
              QStringLiteral("Backup Efetuado com Sucesso!"));
    EXPECT_NE(readBytes(secondaryFolder.filePath("Backup_Ter.zip")), "last week's copy");
    const QList<QJsonObject> history = historyLines();
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0]["gatilho"].toString(), QStringLiteral("agendado"));
    EXPECT_EQ(history[0]["resultado"].toString(), QStringLiteral("sucesso"));
    EXPECT_EQ(history[0]["copia_secundaria"].toString(), QStringLiteral("feita"));
    EXPECT_TRUE(QJsonDocument(history[0]).toJson().contains("nobody answered"));
    ASSERT_TRUE(waits([&] { return !j.historyPending(); }, 10000));
    EXPECT_FALSE(j.ultimoBackup->text().isEmpty());
    EXPECT_EQ(j.trayState(), TrayState::Normal);
}

TEST_F(UnattendedWindowTest, RetentionKeepsTheNewestAndNeverAForeignFile) {
    for (const char* old : {"Backup_Seg.zip", "Backup_Dom.zip", "Backup_Sáb.zip"}) {
        writeBytes(primary.filePath(QString::fromUtf8(old)), "old");
        QFile file(primary.filePath(QString::fromUtf8(old)));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addDays(-1),
                         QFileDevice::FileModificationTime);
    }
    writeBytes(primary.filePath("Backup_notes.zip"), "foreign");
    writeBytes(primary.filePath("Backup_12.txt"), "foreign");
    TForm1& j = scheduledWindow();
    j.MANTER->setValue(2);
    ASSERT_TRUE(waits([&] { return !scriptedDialogs().messageTexts().isEmpty(); }, 15000));
    const QStringList left = namesIn(primary.path()).filter(QStringLiteral("Backup_"));
    EXPECT_TRUE(left.contains("Backup_Ter.zip"));  // the one just written
    EXPECT_TRUE(left.contains("Backup_notes.zip"));
    EXPECT_TRUE(left.contains("Backup_12.txt"));
    EXPECT_EQ(left.size(), 4) << left.join(' ').toStdString();  // two of the program's, two foreign
    EXPECT_EQ(historyLines().value(0)["removidos"].toArray().size(), 2);
}

TEST_F(UnattendedWindowTest, AStartPastAMissedSlotCatchesUpOnceAndNotAgain) {
    writeBytes(sources.filePath("a.txt"), "a");
    writeBytes(program("arquivos.ini"), sources.filePath("a.txt").toUtf8() + "\r\n");
    writeBytes(program("Quorvel.ini"), "[BASICO]\r\nDESTINO_PRINCIPAL=" + primary.path().toUtf8() +
                                           "\r\n[AGENDAMENTO]\r\nAGENDAR=S\r\nHORA1=08:00:00\r\n"
                                           "RECUPERAR=S\r\n");
    Clock::setNowForTests(QDateTime(QDate(2024, 3, 5), QTime(11, 0, 0)));
    createWindow();
    ASSERT_TRUE(waits([&] { return !scriptedDialogs().messageTexts().isEmpty(); }, 15000));
    ASSERT_EQ(historyLines().size(), 1);
    EXPECT_EQ(historyLines()[0]["gatilho"].toString(), QStringLiteral("recuperado"));

    window.reset();  // a restart: the history now has a run since the slot
    scriptedDialogs().reset();
    createWindow();
    waits([] { return false; }, 1500);
    EXPECT_TRUE(scriptedDialogs().shown.isEmpty());
    EXPECT_EQ(historyLines().size(), 1);
}

// The keyring holds the archive's password and no keyring answers here: the
// read runs off the UI thread, the start counts as in progress until it
// returns, and a second start meanwhile is refused without a box.
TEST_F(UnattendedWindowTest, AStartThatReadsTheKeyringGoesOnWhenTheReadReturns) {
    writeBytes(sources.filePath("a.txt"), "a");
    writeBytes(program("arquivos.ini"), sources.filePath("a.txt").toUtf8() + "\r\n");
    writeBytes(program("Quorvel.ini"), "[BASICO]\r\nDESTINO_PRINCIPAL=" + primary.path().toUtf8() +
                                           "\r\nSENHA_ARQUIVO_NO_CHAVEIRO=S\r\n");
    TForm1& j = createWindow();
    j.BtnConfirmar->click();
    EXPECT_TRUE(j.backupInProgress());  // the read has not come back to this thread yet
    EXPECT_FALSE(j.BtnConfirmar->isEnabled());
    j.BtnConfirmarClick();  // as the schedule would, meanwhile
    ASSERT_TRUE(waits([&] { return !scriptedDialogs().shown.isEmpty(); }, 15000));
    waits([] { return false; }, 500);
    ASSERT_EQ(scriptedDialogs().messageTexts().size(), 1);
    EXPECT_TRUE(scriptedDialogs().messageTexts()[0].startsWith(
        QStringLiteral("A senha do arquivo está no chaveiro")))
        << scriptedDialogs().messageTexts()[0].toStdString();
    EXPECT_FALSE(j.backupInProgress());
    EXPECT_TRUE(j.BtnConfirmar->isEnabled());
    EXPECT_TRUE(namesIn(primary.path()).isEmpty());
}

}  // namespace
