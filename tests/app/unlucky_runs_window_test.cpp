// Scheduled runs as an unlucky user meets them: an unplugged source, a link
// where the copy goes, a reader that hangs, a history that is not a file, a
// silent session bus, a server that refuses. Each asserts what the user
// keeps: the bytes of every earlier archive, the history line, the time it took.
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimeEdit>

#include <sys/stat.h>
#include <unistd.h>

#include "app/qt_dialogs.h"
#include "app/widgets/ButtonEdit.h"
#include "app/widgets/PageControl.h"
#include "app/widgets/RadioGroup.h"
#include "backup/archive_verifier.h"
#include "platform/clock.h"
#include "settings/Criptografar.h"
#include "support/environment.h"
#include "support/ftp_server.h"
#include "support/remote_time_limits.h"
#include "support/silent_bus.h"
#include "support/test_files.h"
#include "window_fixture.h"

namespace {

constexpr char kEarlier[] = "o backup completo de ontem";

class UnluckyRunsTest : public WindowTest {
protected:
    // The listed sources, the weekday scheme (Backup_Ter.zip on this
    // Tuesday), the schedule on at 10:00:00 and the clock two seconds before.
    TForm1& scheduledWindow(const QByteArray& extraSources = {}) {
        writeBytes(sources.filePath("a.txt"), QByteArray(5000, 'a'));
        writeBytes(program("arquivos.ini"),
                   sources.filePath("a.txt").toUtf8() + "\r\n" + extraSources);
        Clock::setNowForTests(QDateTime(QDate(2024, 3, 5), QTime(9, 59, 58)));
        TForm1& j = createWindow();
        j.DESTINO_PRINCIPAL->setText(primary.path());
        j.RGNomeArquivo->setItemIndex(2);
        j.HORA_AGENDADA1->setTime(QTime(10, 0, 0));
        j.cxRadioGroup1->button(0)->click();
        return j;
    }

    QList<QJsonObject> historyLines(const char* kind = "backup") const {
        QList<QJsonObject> lines;
        for (const QByteArray& line : readBytes(program("historico.jsonl")).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object["tipo"].toString() == QLatin1String(kind)) lines << object;
        }
        return lines;
    }

    bool waitsForLines(int count, const char* kind = "backup", int limitMs = 30000) {
        return waits([&] { return historyLines(kind).size() >= count; }, limitMs);
    }

    // No message box that waits for a person was shown.
    void expectNoWaitingBox() {
        for (const ShownDialog& box : scriptedDialogs().waiting())
            if (box.kind == ShownDialog::Message)
                ADD_FAILURE() << "a box waited: " << box.text.toStdString();
    }

    // An archive reader that never ends, in place of the real one.
    void useAHangingReader() {
        const QString reader = program(QLatin1String(kVerifierProgram));
        QFile::remove(reader);
        writeBytes(reader, "#!/bin/sh\nexec sleep 600\n");
        QFile::setPermissions(reader, QFile::ReadOwner | QFile::ExeOwner);
    }

    void earlierArchiveIn(const QTemporaryDir& folder, const QString& name) {
        writeBytes(folder.filePath(name), kEarlier);
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addDays(-1),
                         QFileDevice::FileModificationTime);
    }

    QTemporaryDir primary, secondaryFolder, sources, elsewhere;
};

// An unplugged drive: the run is partial, and retention keeps the earlier
// complete archive in both folders, since the missing files are in no other.
TEST_F(UnluckyRunsTest, APartialRunRemovesNoEarlierArchive) {
    earlierArchiveIn(primary, "Backup_Seg.zip");
    earlierArchiveIn(secondaryFolder, "Backup_Seg.zip");
    TForm1& j = scheduledWindow(sources.filePath("desligado").toUtf8() + "/*.*\r\n");
    j.DESTINO_SECUNDARIO->setText(secondaryFolder.path());
    j.MANTER->setValue(1);
    ASSERT_TRUE(waitsForLines(1));
    EXPECT_EQ(historyLines()[0]["resultado"].toString(), QStringLiteral("parcial"));
    EXPECT_TRUE(historyLines()[0]["removidos"].toArray().isEmpty());
    EXPECT_EQ(readBytes(primary.filePath("Backup_Seg.zip")), kEarlier);
    EXPECT_EQ(readBytes(secondaryFolder.filePath("Backup_Seg.zip")), kEarlier);
}

// A full success does remove what is beyond the newest MANTER: the rule
// above is about the outcome, not a retention that never runs.
TEST_F(UnluckyRunsTest, AFullSuccessStillRemovesTheOldest) {
    earlierArchiveIn(primary, "Backup_Seg.zip");
    TForm1& j = scheduledWindow();
    j.MANTER->setValue(1);
    ASSERT_TRUE(waitsForLines(1));
    EXPECT_EQ(historyLines()[0]["resultado"].toString(), QStringLiteral("sucesso"));
    EXPECT_EQ(namesIn(primary.path()), QStringList{"Backup_Ter.zip"});
}

// A link where the copy goes, to a file and to nothing: the copy replaces
// the link, and what it pointed to is never written or made.
class LinkInTheSecondaryFolder : public UnluckyRunsTest,
                                 public ::testing::WithParamInterface<bool> {};

TEST_P(LinkInTheSecondaryFolder, IsReplacedAndWhatItPointsToStaysAsItWas) {
    const bool toAFile = GetParam();
    const QString pointed = elsewhere.filePath("precioso.txt");
    if (toAFile) writeBytes(pointed, "nunca sobrescrito");
    ASSERT_TRUE(QFile::link(pointed, secondaryFolder.filePath("Backup_Ter.zip")));
    TForm1& j = scheduledWindow();
    j.DESTINO_SECUNDARIO->setText(secondaryFolder.path());
    ASSERT_TRUE(waitsForLines(1));
    EXPECT_EQ(historyLines()[0]["copia_secundaria"].toString(), QStringLiteral("feita"));
    const QFileInfo copy(secondaryFolder.filePath("Backup_Ter.zip"));
    EXPECT_FALSE(copy.isSymLink());
    EXPECT_EQ(readBytes(copy.filePath()), readBytes(primary.filePath("Backup_Ter.zip")));
    if (toAFile) {
        EXPECT_EQ(readBytes(pointed), "nunca sobrescrito");
    } else {
        EXPECT_FALSE(QFileInfo::exists(pointed));
    }
}

INSTANTIATE_TEST_SUITE_P(Unlucky, LinkInTheSecondaryFolder, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "to_a_file" : "dangling"; });

// The program ended while a large archive was being read back: the earlier
// archive of the same name is whole, and nothing unverified took its name.
TEST_F(UnluckyRunsTest, EndedDuringTheReadBackTheEarlierArchiveIsWhole) {
    earlierArchiveIn(primary, "Backup_Ter.zip");
    useAHangingReader();
    TForm1& j = scheduledWindow();
    ASSERT_TRUE(waits([&] { return j.fase->text() == QStringLiteral("Verificando…"); }));
    window.reset();
    EXPECT_EQ(namesIn(primary.path()), QStringList{"Backup_Ter.zip"});
    EXPECT_EQ(readBytes(primary.filePath("Backup_Ter.zip")), kEarlier);
}

// A reader that never ends is stopped at its limit: the slot's run ends with
// its history line, and the earlier archive stays whole.
TEST_F(UnluckyRunsTest, AHangingReaderEndsTheRunAtItsTimeLimit) {
    earlierArchiveIn(primary, "Backup_Ter.zip");
    useAHangingReader();
    setReadBackTimeLimitForTests(std::chrono::milliseconds(500));
    QElapsedTimer clock;
    clock.start();
    scheduledWindow();
    const bool ended = waitsForLines(1);
    setReadBackTimeLimitForTests(std::nullopt);
    ASSERT_TRUE(ended);
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(historyLines()[0]["resultado"].toString(), QStringLiteral("sem_arquivo"));
    EXPECT_TRUE(QJsonDocument(historyLines()[0]).toJson().contains("did not end within"));
    EXPECT_EQ(readBytes(primary.filePath("Backup_Ter.zip")), kEarlier);
    expectNoWaitingBox();
}

// A history that is not a file: said in the window and the tray, no box, and
// the schedule runs all the same.
class UnusableHistory : public UnluckyRunsTest,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P(UnusableHistory, IsReportedWithoutABoxAndTheSlotStillRuns) {
    const QString history = program("historico.jsonl");
    const QByteArray kind = GetParam();
    if (kind == "folder") {
        ASSERT_TRUE(QDir().mkdir(history));
    } else if (kind == "fifo") {
        ASSERT_EQ(mkfifo(QFile::encodeName(history).constData(), 0600), 0);
    } else {
        ASSERT_TRUE(QFile::link(elsewhere.filePath("x"), history));
    }
    TForm1& j = scheduledWindow();
    EXPECT_TRUE(j.ultimoBackup->text().startsWith(QStringLiteral("Histórico indisponível")))
        << j.ultimoBackup->text().toStdString();
    ASSERT_TRUE(waits([&] { return QFileInfo::exists(primary.filePath("Backup_Ter.zip")); }));
    ASSERT_TRUE(waits([&] { return !j.backupInProgress(); }));
    expectNoWaitingBox();
}

INSTANTIATE_TEST_SUITE_P(Unlucky, UnusableHistory, ::testing::Values("folder", "fifo", "link"),
                         [](const auto& info) { return std::string(info.param); });

// Two slots whose runs fail with a silent session bus: each notification
// gives up within moments, and neither slot is missed.
TEST_F(UnluckyRunsTest, ASilentSessionBusHoldsNoSlot) {
    const SilentBus bus;
    ASSERT_TRUE(bus.listening());
    const EnvironmentVariableForTest address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    QElapsedTimer clock;
    clock.start();
    TForm1& j = scheduledWindow();
    j.DESTINO_PRINCIPAL->setText(primary.filePath("nao-existe"));
    j.HORA_AGENDADA2->setTime(QTime(10, 0, 3));
    ASSERT_TRUE(waitsForLines(2));
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(historyLines()[1]["horario"].toInt(), 2);
}

// No primary folder: the slot's run leaves its history line and a box that
// waits for nobody, and the next slot is not refused.
TEST_F(UnluckyRunsTest, AScheduledRunWithoutAPrimaryFolderWaitsForNobody) {
    TForm1& j = scheduledWindow();
    j.DESTINO_PRINCIPAL->clear();
    j.HORA_AGENDADA2->setTime(QTime(10, 0, 3));
    ASSERT_TRUE(waitsForLines(2));
    for (const QJsonObject& line : historyLines()) {
        EXPECT_EQ(line["resultado"].toString(), QStringLiteral("sem_arquivo"));
        EXPECT_TRUE(QJsonDocument(line).toJson().contains("Caminho Principal"));
    }
    expectNoWaitingBox();
}

// The status label is the upload's: a run that ended without an archive
// leaves it as the last upload left it, and its phases show beside the bar.
TEST_F(UnluckyRunsTest, TheRunNeverWritesTheUploadsStatusLabel) {
    useAHangingReader();
    setReadBackTimeLimitForTests(std::chrono::milliseconds(500));
    TForm1& j = scheduledWindow();
    j.uploadStatus(UploadStep::Sent, QStringLiteral("Transferencia Realizada Com Sucesso!"));
    QStringList phases;
    const bool ended = waits([&] {
        if (!j.fase->text().isEmpty() && !phases.contains(j.fase->text())) phases << j.fase->text();
        return historyLines().size() == 1 && !j.backupInProgress();
    });
    setReadBackTimeLimitForTests(std::nullopt);
    ASSERT_TRUE(ended);
    EXPECT_EQ(historyLines()[0]["resultado"].toString(), QStringLiteral("sem_arquivo"));
    EXPECT_EQ(j.mensagem->text(), QStringLiteral("Transferencia Realizada Com Sucesso!"));
    EXPECT_TRUE(phases.contains(QStringLiteral("Verificando…"))) << phases.join('|').toStdString();
    EXPECT_TRUE(j.fase->text().isEmpty());
}

// Archives hold copies of private files: the archive and its copy are
// readable by their owner alone, whatever the umask.
TEST_F(UnluckyRunsTest, TheArchiveAndItsCopyAreReadableByTheirOwnerAlone) {
    TForm1& j = scheduledWindow();
    j.DESTINO_SECUNDARIO->setText(secondaryFolder.path());
    ASSERT_TRUE(waitsForLines(1));
    EXPECT_EQ(modeOf(primary.filePath("Backup_Ter.zip")), 0600u);
    EXPECT_EQ(modeOf(secondaryFolder.filePath("Backup_Ter.zip")), 0600u);
}

// In a primary folder shared with another user, that user's temporary
// archive is not this run's to remove.
TEST_F(UnluckyRunsTest, AnotherUsersTemporaryArchiveSurvivesTheSweep) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    const QString foreign = primary.filePath(".Backup_Ter.zip.outro.tmp");
    writeBytes(foreign, "another user's run");
    ASSERT_EQ(chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    scheduledWindow();
    ASSERT_TRUE(waitsForLines(1));
    EXPECT_EQ(readBytes(foreign), "another user's run");
}

// Text from a server is shown as text: a reply with a link and a picture
// stays a reply, not a live link.
TEST_F(UnluckyRunsTest, BoxesShowServerTextAsPlainText) {
    QtDialogs real;
    real.showResult(QStringLiteral("Quorvel"),
                    QStringLiteral("550 <a href=\"http://x\">clique</a><img src=\"y\">"),
                    DialogIcon::None, {});
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<QMessageBox*>(widget)) box = found;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    box->close();
}

class UnattendedUploadTest : public UnluckyRunsTest {
protected:
    const TimeLimitsForTest quick{quickRetries()};

    TForm1& sendingWindow(const QString& host) {
        TForm1& j = scheduledWindow();
        j.HOST->setText(host);
        j.USUARIO->setText(FtpServer::kWriter);
        j.SENHA->setText(FtpServer::kWriterPassword);
        j.cxRadioGroup2->button(0)->click();
        return j;
    }
};

// A closed port: after the retries the upload's line and its box come
// without anyone's click, and the next upload is not held behind a box.
TEST_F(UnattendedUploadTest, AFailedUploadWritesItsLineAndHoldsNoLaterUpload) {
    TForm1& j = sendingWindow(QStringLiteral("127.0.0.1:%1").arg(FtpServer::closedPort()));
    ASSERT_TRUE(waitsForLines(1, "envio"));
    EXPECT_EQ(historyLines("envio")[0]["resultado"].toString(), QStringLiteral("falhou"));
    FtpServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    j.HOST->setText(server.hostField());
    ASSERT_TRUE(waits([&] { return j.paginas->isEnabled(); }));
    j.BtnConfirmar->click();
    ASSERT_TRUE(waitsForLines(2, "envio"));
    EXPECT_EQ(historyLines("envio")[1]["resultado"].toString(), QStringLiteral("sucesso"));
    expectNoWaitingBox();
}

// Remote retention after a full success never counts a name that sorts
// after the archive just sent: a foreign later name stays, and so does the
// archive just sent.
TEST_F(UnattendedUploadTest, AForeignLaterNameOnTheServerCostsNoArchive) {
    FtpServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    writeBytes(server.root() + "/Backup_01012030.zip", "foreign");
    writeBytes(server.root() + "/Backup_01032024.zip", "older");
    TForm1& j = sendingWindow(server.hostField());
    j.RGNomeArquivo->setItemIndex(0);  // Backup_5032024.zip
    j.MANTER->setValue(1);
    ASSERT_TRUE(waitsForLines(1, "envio"));
    EXPECT_EQ(historyLines("envio")[0]["resultado"].toString(), QStringLiteral("sucesso"));
    const QStringList held = namesIn(server.root());
    EXPECT_TRUE(held.contains("Backup_5032024.zip")) << held.join(' ').toStdString();
    EXPECT_TRUE(held.contains("Backup_01012030.zip"));
    EXPECT_FALSE(held.contains("Backup_01032024.zip"));
}

// The program ended before an upload did: its archive is sent at the next start.
TEST_F(UnattendedUploadTest, AnUploadThatNeverEndedIsSentAtTheNextStart) {
    FtpServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    writeBytes(primary.filePath("Backup_Seg.zip"), "arquivo de ontem");
    writeBytes(
        program("historico.jsonl"),
        "{\"tipo\":\"backup\",\"inicio\":\"2024-03-04T10:00:00+00:00\","
        "\"fim\":\"2024-03-04T10:00:09+00:00\",\"gatilho\":\"agendado\",\"arquivo\":\"" +
            primary.filePath("Backup_Seg.zip").toUtf8() +
            "\",\"resultado\":\"sucesso\",\"copia_secundaria\":\"nenhuma\",\"envio\":true}\n");
    writeBytes(program("Quorvel.ini"),
               "[FTP]\r\nSALVA_FTP=S\r\nHOST=" + server.hostField().toUtf8() +
                   "\r\nUSUARIO=writer\r\nSENHA=" +
                   storedPassword(FtpServer::kWriterPassword).toUtf8() + "\r\n");
    createWindow();
    ASSERT_TRUE(waitsForLines(1, "envio"));
    EXPECT_EQ(readBytes(server.root() + "/Backup_Seg.zip"), "arquivo de ontem");
}

// An encrypted archive reads back in our own reader: the slot's run ends in
// success, its copy is made and its upload done.
TEST_F(UnattendedUploadTest, AnEncryptedScheduledRunIsVerifiedCopiedAndSent) {
    FtpServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    TForm1& j = sendingWindow(server.hostField());
    j.SENHA_ARQUIVO->setText(QStringLiteral("s3nh@ do arquivo"));
    j.confirmacaoSenhaArquivo->setText(QStringLiteral("s3nh@ do arquivo"));
    j.DESTINO_SECUNDARIO->setText(secondaryFolder.path());
    ASSERT_TRUE(j.VERIFICAR->isChecked());
    ASSERT_TRUE(waitsForLines(1, "envio"));
    const QJsonObject run = historyLines()[0];
    EXPECT_EQ(run["resultado"].toString(), QStringLiteral("sucesso"));
    EXPECT_EQ(run["verificacao"].toString(), QStringLiteral("ok"));
    EXPECT_EQ(run["copia_secundaria"].toString(), QStringLiteral("feita"));
    EXPECT_EQ(historyLines("envio")[0]["resultado"].toString(), QStringLiteral("sucesso"));
    EXPECT_EQ(readBytes(server.root() + "/Backup_Ter.zip"),
              readBytes(primary.filePath("Backup_Ter.zip")));
}

// The key of the first FTPS login is pinned and shown, with a host that sends
// in the clear marked as such beside its field.
TEST_F(UnattendedUploadTest, TheTabShowsThePinnedKeyAndAHostInTheClear) {
    FtpServer tls(FtpServer::Mode::Normal, FtpServer::Security::Tls);
    ASSERT_TRUE(tls.isRunning()) << tls.error().toStdString();
    TForm1& j = sendingWindow(tls.hostField());
    EXPECT_TRUE(j.semCriptografia->text().isEmpty());
    ASSERT_TRUE(waitsForLines(1, "envio"));
    EXPECT_TRUE(j.chaveServidor->text().contains(tls.keyPin()))
        << j.chaveServidor->text().toStdString();
    EXPECT_EQ(historyLines("envio")[0]["chave_fixada"].toString(), tls.keyPin());
    j.HOST->setText(QStringLiteral("ftp.exemplo.com.br"));
    EXPECT_EQ(j.semCriptografia->text(), QStringLiteral("sem criptografia"));
    EXPECT_TRUE(j.chaveServidor->text().isEmpty());
    const std::pair<const char*, bool> hosts[] = {
        {"dav://nuvem.exemplo/pasta", true},   {"s3+http://127.0.0.1:9000/balde", true},
        {"davs://nuvem.exemplo/pasta", false}, {"s3://s3.exemplo/balde", false},
        {"smb://nas/backups/pc1", false},      {"sftp://servidor/pasta", false}};
    for (const auto& [host, inClear] : hosts) {
        j.HOST->setText(QString::fromUtf8(host));
        EXPECT_EQ(j.semCriptografia->text().isEmpty(), !inClear) << host;
    }
}

}  // namespace
