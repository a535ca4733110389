// The keyring (settings/keyring.h) and where the passwords of a settings
// folder go through it (settings/password_store.h), against a real
// Secret Service: GNOME Keyring on a private bus, its items checked with
// secret-tool.
//
// GLib keeps a process's first session bus, and the keyring remembers for
// the process whether it answers: each case starts its own keyring and
// needs a process of its own, as CTest runs every case. A second keyring
// case in one process skips.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include "platform/error.h"
#include "settings/Criptografar.h"
#include "settings/IniFile.h"
#include "settings/keyring.h"
#include "settings/password_store.h"
#include "support/secret_service.h"
#include "support/test_files.h"

namespace {

struct Setting {
    const char* name;
    StoredPassword which;
    QString section;
    QString key;
    const char* spokenName;  // as the reasons name it
};

const Setting kServer{"server", StoredPassword::Server, "FTP", "SENHA", "do servidor"};
const Setting kArchive{"archive", StoredPassword::Archive, "BASICO", "SENHA_ARQUIVO", "do arquivo"};

void PrintTo(const Setting& setting, std::ostream* out) {
    *out << setting.name;
}

class PasswordStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    // GLib raises SIGTERM in a process whose session bus closes, and this
    // case's bus closes with its keyring, at the end of the process's one
    // keyring case.
    void TearDown() override {
        if (keyring) std::signal(SIGTERM, SIG_IGN);
        keyring.reset();
    }

    // Starts the keyring of this case; a reason to skip when it cannot run.
    std::string startKeyring(SecretService::Keyring kind = SecretService::Keyring::Unlocked) {
        static bool started = false;
        if (started) return "a keyring case needs a process of its own (run it alone)";
        started = true;
        keyring = std::make_unique<SecretService>(kind);
        return keyring->skipReason().toStdString();
    }

    QString real() const { return QFileInfo(folder.path()).canonicalFilePath(); }
    QString ini() const { return folder.filePath("Quorvel.ini"); }
    QString entry(const QString& spelledFolder, const Setting& setting) const {
        return spelledFolder + '/' + setting.key;
    }
    QString fileValue(const Setting& setting, const QString& key) const {
        return IniFile(ini()).ReadString(setting.section, key, "<none>");
    }
    QString marker(const Setting& setting) const {
        return fileValue(setting, setting.key + "_NO_CHAVEIRO");
    }
    // Why the password cannot be read; "<read>" when it could.
    QString readFailure(StoredPassword which) const {
        try {
            readPassword(ini(), which);
        } catch (const KeyringUnavailable& gone) {
            return gone.message();
        }
        return "<read>";
    }
    // The file as it is when the keyring holds the password.
    void markedInKeyring(const Setting& setting) {
        writeBytes(ini(), ("[" + setting.section + "]\r\n" + setting.key + "=\r\n" + setting.key +
                           "_NO_CHAVEIRO=S\r\n")
                              .toUtf8());
    }

    QTemporaryDir folder;
    std::unique_ptr<SecretService> keyring;
};

class EachPasswordTest : public PasswordStoreTest, public ::testing::WithParamInterface<Setting> {};

// Stored, changed and removed: the keyring holds it under the folder's real
// path, the file only the marker, and a read gives it as typed.
TEST_P(EachPasswordTest, IsStoredReadAndRemovedInTheKeyring) {
    if (const std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << why;
    const Setting& setting = GetParam();

    for (const QString& typed : {QString(" s3nh@ ¤ um "), QString("outra")}) {
        EXPECT_EQ(storePassword(ini(), setting.which, typed), PasswordPlace::Keyring);
        EXPECT_EQ(keyring->lookup(entry(real(), setting)), typed);
        EXPECT_EQ(readPassword(ini(), setting.which), typed);
    }
    EXPECT_EQ(marker(setting), "S");
    EXPECT_EQ(fileValue(setting, setting.key), "");
    EXPECT_TRUE(keyringHolds(ini(), setting.which));

    EXPECT_EQ(storePassword(ini(), setting.which, QString()), PasswordPlace::Keyring);
    EXPECT_TRUE(keyring->lookup(entry(real(), setting)).isNull());
    EXPECT_EQ(marker(setting), "N");
    EXPECT_EQ(readPassword(ini(), setting.which), "");
}

// No one offers the Secret Service: the password goes to the file, scrambled,
// and reads back as typed.
TEST_P(EachPasswordTest, WithoutAKeyringGoesToTheFileScrambled) {
    if (const std::string why = startKeyring(SecretService::Keyring::None); !why.empty())
        GTEST_SKIP() << why;
    const Setting& setting = GetParam();
    const QString typed = "s3nh@ Forte";

    EXPECT_EQ(storePassword(ini(), setting.which, typed), PasswordPlace::File);
    const QByteArray bytes = readBytes(ini());
    EXPECT_TRUE(bytes.contains((setting.key + "=" + storedPassword(typed)).toUtf8()))
        << bytes.data();
    EXPECT_FALSE(bytes.contains(typed.toUtf8())) << bytes.data();
    EXPECT_EQ(readPassword(ini(), setting.which), typed);
    EXPECT_FALSE(keyringHolds(ini(), setting.which));
    EXPECT_TRUE(movePasswordsToKeyring(ini()));  // still in the file
    EXPECT_EQ(readBytes(ini()), bytes);
}

// A keyring that cannot take the password (locked, and nothing can ask to
// unlock it): the password goes to the file, scrambled, without the marker.
TEST_F(PasswordStoreTest, ALockedKeyringLeavesANewPasswordInTheFile) {
    if (const std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(keyring->lockKeyring());

    EXPECT_EQ(storePassword(ini(), StoredPassword::Archive, "s3gr3d0"), PasswordPlace::File);
    EXPECT_EQ(fileValue(kArchive, "SENHA_ARQUIVO"), storedPassword("s3gr3d0"));
    EXPECT_FALSE(keyringHolds(ini(), StoredPassword::Archive));
    EXPECT_EQ(readPassword(ini(), StoredPassword::Archive), "s3gr3d0");
}

// A password the keyring held is read from nowhere else: a locked keyring
// raises, naming the password and never holding it, and the file is left
// alone.
TEST_P(EachPasswordTest, ALockedKeyringRaisesWithTheReason) {
    if (const std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << why;
    const Setting& setting = GetParam();
    markedInKeyring(setting);
    ASSERT_TRUE(keyring->store(entry(real(), setting), "s3gr3d0"));
    ASSERT_TRUE(keyring->lockKeyring());
    const QByteArray before = readBytes(ini());

    const QString reason = readFailure(setting.which);
    EXPECT_TRUE(
        reason.startsWith(QString("A senha %1 está no chaveiro, que não").arg(setting.spokenName)))
        << reason.toStdString();
    EXPECT_FALSE(reason.contains("s3gr3d0")) << reason.toStdString();
    EXPECT_EQ(readBytes(ini()), before);
}

INSTANTIATE_TEST_SUITE_P(Passwords, EachPasswordTest, ::testing::Values(kServer, kArchive),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                             return std::string(info.param.name);
                         });

// A stopped keyring daemon: the read says the keyring is not available.
TEST_F(PasswordStoreTest, AStoppedKeyringIsSaidUnavailable) {
    if (const std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << why;
    markedInKeyring(kArchive);
    ASSERT_TRUE(keyring->store(entry(real(), kArchive), "s3gr3d0"));
    keyring->stopKeyring();

    const QString reason = readFailure(StoredPassword::Archive);
    EXPECT_TRUE(reason.startsWith("A senha do arquivo está no chaveiro, que não está disponível"))
        << reason.toStdString();
}

// The keyring itself: a secret under the program's service, read back,
// removed; a key nobody stored reads as none, and its removal is no failure.
TEST_F(PasswordStoreTest, TheKeyringStoresReadsAndRemovesASecret) {
    if (const std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(keyring::available());
    EXPECT_EQ(keyring::unavailableReason(), "");

    keyring::store("pasta/SENHA", "s3gr3d0");
    EXPECT_EQ(keyring->lookup("pasta/SENHA"), "s3gr3d0");
    EXPECT_EQ(keyring::read("pasta/SENHA"), std::optional<QString>("s3gr3d0"));
    keyring::remove("pasta/SENHA");
    EXPECT_TRUE(keyring->lookup("pasta/SENHA").isNull());
    EXPECT_EQ(keyring::read("pasta/SENHA"), std::nullopt);
    EXPECT_NO_THROW(keyring::remove("pasta/SENHA"));
}

// No one offers the Secret Service: the keyring says so and why, and a store
// raises rather than keep the secret anywhere else.
TEST_F(PasswordStoreTest, WithoutAServiceTheKeyringSaysWhyAndRaises) {
    if (const std::string why = startKeyring(SecretService::Keyring::None); !why.empty())
        GTEST_SKIP() << why;
    EXPECT_FALSE(keyring::available());
    EXPECT_FALSE(keyring::unavailableReason().isEmpty());
    EXPECT_THROW(keyring::store("pasta/SENHA", "s3gr3d0"), KeyringUnavailable);
}

// The passwords the file holds move to a keyring that answers, and leave the
// file once it holds them.
TEST_F(PasswordStoreTest, PasswordsInTheFileMoveToTheKeyring) {
    if (const std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << why;
    writeBytes(ini(), "[FTP]\r\nSENHA=" + storedPassword("do servidor").toUtf8() +
                          "\r\n[BASICO]\r\nSENHA_ARQUIVO=" +
                          storedPassword(" do arquivo").toUtf8() + "\r\n");

    EXPECT_FALSE(movePasswordsToKeyring(ini()));
    EXPECT_EQ(keyring->lookup(entry(real(), kServer)), "do servidor");
    EXPECT_EQ(keyring->lookup(entry(real(), kArchive)), " do arquivo");
    for (const Setting& setting : {kServer, kArchive}) {
        EXPECT_EQ(fileValue(setting, setting.key), "") << setting.name;
        EXPECT_EQ(marker(setting), "S") << setting.name;
    }
    EXPECT_EQ(readPassword(ini(), StoredPassword::Archive), " do arquivo");
}

// The window copies into the keyring off the UI thread and marks the file
// afterwards: a password typed into the file in between is the newer one,
// and stays there, unmarked, for the next move.
TEST_F(PasswordStoreTest, APasswordChangedDuringTheMoveStaysInTheFile) {
    if (const std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << why;
    writeBytes(ini(), "[FTP]\r\nSENHA=" + storedPassword("antiga").toUtf8() + "\r\n");

    const KeyringCopies copies = copyPasswordsToKeyring(ini());
    IniFile(ini()).WriteString("FTP", "SENHA", storedPassword("nova"));
    EXPECT_TRUE(finishKeyringMove(ini(), copies));

    EXPECT_EQ(marker(kServer), "<none>");
    EXPECT_EQ(readPassword(ini(), StoredPassword::Server), "nova");
    EXPECT_FALSE(movePasswordsToKeyring(ini()));
    EXPECT_EQ(keyring->lookup(entry(real(), kServer)), "nova");
    EXPECT_EQ(readPassword(ini(), StoredPassword::Server), "nova");
}

// A move cut short after its marker left the password in the file too: the
// next start empties it there, whether or not a keyring answers then.
TEST_F(PasswordStoreTest, AMoveCutShortIsFinishedWithoutAKeyring) {
    if (const std::string why = startKeyring(SecretService::Keyring::None); !why.empty())
        GTEST_SKIP() << why;
    writeBytes(ini(), "[FTP]\r\nSENHA_NO_CHAVEIRO=S\r\nSENHA=" +
                          storedPassword("do servidor").toUtf8() + "\r\n");

    EXPECT_FALSE(movePasswordsToKeyring(ini()));
    EXPECT_EQ(fileValue(kServer, "SENHA"), "");
    EXPECT_EQ(marker(kServer), "S");
}

// The folder by its real path: a password stored through a link is the one
// read through the real path. An entry under the spelling of earlier versions
// (the path as given) is still read, and the next store replaces it.
TEST_F(PasswordStoreTest, TheKeyIsTheRealFolderAndTheOldSpellingIsReadThenRemoved) {
    if (const std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << why;
    QTemporaryDir elsewhere;
    const QString link = elsewhere.filePath("atalho");
    ASSERT_TRUE(QFile::link(folder.path(), link));
    const QString throughLink = link + "/Quorvel.ini";
    markedInKeyring(kServer);
    ASSERT_TRUE(keyring->store(entry(link, kServer), "antiga"));

    EXPECT_EQ(readPassword(throughLink, StoredPassword::Server), "antiga");
    EXPECT_EQ(storePassword(throughLink, StoredPassword::Server, "nova"), PasswordPlace::Keyring);
    EXPECT_EQ(keyring->lookup(entry(real(), kServer)), "nova");
    EXPECT_TRUE(keyring->lookup(entry(link, kServer)).isNull());
    EXPECT_EQ(readPassword(ini(), StoredPassword::Server), "nova");
}

}  // namespace
