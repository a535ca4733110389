// Trust that survives certificate renewals (server_trust.h), against real
// servers over TLS and SSH: rclone's WebDAV over HTTPS and pyftpdlib's FTPS
// with certificates of a test authority that stands for the system's trust
// store, self-signed stand-ins, and OpenSSH's host key.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "support/ftp_server.h"
#include "support/remote_time_limits.h"
#include "support/ssh_server.h"
#include "support/test_authority.h"
#include "support/webdav_servers.h"
#include "upload/UploadError.h"
#include "upload/any_destination.h"
#include "upload/server_trust.h"
#include "upload_fixture.h"

namespace {

const QString kFolder = QStringLiteral("pc1");
const QString kName = QStringLiteral("Backup_14122026.zip");

class VerifiedServerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(authority_.ok()) << authority_.error().toStdString();
        if (!server_.skipReason().isEmpty()) GTEST_SKIP() << server_.skipReason().toStdString();
        useIssued(QStringLiteral("server"));
        writeBytes(archive_, "first");
    }

    void useIssued(const QString& name) {
        server_.restartWithCertificate(authority_.certificate(name), authority_.key(name));
        ASSERT_TRUE(server_.skipReason().isEmpty()) << server_.skipReason().toStdString();
    }

    // Sends the archive with `storedKey`; returns the key to store after it.
    QString send(const QString& storedKey) {
        AnyDestination destination;
        destination.Host = server_.hostField(kFolder);
        destination.Username = server_.user();
        destination.Password = server_.password();
        destination.ServerKey = storedKey;
        destination.connect();
        destination.put(archive_, kName);
        return destination.newPin();
    }

    TimeLimitsForTest limits_{shortLimits()};
    TestAuthority authority_;
    AuthorityForTest trusted_{authority_.authorityPem()};
    WebDavServer server_{WebDavServer::Kind::Rclone, true};
    QTemporaryDir local_;
    const QString archive_ = local_.filePath(QStringLiteral("a.zip"));
};

// The first connection stores the marker, not the key; a renewed
// certificate (a new key, the same authority) is taken without a question.
TEST_F(VerifiedServerTest, ARenewedCertificateGoesOnWithoutAQuestion) {
    EXPECT_EQ(send({}), kVerifiedBySystem);
    const QString firstKey = server_.keyPin();

    ASSERT_TRUE(authority_.issue(QStringLiteral("renewed"))) << authority_.error().toStdString();
    useIssued(QStringLiteral("renewed"));
    ASSERT_NE(server_.keyPin(), firstKey);
    writeBytes(archive_, "second");
    EXPECT_TRUE(send(kVerifiedBySystem).isEmpty()) << "nothing new to store";
    EXPECT_EQ(readBytes(server_.storedFile(kFolder, kName)), "second");
}

// A server pinned by its key before (when every server was) whose
// certificate the authorities verify becomes a verified one, so its next
// renewal goes on.
TEST_F(VerifiedServerTest, AKeyPinnedBeforeGivesWayToTheMarker) {
    EXPECT_EQ(send(server_.keyPin()), kVerifiedBySystem);
    EXPECT_EQ(readBytes(server_.storedFile(kFolder, kName)), "first");
}

// Two FTPS servers: one whose certificate the test authority (standing for
// the system's) issued, one self-signed.
class FtpsServersTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(authority.ok()) << authority.error().toStdString();
        ASSERT_TRUE(verified.isRunning()) << verified.error().toStdString();
        ASSERT_TRUE(selfSigned.isRunning()) << selfSigned.error().toStdString();
    }

    TimeLimitsForTest limits{shortLimits()};
    TestAuthority authority;
    AuthorityForTest trusted{authority.authorityPem()};
    FtpServer verified{FtpServer::Mode::Normal, FtpServer::Security::Tls, authority.serverPem()};
    FtpServer selfSigned{FtpServer::Mode::Normal, FtpServer::Security::Tls};
};

// The same over FTPS; a self-signed server stays pinned by its key.
TEST_F(FtpsServersTest, AKeyPinnedBeforeGivesWayToTheMarkerOnlyWhenTheAuthoritiesVerify) {
    const auto connect = [](const FtpServer& server) {
        AnyDestination destination;
        destination.Host = server.hostField();
        destination.Username = QString::fromLatin1(FtpServer::kWriter);
        destination.Password = QString::fromLatin1(FtpServer::kWriterPassword);
        destination.ServerKey = server.keyPin();
        destination.connect();
        return destination.newPin();
    };
    EXPECT_EQ(connect(verified), kVerifiedBySystem);
    EXPECT_TRUE(connect(selfSigned).isEmpty());
}

// A self-signed stand-in for a verified server is refused at the handshake:
// no request reaches it (not even the folder's), and the reason names the
// key it presented.
TEST_F(VerifiedServerTest, ASelfSignedStandInIsRefusedBeforeAnythingIsSent) {
    server_.restartWithNewCertificate();
    ASSERT_TRUE(server_.skipReason().isEmpty()) << server_.skipReason().toStdString();
    try {
        send(kVerifiedBySystem);
        ADD_FAILURE() << "a self-signed server was taken for a verified one";
    } catch (const ServerIdentityChanged& changed) {
        EXPECT_EQ(changed.storedKey(), kVerifiedBySystem);
        EXPECT_EQ(changed.presentedKey(), server_.keyPin());
        EXPECT_TRUE(changed.message().contains(server_.keyPin())) << changed.what();
    }
    EXPECT_FALSE(QFileInfo::exists(server_.storedFile(kFolder, QString())));
}

// A self-signed server pinned by its key stays pinned; a new key is refused
// with both keys in the reason.
TEST(PinnedServerTest, AChangedSelfSignedKeyIsRefusedNamingBothKeys) {
    TimeLimitsForTest limits{shortLimits()};
    WebDavServer server(WebDavServer::Kind::Rclone, true);
    if (!server.skipReason().isEmpty()) GTEST_SKIP() << server.skipReason().toStdString();
    const QString oldKey = server.keyPin();
    server.restartWithNewCertificate();
    ASSERT_TRUE(server.skipReason().isEmpty()) << server.skipReason().toStdString();
    AnyDestination destination;
    destination.Host = server.hostField(kFolder);
    destination.Username = server.user();
    destination.Password = server.password();
    destination.ServerKey = oldKey;
    try {
        destination.connect();
        ADD_FAILURE() << "a new key was trusted";
    } catch (const ServerIdentityChanged& changed) {
        EXPECT_TRUE(changed.message().contains(oldKey)) << changed.what();
        EXPECT_TRUE(changed.message().contains(server.keyPin())) << changed.what();
    }
}

// What accepting a server's key stores: the marker for a verified server,
// the key for any other; nothing of the login goes out.
TEST_F(FtpsServersTest, FetchingTheKeyGivesWhatToStoreWithoutLoggingIn) {
    EXPECT_EQ(fetchServerKey(verified.hostField()), kVerifiedBySystem);
    EXPECT_EQ(fetchServerKey(selfSigned.hostField()), selfSigned.keyPin());
    EXPECT_TRUE(verified.logins().isEmpty());
    EXPECT_TRUE(selfSigned.logins().isEmpty());
    EXPECT_TRUE(fetchServerKey(QStringLiteral("dav://127.0.0.1:1/x")).isEmpty());
    EXPECT_THROW(fetchServerKey(QStringLiteral("ftps://127.0.0.1:%1").arg(FtpServer::closedPort())),
                 UploadError);

    WebDavServer dav(WebDavServer::Kind::Rclone, true);
    if (dav.skipReason().isEmpty()) {
        EXPECT_EQ(fetchServerKey(dav.hostField(kFolder)), dav.keyPin());
    }
    SshServer ssh;
    if (ssh.skipReason().isEmpty()) {
        EXPECT_EQ(fetchServerKey(ssh.hostField()), ssh.keyFingerprint());
    }
}

}  // namespace
