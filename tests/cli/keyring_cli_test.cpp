// The passwords in a real Secret Service (a private bus and GNOME Keyring),
// as quorvel-cli keeps them: where each case leaves the secret, checked with
// secret-tool, and the settings file's bytes.
#include <QFile>
#include <QFileInfo>

#include "cli_fixture.h"
#include "job/job_endings.h"
#include "settings/Criptografar.h"
#include "support/secret_service.h"

namespace {

const QByteArray kInFileText =
    "Senhas guardadas no arquivo de configuração: nenhum chaveiro disponível";

class KeyringCliTest : public CliTest {
protected:
    QString key(const char* setting) const { return settings.path() + '/' + setting; }
    QByteArray ini() const { return readBytes(settings.filePath("Quorvel.ini")); }
    // Settings with an archive password held by the keyring and a source to back up.
    void archivePasswordInKeyring() {
        writeBytes(sources.filePath("a.txt"), QByteArray(5000, 'a'));
        settingsWith(iniBase("SENHA_ARQUIVO=\r\nSENHA_ARQUIVO_NO_CHAVEIRO=S\r\n"),
                     {sources.filePath("a.txt")});
    }
};

TEST_F(KeyringCliTest, APasswordIsStoredChangedAndClearedInTheKeyringNotInTheFile) {
    SecretService keyring;
    if (!keyring.skipReason().isEmpty()) GTEST_SKIP() << keyring.skipReason().toStdString();
    settingsWith("[FTP]\r\nHOST=ftp.exemplo\r\n", {});

    const CliRun stored = run({"password", "ftp"}, "s3nh@ um\n");
    EXPECT_EQ(stored.exitCode, ExitCode::kSuccess) << stored.errors.toStdString();
    EXPECT_EQ(keyring.lookup(key("SENHA")), QStringLiteral("s3nh@ um"));
    EXPECT_EQ(ini(), "[FTP]\r\nHOST=ftp.exemplo\r\nSENHA_NO_CHAVEIRO=S\r\nSENHA=\r\n");
    EXPECT_FALSE(stored.errors.contains(kInFileText));

    EXPECT_EQ(run({"password", "ftp"}, "outra senha\n").exitCode, ExitCode::kSuccess);
    EXPECT_EQ(keyring.lookup(key("SENHA")), QStringLiteral("outra senha"));

    // An empty line is refused; only --remove clears it.
    EXPECT_EQ(run({"password", "ftp"}, "\n").exitCode, ExitCode::kUsage);
    EXPECT_EQ(keyring.lookup(key("SENHA")), QStringLiteral("outra senha"));
    EXPECT_EQ(run({"password", "ftp", "--remove"}).exitCode, ExitCode::kSuccess);
    EXPECT_TRUE(keyring.lookup(key("SENHA")).isNull());
    EXPECT_EQ(ini(), "[FTP]\r\nHOST=ftp.exemplo\r\nSENHA_NO_CHAVEIRO=N\r\nSENHA=\r\n");
}

// The first start that finds a keyring moves the passwords there; the next
// run (another process) encrypts with the archive password it reads back.
TEST_F(KeyringCliTest, PasswordsInTheFileMoveToTheKeyringAndTheNextRunUsesThem) {
    SecretService keyring;
    if (!keyring.skipReason().isEmpty()) GTEST_SKIP() << keyring.skipReason().toStdString();
    writeBytes(sources.filePath("a.txt"), QByteArray(5000, 'a'));
    settingsWith(iniBase("SENHA_ARQUIVO=" + storedPassword("s3nh@ do arquivo").toUtf8() + "\r\n") +
                     "[FTP]\r\nSENHA=" + storedPassword("do servidor").toUtf8() + "\r\n",
                 {sources.filePath("a.txt")});

    const CliRun moved = run({"history"});
    EXPECT_EQ(moved.exitCode, ExitCode::kSuccess) << moved.errors.toStdString();
    EXPECT_EQ(keyring.lookup(key("SENHA_ARQUIVO")), QStringLiteral("s3nh@ do arquivo"));
    EXPECT_EQ(keyring.lookup(key("SENHA")), QStringLiteral("do servidor"));
    EXPECT_EQ(ini(), iniBase("SENHA_ARQUIVO=\r\nSENHA_ARQUIVO_NO_CHAVEIRO=S\r\n") +
                         "[FTP]\r\nSENHA=\r\nSENHA_NO_CHAVEIRO=S\r\n");

    const CliRun backup = run({"backup"});
    ASSERT_EQ(backup.exitCode, ExitCode::kSuccess) << backup.errors.toStdString();
    const QString archive = primary.filePath(namesIn(primary.path()).value(0));
    EXPECT_EQ(run({"verify", archive, "--password-stdin"}, "s3nh@ do arquivo\n").exitCode,
              ExitCode::kSuccess);
    EXPECT_EQ(run({"verify", archive, "--password-stdin"}, "outra\n").exitCode,
              ExitCode::kPassword);
}

// A keyring that held the archive password and no longer gives it: the run
// fails with that reason and writes nothing; it never runs unencrypted.
enum class Gone { Stopped, Frozen, Locked, NoBus };
const char* const kGoneNames[] = {"stopped", "frozen", "locked", "no_bus"};

class KeyringGoneTest : public KeyringCliTest, public testing::WithParamInterface<Gone> {};

TEST_P(KeyringGoneTest, ARunWhosePasswordTheKeyringHeldFailsWithTheReason) {
    SecretService keyring;
    if (!keyring.skipReason().isEmpty()) GTEST_SKIP() << keyring.skipReason().toStdString();
    archivePasswordInKeyring();
    ASSERT_TRUE(keyring.store(key("SENHA_ARQUIVO"), "s3nh@"));
    const QByteArray before = ini();
    std::optional<NoSessionBus> noBus;
    switch (GetParam()) {
        case Gone::Stopped:
            keyring.stopKeyring();
            break;
        case Gone::Frozen:
            keyring.freezeKeyring();
            break;
        case Gone::Locked:
            ASSERT_TRUE(keyring.lockKeyring());
            break;
        case Gone::NoBus:
            noBus.emplace();
            break;
    }

    const CliRun backup = run({"backup"});
    EXPECT_EQ(backup.exitCode, ExitCode::kFailure) << backup.errors.toStdString();
    EXPECT_TRUE(backup.errors.contains("A senha do arquivo está no chaveiro"))
        << backup.errors.toStdString();
    EXPECT_TRUE(namesIn(primary.path()).isEmpty());
    EXPECT_EQ(ini(), before);
    if (GetParam() == Gone::Frozen) keyring.thawKeyring();
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyringGoneTest,
                         testing::Values(Gone::Stopped, Gone::Frozen, Gone::Locked, Gone::NoBus),
                         [](const testing::TestParamInfo<Gone>& info) {
                             return std::string(kGoneNames[int(info.param)]);
                         });

// Only the server's password in the keyring, and the keyring locked: what
// needs no password runs (the archive is made and kept, listed, read back;
// the schedule is shown), and only the upload fails, with the reason.
TEST_F(KeyringCliTest, ALockedKeyringStopsOnlyWhatNeedsItsPassword) {
    SecretService keyring;
    if (!keyring.skipReason().isEmpty()) GTEST_SKIP() << keyring.skipReason().toStdString();
    writeBytes(sources.filePath("a.txt"), QByteArray(5000, 'a'));
    settingsWith(iniBase() +
                     "[FTP]\r\nSALVA_FTP=S\r\nHOST=ftp://127.0.0.1:9/pc1\r\n"
                     "USUARIO=ana\r\nSENHA=\r\nSENHA_NO_CHAVEIRO=S\r\n",
                 {sources.filePath("a.txt")});
    ASSERT_TRUE(keyring.store(key("SENHA"), "do servidor"));
    ASSERT_TRUE(keyring.lockKeyring());

    const CliRun backup = run({"backup"});
    EXPECT_EQ(backup.exitCode, ExitCode::kCopyOrUpload) << backup.errors.toStdString();
    EXPECT_TRUE(backup.errors.contains("A senha do servidor está no chaveiro"))
        << backup.errors.toStdString();
    const QStringList made = namesIn(primary.path());
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(run({"verify", primary.filePath(made[0])}).exitCode, ExitCode::kSuccess);
    EXPECT_EQ(run({"files", primary.filePath(made[0])}).exitCode, ExitCode::kSuccess);
    EXPECT_EQ(run({"schedule"}).exitCode, ExitCode::kSuccess);
    const CliRun list = run({"list"});
    EXPECT_TRUE(list.output.contains(made[0].toUtf8())) << list.output.toStdString();
}

// One folder, one entry, however its path is spelled: a password stored
// through a link to the folder is the one read through its real path.
TEST_F(KeyringCliTest, TheFolderIsOneEntryHoweverItsPathIsSpelled) {
    SecretService keyring;
    if (!keyring.skipReason().isEmpty()) GTEST_SKIP() << keyring.skipReason().toStdString();
    archivePasswordInKeyring();
    const QString link = scratch.filePath("atalho");
    ASSERT_TRUE(QFile::link(settings.path(), link));
    const QString real = QFileInfo(settings.path()).canonicalFilePath();
    for (const QString& spelled : {link + "/", link + "/../atalho", real}) {
        const CliRun stored = runBare({"--config", spelled, "password", "archive"},
                                      "s3nh@ " + spelled.toUtf8() + "\n");
        ASSERT_EQ(stored.exitCode, ExitCode::kSuccess) << stored.errors.toStdString();
        EXPECT_EQ(keyring.lookup(real + "/SENHA_ARQUIVO"), "s3nh@ " + spelled);
    }
    EXPECT_TRUE(keyring.lookup(link + "/SENHA_ARQUIVO").isNull());
    EXPECT_EQ(run({"backup"}).exitCode, ExitCode::kSuccess);
}

// No keyring (no bus, a bus without one, one that does not answer): the
// password stays in the file as it always was, and stderr says so.
enum class NoKeyring { NoBus, NoService, Frozen };
const char* const kNoKeyringNames[] = {"no_bus", "no_service", "frozen"};

class NoKeyringTest : public KeyringCliTest, public testing::WithParamInterface<NoKeyring> {};

TEST_P(NoKeyringTest, ThePasswordStaysInTheFileAndStderrSaysSo) {
    SecretService keyring(GetParam() == NoKeyring::NoService ? SecretService::Keyring::None
                                                             : SecretService::Keyring::Unlocked);
    if (!keyring.skipReason().isEmpty()) GTEST_SKIP() << keyring.skipReason().toStdString();
    std::optional<NoSessionBus> noBus;
    if (GetParam() == NoKeyring::NoBus) noBus.emplace();
    if (GetParam() == NoKeyring::Frozen) keyring.freezeKeyring();
    settingsWith("[FTP]\r\nHOST=ftp.exemplo\r\n", {});

    const CliRun stored = run({"password", "ftp"}, "s3nh@ um\n");
    EXPECT_EQ(stored.exitCode, ExitCode::kSuccess);
    EXPECT_TRUE(stored.errors.contains(kInFileText)) << stored.errors.toStdString();
    EXPECT_EQ(ini(),
              "[FTP]\r\nHOST=ftp.exemplo\r\nSENHA=" + storedPassword("s3nh@ um").toUtf8() + "\r\n");
    EXPECT_TRUE(run({"history"}).errors.contains(kInFileText));
    if (GetParam() == NoKeyring::Frozen) {
        keyring.thawKeyring();
        EXPECT_TRUE(keyring.lookup(key("SENHA")).isNull());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NoKeyringTest,
                         testing::Values(NoKeyring::NoBus, NoKeyring::NoService, NoKeyring::Frozen),
                         [](const testing::TestParamInfo<NoKeyring>& info) {
                             return std::string(kNoKeyringNames[int(info.param)]);
                         });

}  // namespace
