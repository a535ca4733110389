// Where the window keeps its files: beside the program while its folder is
// writable; in $XDG_CONFIG_HOME/Quorvel for an installed copy, made by the
// first write. "Sobre" names the folder in use.
#include <QDir>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <csignal>
#include <memory>
#include <utility>

#include "settings/Criptografar.h"
#include "settings/keyring.h"
#include "settings/password_store.h"
#include "support/environment.h"
#include "support/read_only_folder.h"
#include "support/secret_service.h"
#include "support/test_files.h"
#include "window_fixture.h"

TEST_F(WindowTest, APortableCopyNamesItsOwnFolderOnSobre) {
    TForm1& j = createWindow();
    EXPECT_TRUE(j.cxTabSheet5->isAncestorOf(j.pastaConfiguracoes));
    EXPECT_EQ(j.pastaConfiguracoes->toolTip(), programFolder.path());
    EXPECT_EQ(j.pastaConfiguracoes->text(), "Configurações em: " + programFolder.path());
}

// The test programs have no session bus, so no keyring: "Sobre" and the
// password fields say the file keeps the passwords, and a typed password
// goes there, scrambled, at once.
TEST_F(WindowTest, WithoutAKeyringSobreAndThePasswordFieldsSayTheFileKeepsThePasswords) {
    const QString text =
        QStringLiteral("Senhas guardadas no arquivo de configuração: nenhum chaveiro disponível");
    TForm1& j = createWindow();
    EXPECT_TRUE(j.cxTabSheet5->isAncestorOf(j.avisoChaveiro));
    ASSERT_TRUE(waits([&] { return j.avisoChaveiro->text() == text; }, 5000));
    EXPECT_EQ(j.SENHA->toolTip(), text);
    EXPECT_EQ(j.SENHA_ARQUIVO->toolTip(), text);
    QTest::keyClicks(j.SENHA, QStringLiteral("s3nh@"));
    EXPECT_EQ(readBytes(programFolder.filePath("Quorvel.ini")),
              "[FTP]\r\nSENHA=" + storedPassword("s3nh@").toUtf8() + "\r\n");
}

// The longest the event loop went without running a 10 ms timer, while it
// ran for `ms`.
qint64 longestPause(int ms) {
    QElapsedTimer since;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longest = std::max(longest, since.restart()); });
    since.start();
    tick.start(10);
    QTest::qWait(ms);
    return longest;
}

// A keyring that does not answer never holds the window: a typed password's
// store waits for it off the UI thread (kKeyringWait), the window goes on
// meanwhile, and the password then lands in the file, as without a keyring.
// The keyring needs a process of its own, as CTest runs each case.
TEST_F(WindowTest, AKeyringThatDoesNotAnswerNeverHoldsTheWindow) {
    static bool started = false;
    if (std::exchange(started, true)) GTEST_SKIP() << "a keyring case needs a process of its own";
    auto keyring = std::make_unique<SecretService>();
    if (!keyring->skipReason().isEmpty()) GTEST_SKIP() << keyring->skipReason().toStdString();
    const QString key = QFileInfo(programFolder.path()).canonicalFilePath() + "/SENHA";
    ASSERT_TRUE(keyring->store(key, "velha"));
    writeBytes(program("Quorvel.ini"), "[FTP]\r\nSENHA=\r\nSENHA_NO_CHAVEIRO=S\r\n");
    TForm1& j = createWindow();
    ASSERT_TRUE(waits(
        [&] { return j.SENHA->placeholderText() == QStringLiteral("(guardada no chaveiro)"); },
        5000));

    keyring->freezeKeyring();
    QTest::keyClicks(j.SENHA, QStringLiteral("nova"));
    const qint64 longest = longestPause(int(kKeyringWait.count()) * 1000 + 2000);
    keyring->thawKeyring();

    EXPECT_LT(longest, 1000) << "the UI thread waited for the keyring";
    ASSERT_TRUE(
        waits([&] { return !keyringHolds(program("Quorvel.ini"), StoredPassword::Server); }, 5000));
    EXPECT_EQ(readPassword(program("Quorvel.ini"), StoredPassword::Server), QStringLiteral("nova"));
    window.reset();
    std::signal(SIGTERM, SIG_IGN);  // GLib's answer to its session bus closing
    keyring.reset();
}

TEST_F(WindowTest, AnInstalledCopyKeepsItsFilesInTheConfigurationFolder) {
    QTemporaryDir config;
    const EnvironmentVariableForTest configHome("XDG_CONFIG_HOME", config.path().toUtf8());
    const ReadOnlyFolderForTest readOnly(programFolder.path());
    if (!readOnly.skipReason().isEmpty()) GTEST_SKIP() << readOnly.skipReason().toStdString();
    const QString folder = config.filePath("Quorvel");

    TForm1& j = createWindow();
    EXPECT_EQ(j.pastaConfiguracoes->toolTip(), folder);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "made at start";
    QTest::keyClicks(j.HOST, QStringLiteral("ftp.exemplo.com.br"));
    j.pastas->setCurrentIndex(j.pastasModel->index(config.path()));
    j.cxButton1->click();
    EXPECT_EQ(namesIn(folder), (QStringList{"Quorvel.ini", "arquivos.ini"}));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/Quorvel.ini"), 0600u);

    window.reset();
    createWindow();  // a second start reads them back
    EXPECT_EQ(window->HOST->text(), QStringLiteral("ftp.exemplo.com.br"));
    ASSERT_EQ(window->caminho->count(), 1);
    EXPECT_EQ(window->caminho->item(0)->text(), config.path() + "/*.*");
    EXPECT_TRUE(programFiles().isEmpty());
    EXPECT_TRUE(scriptedDialogs().shown.isEmpty());
}
