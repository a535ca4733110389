// Where the window keeps its files: beside the program while its folder is
// writable; in $XDG_CONFIG_HOME/Quorvel for an installed copy, made by the
// first write. "Sobre" names the folder in use.
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTreeView>

#include "settings/Criptografar.h"
#include "support/environment.h"
#include "support/read_only_folder.h"
#include "support/test_files.h"
#include "window_fixture.h"

TEST_F(WindowTest, APortableCopyNamesItsOwnFolderOnSobre) {
    TForm1& j = createWindow();
    EXPECT_TRUE(j.cxTabSheet5->isAncestorOf(j.settingsFolder));
    EXPECT_EQ(j.settingsFolder->toolTip(), programFolder.path());
    EXPECT_EQ(j.settingsFolder->text(), "Configurações em: " + programFolder.path());
}

// The test programs have no session bus, so no keyring: "Sobre" and the
// password fields say the file keeps the passwords, and a typed password
// goes there, scrambled, at once.
TEST_F(WindowTest, WithoutAKeyringSobreAndThePasswordFieldsSayTheFileKeepsThePasswords) {
    const QString text =
        QStringLiteral("Senhas guardadas no arquivo de configuração: nenhum chaveiro disponível");
    TForm1& j = createWindow();
    EXPECT_TRUE(j.cxTabSheet5->isAncestorOf(j.keyringNotice));
    QTRY_COMPARE(j.keyringNotice->text(), text);
    EXPECT_EQ(j.SENHA->toolTip(), text);
    EXPECT_EQ(j.SENHA_ARQUIVO->toolTip(), text);
    QTest::keyClicks(j.SENHA, QStringLiteral("s3nh@"));
    EXPECT_EQ(readBytes(programFolder.filePath("Quorvel.ini")),
              "[FTP]\r\nSENHA=" + storedPassword("s3nh@").toUtf8() + "\r\n");
}

TEST_F(WindowTest, AnInstalledCopyKeepsItsFilesInTheConfigurationFolder) {
    QTemporaryDir config;
    const EnvironmentVariableForTest configHome("XDG_CONFIG_HOME", config.path().toUtf8());
    const ReadOnlyFolderForTest readOnly(programFolder.path());
    if (!readOnly.skipReason().isEmpty()) GTEST_SKIP() << readOnly.skipReason().toStdString();
    const QString folder = config.filePath("Quorvel");

    TForm1& j = createWindow();
    EXPECT_EQ(j.settingsFolder->toolTip(), folder);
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
