// "Aceitar nova chave" on "Configuração FTP" against a real FTPS server
// whose certificate changed: both keys in the question, the new one stored
// only on Yes, and a server that cannot be reached said in a box.
#include <QLabel>
#include <QLineEdit>

#include "settings/IniFile.h"
#include "settings/setting_keys.h"
#include "support/ftp_server.h"
#include "window_fixture.h"

namespace {

// Starts the window on an INI file holding a host and a stored server key, clicks the accept
// button, and checks the scripted dialog against what the file then holds. The click returns
// before the server has been asked, so each test waits for a dialog before it reads the result.
class ServerKeyWindowTest : public WindowTest {
protected:
    TForm1& windowFor(const QString& host, const QString& storedKey) {
        writeBytes(program("Quorvel.ini"), "[FTP]\r\nHOST=" + host.toUtf8() +
                                               "\r\nCHAVE_SERVIDOR=" + storedKey.toUtf8() + "\r\n");
        return createWindow();
    }
    QString storedKey() const {
        // Opens the file afresh on each call, so the tests compare what was written to disk, not
        // what the window holds.
        return IniFile(program("Quorvel.ini"))
            .ReadString(kServerKeySetting.section, kServerKeySetting.key, {});
    }
    // True as soon as one dialog is recorded, so an earlier one must be cleared before waiting
    // again.
    bool asked() {
        return waits([this] { return !scriptedDialogs().shown.isEmpty(); }, 30000);
    }
};

TEST_F(ServerKeyWindowTest, TheNewKeyIsShownBesideTheStoredOneAndKeptOnlyOnYes) {
    FtpServer server(FtpServer::Mode::Normal, FtpServer::Security::Tls);
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const QString oldPin = server.keyPin();
    // The restart changes the server's key, which is why the old pin is read before it.
    server.restart();
    ASSERT_NE(server.keyPin(), oldPin);
    TForm1& j = windowFor(server.hostField(), oldPin);
    ASSERT_TRUE(j.aceitarChave->isEnabled());

    j.aceitarChave->click();
    ASSERT_TRUE(asked());
    const ShownDialog question = scriptedDialogs().shown.first();
    EXPECT_EQ(question.kind, ShownDialog::Confirm);
    EXPECT_TRUE(question.text.contains(oldPin) && question.text.contains(server.keyPin()))
        << question.text.toStdString();
    // No answer was scripted for this first question, and it counts as No.
    EXPECT_EQ(storedKey(), oldPin) << "No stored the new key";

    // Without the reset, asked() would return at once on the first question.
    scriptedDialogs().reset();
    scriptedDialogs().confirmAnswers = {true};
    j.aceitarChave->click();
    ASSERT_TRUE(asked());
    EXPECT_EQ(storedKey(), server.keyPin());
    EXPECT_TRUE(j.chaveServidor->text().contains(server.keyPin()))
        << j.chaveServidor->text().toStdString();
    EXPECT_TRUE(j.aceitarChave->isEnabled());
    // Fetching the key must not log in.
    EXPECT_TRUE(server.logins().isEmpty()) << "a password went to the server";
}

TEST_F(ServerKeyWindowTest, AServerThatCannotBeReachedIsSaidAndNothingIsStored) {
    TForm1& j =
        windowFor(QStringLiteral("ftps://127.0.0.1:%1").arg(FtpServer::closedPort()), "abc");
    j.aceitarChave->click();
    // The button stays disabled until the attempt ends, and is enabled again after the failure.
    EXPECT_FALSE(j.aceitarChave->isEnabled()) << "a second click while the first one runs";
    ASSERT_TRUE(asked());
    const ShownDialog box = scriptedDialogs().shown.first();
    EXPECT_EQ(box.kind, ShownDialog::Message);
    EXPECT_TRUE(box.text.contains("Não foi possível alcançar o servidor"))
        << box.text.toStdString();
    EXPECT_EQ(storedKey(), "abc");
    EXPECT_TRUE(j.aceitarChave->isEnabled());
}

// Nothing stored (nor a host with a key: plain FTP): nothing to accept yet.
TEST_F(ServerKeyWindowTest, TheButtonWaitsForAStoredKey) {
    // The empty key is written as a CHAVE_SERVIDOR line with no value.
    TForm1& j = windowFor(QStringLiteral("ftps://servidor.exemplo"), {});
    EXPECT_FALSE(j.aceitarChave->isEnabled());
    j.HOST->setText(QStringLiteral("ftp.exemplo.com.br"));  // plain FTP
    EXPECT_FALSE(j.aceitarChave->isEnabled());
}

}  // namespace
