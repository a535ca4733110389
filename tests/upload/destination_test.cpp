// Every destination against its real server on 127.0.0.1 (rclone's and
// Apache's WebDAV, s3rver, Samba's smbd): one table of servers, one set of
// cases, each read back from the server's own storage on this disk.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "support/destination_servers.h"
#include "support/remote_time_limits.h"
#include "support/webdav_servers.h"
#include "upload/UploadError.h"
#include "upload/any_destination.h"
#include "upload/remote_retention.h"
#include "upload_fixture.h"

namespace {

const QString kName = QStringLiteral("Backup_14122026.zip");
const QString kFolder = QStringLiteral("maquina-1/copias");

class DestinationTest : public testing::TestWithParam<DestinationKind> {
protected:
    void SetUp() override {
        server_ = startDestinationServer(GetParam());
        if (!server_->skipReason().isEmpty()) GTEST_SKIP() << server_->skipReason().toStdString();
    }

    // A destination logged in to `folder` of the server, by the server's
    // account or by `user` and `password`.
    std::unique_ptr<AnyDestination> connect(const QString& folder, const QString& user = {},
                                            const QString& password = {}) {
        auto destination = std::make_unique<AnyDestination>();
        destination->Host = server_->hostField(folder);
        destination->Username = user.isEmpty() ? server_->user() : user;
        destination->Password = user.isEmpty() ? server_->password() : password;
        destination->connect();
        return destination;
    }

    QString localFile(const QString& name, const QByteArray& bytes) {
        const QString path = local_.filePath(name);
        writeBytes(path, bytes);
        return path;
    }

    QTemporaryDir local_;
    std::unique_ptr<DestinationServer> server_;
    TimeLimitsForTest limits_{shortLimits()};
};

// The folder is made on the way; the file replaces an earlier one of its name
// whole, and nothing else is left beside it.
TEST_P(DestinationTest, SendsIntoAFolderItMakesListsReadsAndRemoves) {
    auto destination = connect(kFolder);
    const QByteArray first = randomBytes(300 * 1024, 1);
    const QByteArray second = randomBytes(3 << 20, 2);
    destination->put(localFile("a.zip", first), kName);
    destination->put(localFile("b.zip", second), kName);

    EXPECT_TRUE(readBytes(server_->storedFile(kFolder, kName)) == second);
    EXPECT_EQ(server_->storedNames(kFolder), QStringList{kName});
    EXPECT_EQ(destination->list(), QStringList{kName});
    EXPECT_EQ(destination->size(kName), second.size());
    const QDateTime modified = destination->modifiedTime(kName);
    ASSERT_TRUE(modified.isValid());
    EXPECT_LT(qAbs(modified.secsTo(QDateTime::currentDateTimeUtc())), 120);
    QBuffer got;
    got.open(QIODevice::WriteOnly);
    destination->get(kName, got);
    EXPECT_TRUE(got.data() == second);

    destination->remove(kName);
    EXPECT_TRUE(destination->list().isEmpty());
    EXPECT_TRUE(server_->storedNames(kFolder).isEmpty());
}

// Two machines sharing one account, each in its own folder: one's listing
// and retention never see the other's archives.
TEST_P(DestinationTest, EachFolderListsAndRetainsOnlyItsOwnArchives) {
    const QStringList days{"Backup_10122026.zip", "Backup_11122026.zip", "Backup_12122026.zip"};
    auto office = connect(QStringLiteral("escritorio"));
    auto home = connect(QStringLiteral("casa"));
    const QString archive = localFile("x.zip", randomBytes(4096, 3));
    for (const QString& day : days) {
        office->put(archive, day);
        home->put(archive, day);
    }
    const QStringList listed = office->list();
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), QSet<QString>(days.begin(), days.end()));
    for (const QString& name : restorePointsBeyondNewest(listed, 1, days.last(), QStringList()))
        office->remove(name);
    EXPECT_EQ(office->list(), QStringList{days.last()});
    EXPECT_EQ(server_->storedNames(QStringLiteral("casa")), days);
}

// s3rver checks the access key alone, so the login is wrong in both parts
// (the secret's use is checked against the signing vectors).
TEST_P(DestinationTest, AWrongLoginIsRefusedForGoodAndWritesNothing) {
    try {
        auto destination = connect(kFolder, QStringLiteral("ninguem"), QStringLiteral("not it"));
        destination->put(localFile("a.zip", randomBytes(1024, 4)), kName);
        ADD_FAILURE() << "a wrong password was let in";
    } catch (const UploadError& refused) {
        EXPECT_EQ(refused.kind(), UploadError::Kind::Permanent) << refused.what();
        EXPECT_FALSE(refused.message().contains(QStringLiteral("not it")));
    }
    EXPECT_TRUE(server_->storedNames(kFolder).isEmpty());
}

// The server dies while the archive is on its way: the upload fails, and the
// final name still holds the earlier archive whole.
TEST_P(DestinationTest, AServerStoppedMidUploadLeavesTheEarlierArchiveWhole) {
    const QByteArray earlier = randomBytes(64 * 1024, 5);
    auto destination = connect(kFolder);
    destination->put(localFile("a.zip", earlier), kName);
    const QString large = localFile("b.zip", randomBytes(100 << 20, 6));
    std::atomic<bool> stopped{false};
    destination->onProgress = [&](qint64 sent, qint64) {
        if (sent < (20 << 20) || stopped.exchange(true)) return;
        server_->stop();
    };
    EXPECT_THROW(destination->put(large, kName), UploadError);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(readBytes(server_->storedFile(kFolder, kName)) == earlier);
}

// The server stops answering in the middle of the archive: the upload fails
// within the limits, as a time-out (which the worker retries once only), and
// the final name keeps the earlier archive.
TEST_P(DestinationTest, AServerThatFreezesMidUploadFailsAsATimeOut) {
    const QByteArray earlier = randomBytes(64 * 1024, 7);
    auto destination = connect(kFolder);
    destination->put(localFile("a.zip", earlier), kName);
    const QString large = localFile("b.zip", randomBytes(100 << 20, 8));
    std::atomic<bool> frozen{false};
    destination->onProgress = [&](qint64 sent, qint64) {
        if (sent < (20 << 20) || frozen.exchange(true)) return;
        server_->freeze();
    };
    try {
        destination->put(large, kName);
        ADD_FAILURE() << "sent to a frozen server";
    } catch (const UploadError& stalled) {
        EXPECT_TRUE(stalled.timedOut()) << stalled.what();
        EXPECT_EQ(stalled.kind(), UploadError::Kind::Transient) << stalled.what();
    }
    EXPECT_TRUE(frozen);
    EXPECT_TRUE(readBytes(server_->storedFile(kFolder, kName)) == earlier);
}

INSTANTIATE_TEST_SUITE_P(Servers, DestinationTest, testing::ValuesIn(allDestinationKinds()),
                         [](const testing::TestParamInfo<DestinationKind>& info) {
                             return destinationKindName(info.param);
                         });

// HTTPS without a stored pin: the server's key is trusted at the first
// connection and handed out to be stored; a later server of another key is
// refused before anything is sent, naming both keys.
TEST(WebDavTrustTest, TheFirstKeyIsPinnedAndAnotherOneRefusedLater) {
    TimeLimitsForTest limits{shortLimits()};
    WebDavServer server(WebDavServer::Kind::Rclone, true);
    if (!server.skipReason().isEmpty()) GTEST_SKIP() << server.skipReason().toStdString();
    QTemporaryDir local;
    const QString archive = local.filePath("a.zip");
    writeBytes(archive, "first");
    const auto send = [&](const QString& pin) {
        AnyDestination destination;
        destination.Host = server.hostField(kFolder);
        destination.Username = server.user();
        destination.Password = server.password();
        destination.ServerKey = pin;
        destination.connect();
        destination.put(archive, kName);
        return destination.newPin();
    };

    const QString pin = send({});
    EXPECT_EQ(pin, server.keyPin());
    EXPECT_TRUE(send(pin).isEmpty()) << "a stored pin is not handed out again";
    EXPECT_EQ(readBytes(server.storedFile(kFolder, kName)), "first");

    server.restartWithNewCertificate();
    ASSERT_TRUE(server.skipReason().isEmpty()) << server.skipReason().toStdString();
    writeBytes(archive, "second");
    try {
        send(pin);
        ADD_FAILURE() << "a server of another key was trusted";
    } catch (const ServerIdentityChanged& changed) {
        EXPECT_EQ(changed.storedKey(), pin);
        EXPECT_EQ(changed.presentedKey(), server.keyPin());
    }
    EXPECT_EQ(readBytes(server.storedFile(kFolder, kName)), "first");
}

}  // namespace
