// SmbClient against Samba's smbd on 127.0.0.1, for what is SMB's own beside
// the cases every destination shares (destination_test.cpp): names as
// libsmbclient's URLs carry them, the share in the host field, and the
// failures its connection ends in. Every client is made by the module
// libquorvel_smb.so, as the program makes them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "support/child_process.h"
#include "support/ports.h"
#include "support/remote_time_limits.h"
#include "support/smb_server.h"
#include "upload/UploadError.h"
#include "upload/smb_module.h"
#include "upload_fixture.h"

namespace {

using Kind = UploadError::Kind;

class SmbClientTest : public testing::Test {
protected:
    void SetUp() override {
        if (!server_.skipReason().isEmpty()) GTEST_SKIP() << server_.skipReason().toStdString();
    }

    std::unique_ptr<Destination> client(const QString& hostField) {
        auto smb = newSmbDestination();
        smb->Host = hostField;
        smb->Username = server_.user();
        smb->Password = server_.password();
        return smb;
    }

    std::unique_ptr<Destination> connect(const QString& folder) {
        auto smb = client(server_.hostField(folder));
        smb->connect();
        return smb;
    }

    QString localFile(const QString& name, const QByteArray& bytes) {
        const QString path = local_.filePath(name);
        writeBytes(path, bytes);
        return path;
    }

    SmbServer server_;
    QTemporaryDir local_;
    TimeLimitsForTest limits_{shortLimits()};
};

// Every character a URL gives a meaning to ('%', '#', ';', '@', '+', '&', a
// blank) or that is not ASCII arrives as itself, in the folder's name as in
// the file's, and comes back so from the listing.
TEST_F(SmbClientTest, NamesArriveAsTypedWhateverTheirCharacters) {
    const QString folder = QStringLiteral("cópias 100%25/x#1;y@z");
    const QStringList names{QStringLiteral("a b+c.zip"), QStringLiteral("100%25 %41.zip"),
                            QStringLiteral("ação #1;x@y&z=2.zip")};
    auto smb = connect(folder);
    QStringList listed;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray bytes = randomBytes(1000 + i, quint32(10 + i));
        smb->put(localFile(QStringLiteral("f.zip"), bytes), names[i]);
        EXPECT_TRUE(readBytes(server_.storedFile(folder, names[i])) == bytes)
            << names[i].toStdString();
        QBuffer got;
        got.open(QIODevice::WriteOnly);
        smb->get(names[i], got);
        EXPECT_TRUE(got.data() == bytes) << names[i].toStdString();
    }
    listed = smb->list();
    listed.sort();
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(listed, expected);
}

// A name that is empty, holds a separator or is "." or ".." (which
// libsmbclient resolves to the folder or the one above) is refused for good,
// and nothing is written anywhere in the share.
TEST_F(SmbClientTest, NamesThatLeaveTheFolderAreRefused) {
    auto smb = connect(QStringLiteral("pasta/sub"));
    const QString local = localFile(QStringLiteral("f.zip"), randomBytes(100, 1));
    const QStringList invalid{QString(),
                              QStringLiteral("."),
                              QStringLiteral(".."),
                              QStringLiteral("../x.zip"),
                              QStringLiteral("..\\x.zip"),
                              QStringLiteral("a") + QChar() + QStringLiteral("b")};
    for (const QString& name : invalid) {
        SCOPED_TRACE(name.toStdString());
        for (const auto& call : std::initializer_list<std::function<void()>>{
                 [&] { smb->put(local, name); }, [&] { smb->size(name); },
                 [&] { smb->remove(name); }, [&] { smb->modifiedTime(name); }}) {
            try {
                call();
                ADD_FAILURE() << "accepted";
            } catch (const UploadError& refused) {
                EXPECT_EQ(refused.kind(), Kind::Permanent);
                EXPECT_TRUE(
                    refused.message().startsWith(QStringLiteral("Invalid remote file name")))
                    << refused.what();
            }
        }
    }
    EXPECT_EQ(server_.storedNames(QString()), QStringList{QStringLiteral("pasta")});
    EXPECT_EQ(server_.storedNames(QStringLiteral("pasta")), QStringList{QStringLiteral("sub")});
    EXPECT_TRUE(server_.storedNames(QStringLiteral("pasta/sub")).isEmpty());
}

// What a failed connection is told: a server that does not answer may answer
// later; a share that does not exist, a folder that is a file or an address
// libsmbclient cannot take will not change by trying again.
TEST_F(SmbClientTest, ConnectionFailuresAreToldTransientOrPermanent) {
    writeBytes(server_.storedFile(QString(), QStringLiteral("ficheiro")), "x");
    struct Case {
        QString field;
        Kind kind;
        QString inMessage;
    };
    const QString user = server_.user();
    const std::vector<Case> cases{
        {QStringLiteral("smb://127.0.0.1:%1/backups").arg(freePort()), Kind::Transient,
         QStringLiteral("refused")},
        {QStringLiteral("smb://127.0.0.1:%1/nenhum/pasta").arg(server_.port()), Kind::Permanent,
         QStringLiteral("no share \"//127.0.0.1:%1/nenhum\"").arg(server_.port())},
        {server_.hostField(QStringLiteral("ficheiro/sub")), Kind::Permanent,
         QStringLiteral("ficheiro")},
        {QStringLiteral("smb://[::1]:%1/backups").arg(server_.port()), Kind::Permanent,
         QStringLiteral("IPv6")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        auto smb = client(c.field);
        try {
            smb->connect();
            ADD_FAILURE() << "connected";
        } catch (const UploadError& failed) {
            EXPECT_EQ(failed.kind(), c.kind) << failed.what();
            EXPECT_TRUE(failed.message().contains(c.inMessage)) << failed.what();
            EXPECT_FALSE(failed.message().contains(server_.password()));
        }
        EXPECT_FALSE(smb->connected());
    }
}

// abort() from another thread ends the transfer at the next block: the
// upload fails as cancelled and nothing appears under the final name.
TEST_F(SmbClientTest, AnAbortEndsAnUploadBetweenBlocks) {
    const QString name = QStringLiteral("Backup_1.zip");
    const QString large = localFile(QStringLiteral("big.zip"), randomBytes(64 << 20, 2));
    auto smb = connect(QStringLiteral("pasta"));
    std::atomic<qint64> sent{0};
    smb->onProgress = [&](qint64 done, qint64) { sent = done; };
    std::optional<UploadError> failure;
    std::thread upload([&] {
        try {
            smb->put(large, name);
        } catch (const UploadError& error) {
            failure = error;
        }
    });
    while (sent < (8 << 20) && !failure) std::this_thread::yield();
    smb->abort();
    upload.join();
    ASSERT_TRUE(failure.has_value()) << "the upload ended before the abort";
    EXPECT_EQ(failure->message(), QStringLiteral("The upload was cancelled."));
    EXPECT_FALSE(server_.storedNames(QStringLiteral("pasta")).contains(name));
}

// A server that stops answering mid-upload fails it within the reply limit
// (a second here), as a failure worth another try.
TEST_F(SmbClientTest, AServerThatStopsAnsweringFailsWithinTheReplyLimit) {
    const QString large = localFile(QStringLiteral("big.zip"), randomBytes(64 << 20, 3));
    auto smb = connect(QStringLiteral("pasta"));
    bool frozen = false;
    smb->onProgress = [&](qint64 done, qint64) {
        if (done < (8 << 20) || frozen) return;
        frozen = true;
        server_.freeze();
    };
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        smb->put(large, QStringLiteral("Backup_1.zip"));
        ADD_FAILURE() << "sent to a frozen server";
    } catch (const UploadError& failed) {
        EXPECT_EQ(failed.kind(), Kind::Transient) << failed.what();
    }
    EXPECT_TRUE(frozen);
    // The write that waits, and the removal of the temporary file after it.
    EXPECT_LT(elapsed.elapsed(), 10000);
}

// The session asks for encryption, and the data go encrypted on the wire
// (seen by a relay between client and server); a server that refuses it is
// still used, and the session says that the login and the data go in the
// clear.
TEST(SmbEncryptionTest, TheDataGoEncryptedOrTheSessionSaysTheyDoNot) {
    TimeLimitsForTest limits{shortLimits()};
    for (const auto encryption : {SmbServer::Encryption::Offered, SmbServer::Encryption::Refused}) {
        const bool refused = encryption == SmbServer::Encryption::Refused;
        SCOPED_TRACE(refused ? "refused" : "offered");
        SmbServer server(encryption);
        if (!server.skipReason().isEmpty()) GTEST_SKIP() << server.skipReason().toStdString();
        QTemporaryDir local;
        const QString archive = local.filePath(QStringLiteral("a.zip"));
        writeBytes(archive, randomBytes(4096, 9));
        const QString log = local.filePath(QStringLiteral("frames.log"));
        ChildProcess watch;
        ASSERT_TRUE(watch.start(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral(QUORVEL_TEST_SUPPORT_DIR "/smb_frame_watch.py"),
                                 QString::number(server.port()), log},
                                local.filePath(QStringLiteral("watch.err"))));
        const QByteArray port = watch.readLine(10000);
        ASSERT_FALSE(port.isEmpty()) << watch.errorText().toStdString();
        const std::unique_ptr<Destination> made = newSmbDestination();
        Destination& smb = *made;
        smb.Host = server.hostField(QStringLiteral("pasta"))
                       .replace(QStringLiteral(":%1/").arg(server.port()),
                                QStringLiteral(":%1/").arg(QString::fromLatin1(port)));
        smb.Username = server.user();
        smb.Password = server.password();
        smb.connect();
        smb.put(archive, QStringLiteral("Backup_1.zip"));

        EXPECT_EQ(server.storedNames(QStringLiteral("pasta")), QStringList{"Backup_1.zip"});
        EXPECT_EQ(smb.inClear(), refused);
        smb.disconnect();
        const QList<QByteArray> frames = readBytes(log).split('\n');
        EXPECT_EQ(frames.count("encrypted") > 0, !refused) << readBytes(log).toStdString();
        EXPECT_EQ(smb.notes(), refused ? QStringList{QStringLiteral(
                                             "o servidor SMB não aceitou criptografia; a senha "
                                             "e os dados vão em claro")}
                                       : QStringList());
    }
}

}  // namespace
