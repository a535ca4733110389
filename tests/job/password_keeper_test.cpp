// The password keeper (job/password_keeper.h) against a real Secret Service:
// GNOME Keyring on a private bus. GLib keeps a process's first session bus,
// so each case needs a process of its own, as CTest runs every case; a
// second keyring case in one process skips.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>
#include <utility>

#include "job/password_keeper.h"
#include "platform/app_paths.h"
#include "settings/Criptografar.h"
#include "support/event_waits.h"
#include "support/secret_service.h"
#include "support/test_files.h"

namespace {

class PasswordKeeperTest : public ::testing::Test {
protected:
    PasswordKeeperTest() { AppPaths::chooseSettingsDir(folder.path()); }
    ~PasswordKeeperTest() override { AppPaths::chooseSettingsDir({}); }

    // GLib raises SIGTERM in a process whose session bus closes.
    void TearDown() override {
        keeper.reset();
        if (keyring) std::signal(SIGTERM, SIG_IGN);
        keyring.reset();
    }

    std::string startKeyring() {
        static bool started = false;
        if (std::exchange(started, true)) return "a keyring case needs a process of its own";
        keyring = std::make_unique<SecretService>();
        if (!keyring->skipReason().isEmpty()) return keyring->skipReason().toStdString();
        keeper = std::make_unique<PasswordKeeper>(ini());
        return {};
    }

    QString ini() const { return folder.filePath("Quorvel.ini"); }
    QString entry() const { return QFileInfo(folder.path()).canonicalFilePath() + "/SENHA"; }

    QTemporaryDir folder;
    std::unique_ptr<SecretService> keyring;
    std::unique_ptr<PasswordKeeper> keeper;
};

// The passwords the file held are in the keyring once it has answered.
TEST_F(PasswordKeeperTest, AtStartTheFilesPasswordsMoveToTheKeyring) {
    writeBytes(ini(), "[FTP]\r\nSENHA=" + storedPassword("do servidor").toUtf8() + "\r\n");
    if (const std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << why;
    QSignalSpy answered(keeper.get(), &PasswordKeeper::keyringAnswered);

    keeper->start();

    ASSERT_TRUE(answered.wait(10000));
    EXPECT_TRUE(answered.first().first().toBool());
    EXPECT_TRUE(keeper->keyringAnswers());
    EXPECT_EQ(keyring->lookup(entry()), "do servidor");
    EXPECT_TRUE(keyringHolds(ini(), StoredPassword::Server));
    EXPECT_EQ(readPassword(ini(), StoredPassword::Server), "do servidor");
}

// Two texts typed while the keyring hangs: each store waits its turn, so the
// newer text is the one kept, wherever it lands (a keyring silent past its
// wait sends both to the file).
TEST_F(PasswordKeeperTest, TextsTypedWhileTheKeyringHangsLandInTheOrderTyped) {
    writeBytes(ini(), "[FTP]\r\nSENHA=\r\nSENHA_NO_CHAVEIRO=S\r\n");
    if (const std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(keyring->store(entry(), "antiga"));
    QSignalSpy answered(keeper.get(), &PasswordKeeper::keyringAnswered);
    QSignalSpy stored(keeper.get(), &PasswordKeeper::stored);
    keeper->start();
    ASSERT_TRUE(answered.wait(10000));

    keyring->freezeKeyring();
    keeper->typed(StoredPassword::Server, "primeira");
    QTest::qWait(PasswordKeeper::kTypingPauseMs + 200);
    keeper->typed(StoredPassword::Server, "segunda");
    QTest::qWait(PasswordKeeper::kTypingPauseMs + 200);
    keyring->thawKeyring();

    ASSERT_TRUE(waits([&] { return stored.size() == 2; }, 20000));
    EXPECT_EQ(readPassword(ini(), StoredPassword::Server), "segunda");
}

// A start right after typing, before the pause: the job reads the new text.
TEST_F(PasswordKeeperTest, AJobStartedWhileTypingPausesReadsTheNewPassword) {
    writeBytes(ini(), "[FTP]\r\nSENHA=\r\nSENHA_NO_CHAVEIRO=S\r\n");
    if (const std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(keyring->store(entry(), "antiga"));
    QSignalSpy answered(keeper.get(), &PasswordKeeper::keyringAnswered);
    keeper->start();
    ASSERT_TRUE(answered.wait(10000));

    keeper->typed(StoredPassword::Server, "nova");
    std::optional<QString> password;
    keeper->readRequest(
        RunTrigger::Manual, 0,
        [&](const JobRequest& request) { password = request.settings.password; },
        [&](const QString& reason) { ADD_FAILURE() << reason.toStdString(); });

    ASSERT_TRUE(waits([&] { return password.has_value(); }, 10000));
    EXPECT_EQ(*password, "nova");
    EXPECT_EQ(keyring->lookup(entry()), "nova");
}

}  // namespace
