// A backup run with FTP sending on: the archive reaches a real FTP server on
// 127.0.0.1 and the status label tells how it went.
#include <QFile>
#include <QHash>
#include <QLabel>

#include "app/QuorvelApplication.h"
#include "app/widgets/ButtonEdit.h"
#include "app/widgets/PageControl.h"
#include "app/widgets/RadioGroup.h"
#include "settings/IniFile.h"
#include "support/ftp_server.h"
#include "window_fixture.h"

namespace {

// The scripted dialogs, telling for each result box whether the history held
// an upload's line when it appeared.
class BoxProbe : public ScriptedDialogs {
public:
    // The path is kept and the file opened afresh at each box, so the history need not exist yet
    // when the probe is made.
    explicit BoxProbe(QString historyFile) : historyFile_(std::move(historyFile)) {}

    // The history is read before the call is passed on, so the answer belongs to the moment the
    // box appears. The base still records the box, which is what fills shown and waiting() for the
    // test.
    void showResult(const QString& title, const QString& text, DialogIcon icon,
                    const QString& details) override {
        QFile history(historyFile_);
        // A history that cannot be opened, for instance because no run has written it yet, counts
        // as holding no upload.
        const bool uploadLogged =
            history.open(QIODevice::ReadOnly) && history.readAll().contains("\"envio\"");
        // Keyed by the box's text: a later box with the same text overwrites the earlier answer.
        historyHadUploadAt.insert(text, uploadLogged);
        ScriptedDialogs::showResult(title, text, icon, details);
    }

    QHash<QString, bool> historyHadUploadAt;

private:
    QString historyFile_;
};

// Installs a dialog seam while it lives.
struct DialogsInstalled {
    // The initializer saves the current seam before the body replaces it; the other way round, the
    // destructor would put the replacement back.
    explicit DialogsInstalled(Dialogs& replacement) : previous(&dialogs()) {
        setDialogs(&replacement);
    }
    // Declare this object after the replacement it installs. Locals are destroyed in reverse
    // order, so the old seam is back before the replacement is gone, and a window that outlives
    // the test's body finds a live one.
    ~DialogsInstalled() { setDialogs(previous); }
    Dialogs* previous;
};

// Compared whole and used as a key into historyHadUploadAt, so it must match the window's text to
// the letter, the carriage return between the two sentences included.
const QString kConnectionFailure = QStringLiteral(
    "não Foi Possivel se Conectar ao Servidor Remoto!\r"
    "Verifique os dados da Conexão e tente novamente mais tarde");

// GoogleTest builds a new fixture for each test, so every test has its own folders and its own
// server, and no archive or stored pin carries over.
class UploadWindowTest : public WindowTest {
protected:
    TForm1& windowThatSends(const QString& user, const QString& password) {
        writeBytes(sources.filePath("a.txt"), QByteArray(50000, 'q'));
        // The source and the list that names it are written before the window is created, so both
        // are there from its start.
        writeBytes(program("arquivos.ini"), sources.filePath("a.txt").toUtf8() + "\r\n");
        TForm1& j = createWindow();
        j.DESTINO_PRINCIPAL->setText(primary.path());
        // The blanks check that the host is trimmed before it is used.
        j.HOST->setText(" " + server.hostField() + " ");
        j.USUARIO->setText(user);
        j.SENHA->setText(password);
        j.cxRadioGroup2->button(0)->click();
        return j;
    }

    // Runs the backup and waits until the upload has ended: its last status
    // or its failure box, and the tabs back.
    void runAndUpload(TForm1& j) {
        j.BtnConfirmar->click();
        const auto uploadFinished = [&] {
            const bool success =
                j.mensagem->text() == QStringLiteral("Transferencia Realizada Com Sucesso!");
            // Success leaves the count at one, as the first test asserts, so two boxes mean that
            // the backup ended and the upload then failed. A run without an archive also shows one
            // box and leaves the label empty, so it would never satisfy this condition.
            const bool failure =
                scriptedDialogs().messageTexts().size() >= 2;  // the result box, then the upload's
            // The text or the box alone is not the end: the tabs are disabled while an upload
            // runs, and a test that went on earlier could meet a window still busy.
            return (success || failure) && j.paginas->isEnabled();
        };
        // A failed ASSERT returns from this helper, not from the test that called it, whose own
        // expectations still run.
        ASSERT_TRUE(waits(uploadFinished));
    }

    // Opens the settings file anew at each call, so it sees what the window has written by then. A
    // missing key and a cleared one both read as empty.
    QString storedPin() const {
        return IniFile(program("Quorvel.ini")).ReadString("FTP", "CHAVE_SERVIDOR", "");
    }

    QTemporaryDir primary, sources;
    // Running from construction, with no start call; each test that uses it first asserts
    // isRunning, so a server that failed to start is reported with its own error.
    FtpServer server;
};

}  // namespace

TEST_F(UploadWindowTest, TheArchiveArrivesUnderItsBareNameAndTheLabelEndsInRed) {
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    // The user name has two leading blanks that must be dropped for the login to succeed; the
    // password is given exactly.
    TForm1& j = windowThatSends(QStringLiteral("  ") + FtpServer::kWriter,
                                QString(FtpServer::kWriterPassword));
    runAndUpload(j);
    EXPECT_EQ(j.mensagem->text(), QStringLiteral("Transferencia Realizada Com Sucesso!"));
    EXPECT_EQ(j.mensagem->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The archive's full local path must not reach the server: the file is looked for directly in
    // the root, under the name alone, and compared byte for byte.
    EXPECT_EQ(readBytes(server.root() + "/" + j.archiveName()), readBytes(j.archivePath()));
    EXPECT_EQ(scriptedDialogs().messageTexts(),
              QStringList{QStringLiteral("Backup Efetuado com Sucesso!")});
}

TEST_F(UploadWindowTest, AWrongPasswordShowsTheConnectionFailureAndLeavesTheLabel) {
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    TForm1& j = windowThatSends(FtpServer::kWriter, QStringLiteral("errada"));
    runAndUpload(j);
    EXPECT_TRUE(j.mensagem->text().isEmpty());
    EXPECT_EQ(scriptedDialogs().messageTexts().last(), kConnectionFailure);
    EXPECT_EQ(scriptedDialogs().shown.last().icon, DialogIcon::None);
}

TEST_F(UploadWindowTest, AFailedUploadsBoxComesAfterItsHistoryLineAndDoesNotWait) {
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    BoxProbe probe(program("historico.jsonl"));
    // Installed before the window is created, so the boxes of the whole run pass through the
    // probe.
    DialogsInstalled installed(probe);
    TForm1& j = windowThatSends(FtpServer::kWriter, QStringLiteral("errada"));
    runAndUpload(j);
    // value() gives false for a missing key too, so this check comes first to tell a box that
    // never appeared from one that came before its history line.
    ASSERT_TRUE(probe.historyHadUploadAt.contains(kConnectionFailure));
    EXPECT_TRUE(probe.historyHadUploadAt.value(kConnectionFailure));
    // Looks at the upload's box alone; the backup was started by a click, and this test says
    // nothing about whether its result box waits.
    for (const ShownDialog& waiting : probe.waiting())
        EXPECT_NE(waiting.text, kConnectionFailure) << "the upload's box waits";
    EXPECT_EQ(probe.shown.last().title, applicationTitle());
}

TEST_F(UploadWindowTest, APasswordTypedWithBlanksAtItsEndsIsSentAsTyped) {
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    // Unlike the host and the user name, the password must not be trimmed, since blanks can be
    // part of it.
    TForm1& j = windowThatSends(FtpServer::kBlanks, FtpServer::kBlanksPassword);
    runAndUpload(j);
    EXPECT_EQ(j.mensagem->text(), QStringLiteral("Transferencia Realizada Com Sucesso!"));
    EXPECT_EQ(readBytes(server.root() + "/" + j.archiveName()), readBytes(j.archivePath()));
}

TEST_F(UploadWindowTest, ARunThatWroteNoArchiveStartsNoUpload) {
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    TForm1& j = windowThatSends(FtpServer::kWriter, FtpServer::kWriterPassword);
    j.DESTINO_PRINCIPAL->setText(primary.filePath("nao-existe"));
    j.BtnConfirmar->click();
    // runAndUpload cannot serve here, as neither of its ends would come; the end of the backup and
    // its box are awaited instead.
    ASSERT_TRUE(waits([&] { return !j.backupInProgress() && !scriptedDialogs().shown.isEmpty(); }));
    // Never true, so the full 500 ms pass before the label and the server's folder are checked for
    // a late upload.
    waits([] { return false; }, 500);
    EXPECT_EQ(
        scriptedDialogs().messageTexts(),
        QStringList{QStringLiteral("Ocorreu Algum problema Durante o Backup, Tente Refazer!")});
    EXPECT_TRUE(j.mensagem->text().isEmpty());
    EXPECT_TRUE(QDir(server.root()).isEmpty());
}

TEST_F(UploadWindowTest, TheFirstFtpsUploadStoresTheServersPinInTheSettings) {
    FtpServer tlsServer(FtpServer::Mode::Normal, FtpServer::Security::Tls);
    ASSERT_TRUE(tlsServer.isRunning()) << tlsServer.error().toStdString();
    TForm1& j = windowThatSends(FtpServer::kWriter, FtpServer::kWriterPassword);
    // Points the window at the TLS server in place of the fixture's plain one. This must come
    // before the run, because a change of host clears the stored pin.
    j.HOST->setText(tlsServer.hostField());
    runAndUpload(j);
    EXPECT_EQ(j.mensagem->text(), QStringLiteral("Transferencia Realizada Com Sucesso!"));
    EXPECT_EQ(readBytes(tlsServer.root() + "/" + j.archiveName()), readBytes(j.archivePath()));
    EXPECT_EQ(storedPin(), tlsServer.keyPin());
    EXPECT_TRUE(readBytes(program("historico.jsonl")).contains(tlsServer.keyPin().toUtf8()))
        << "the history line shows no pin";
}

TEST_F(UploadWindowTest, AnotherHostClearsTheStoredPinAndTheStartKeepsIt) {
    writeBytes(program("Quorvel.ini"),
               "[FTP]\r\nHOST=ftps://backup.example\r\nCHAVE_SERVIDOR=sha256//cGlu\r\n");
    TForm1& j = createWindow();
    ASSERT_EQ(j.HOST->text(), QStringLiteral("ftps://backup.example"));
    // Filling the field from the settings at the start must not count as a change of host, or each
    // start would lose the pin.
    EXPECT_EQ(storedPin(), QStringLiteral("sha256//cGlu"));
    j.HOST->setText(QStringLiteral(" ftps://backup.example "));
    EXPECT_EQ(storedPin(), QStringLiteral("sha256//cGlu")) << "blanks name the same host";
    j.HOST->setText(QStringLiteral("ftps://other.example"));
    // The pin goes as soon as the text changes, with no run or save between: a key pinned for one
    // host must not be held against another.
    EXPECT_TRUE(storedPin().isEmpty());
}

// The label's colour follows the step: green once connected, red once sent,
// kept by the steps between, as the upload tells them in turn.
TEST_F(UploadWindowTest, EachStepOfAnUploadShowsItsTextInItsColour) {
    TForm1& j = createWindow();
    const QColor green(0, 128, 0), red(255, 0, 0);
    // The order of the rows matters, as each step may keep the colour left by the one before.
    // Transferring appears twice for this reason: after Connected it stays green, after Sent it
    // stays red, which shows that it sets no colour itself.
    const struct {
        UploadStep step;
        const char* text;
        QColor colour;
    } steps[] = {
        {UploadStep::Connected, "Conectado com o Servidor", green},
        {UploadStep::Transferring, "Transferindo para o Servidor FTP", green},
        {UploadStep::Retrying, "Tentando novamente (1/3)…", green},
        {UploadStep::Sent, "Transferencia Realizada Com Sucesso!", red},
        {UploadStep::Transferring, "Iniciando Transferencia...", red},
    };
    for (const auto& shown : steps) {
        SCOPED_TRACE(shown.text);
        // Called directly, so the steps are checked without a server or a backup run.
        j.uploadStatus(shown.step, QString::fromUtf8(shown.text));
        EXPECT_EQ(j.mensagem->text(), QString::fromUtf8(shown.text));
        EXPECT_EQ(j.mensagem->palette().color(QPalette::WindowText), shown.colour);
    }
    // Start and end are a pair: the tabs stay disabled until uploadsDone, which is the state
    // runAndUpload waits on.
    j.uploadStarted();
    EXPECT_FALSE(j.paginas->isEnabled());
    j.uploadsDone();
    EXPECT_TRUE(j.paginas->isEnabled());
}
