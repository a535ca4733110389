// What the HTTP destinations owe when an upload does not end well: a
// cancelled S3 upload aborts its parts, the next upload aborts the parts
// this program left long ago and nothing else, a full server is refused for
// good, and a server that never answers fails within the login's limit.
// Scripted servers stand in where no real one answers that way.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "request_recorder.h"
#include "support/remote_time_limits.h"
#include "support/s3_server.h"
#include "upload/S3Client.h"
#include "upload/UploadError.h"
#include "upload/any_destination.h"
#include "upload_fixture.h"

namespace {

using namespace std::chrono_literals;

QByteArray reply(const QByteArray& status, const QByteArray& body = {},
                 const QByteArray& headers = {}) {
    return "HTTP/1.1 " + status + "\r\n" + headers +
           "Content-Type: application/xml\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray requestLine(const RequestRecorder::Request& request) {
    return request.head.left(request.head.indexOf('\r'));
}

QList<QByteArray> linesStartingWith(RequestRecorder& server, const QByteArray& method) {
    QList<QByteArray> lines;
    for (const RequestRecorder::Request& request : server.requests())
        if (requestLine(request).startsWith(method)) lines << requestLine(request);
    return lines;
}

// An S3 server that takes every request: a multipart upload named "up/1",
// its parts, single PUTs (of 1000 bytes, as HEAD tells), and `pending` as
// the listing of pending uploads.
RequestRecorder::Reply s3Answers(std::function<QByteArray(const QByteArray& line)> pending) {
    return [pending](const RequestRecorder::Request& request) -> QByteArray {
        const QByteArray line = requestLine(request);
        if (line.startsWith("GET ") && line.contains("uploads=")) return pending(line);
        if (line.startsWith("POST ") && line.contains("?uploads="))
            return reply("200 OK",
                         "<InitiateMultipartUploadResult><UploadId>up/1</UploadId>"
                         "</InitiateMultipartUploadResult>");
        if (line.startsWith("PUT ")) return reply("200 OK", {}, "ETag: \"e\"\r\n");
        if (line.startsWith("DELETE ")) return reply("204 No Content");
        if (line.startsWith("HEAD "))
            return "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n";
        return reply("200 OK", "<ListBucketResult><Name>b</Name></ListBucketResult>");
    };
}

QByteArray noPendingUploads(const QByteArray&) {
    return reply("200 OK", "<ListMultipartUploadsResult></ListMultipartUploadsResult>");
}

class ScriptedS3Test : public testing::Test {
protected:
    void connect(S3Client& client, quint16 port) {
        client.Host = QStringLiteral("s3+http://127.0.0.1:%1/b/pre").arg(port);
        client.Username = QStringLiteral("AKID");
        client.Password = QStringLiteral("secret");
        client.connect();
    }
    QString file(const QString& name, qint64 bytes) {
        const QString path = dir_.filePath(name);
        writeBytes(path, QByteArray(bytes, 'x'));
        return path;
    }

    QTemporaryDir dir_;
    TimeLimitsForTest limits_{shortLimits()};
};

// A cancel in the middle of a part still sends the abort, once the part's
// request has ended.
TEST_F(ScriptedS3Test, ACancelledMultipartUploadIsAbortedOnTheServer) {
    RequestRecorder server(s3Answers(noPendingUploads));
    S3Client client;
    connect(client, server.port());
    client.onProgress = [&](qint64 done, qint64) {
        if (done > (1 << 20)) client.abort();
    };
    try {
        client.put(file("big.zip", S3Client::kSinglePutLimit + 10), QStringLiteral("big.zip"));
        FAIL() << "a cancelled upload went on";
    } catch (const UploadError& cancelled) {
        EXPECT_EQ(cancelled.kind(), UploadError::Kind::Permanent) << cancelled.what();
    }
    EXPECT_EQ(linesStartingWith(server, "DELETE "),
              QList<QByteArray>{"DELETE /b/pre/big.zip?uploadId=up%2F1 HTTP/1.1"});
    EXPECT_TRUE(linesStartingWith(server, "POST /b/pre/big.zip?uploadId").isEmpty())
        << "the cancelled upload was completed";
}

// Of the pending uploads the server lists (two pages), only this program's
// archives right under the prefix that started over a day ago are aborted.
TEST_F(ScriptedS3Test, TheNextUploadAbortsOnlyThisProgramsForgottenUploads) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto upload = [](const char* key, const char* id, const QDateTime& started) {
        QByteArray xml =
            QByteArray("<Upload><Key>") + key + "</Key><UploadId>" + id + "</UploadId>";
        if (started.isValid())
            xml += "<Initiated>" + started.toString(Qt::ISODateWithMs).toLatin1() + "</Initiated>";
        return xml + "<StorageClass>STANDARD</StorageClass></Upload>";
    };
    const QDateTime old = now.addDays(-3);
    const QByteArray first =
        "<ListMultipartUploadsResult><Bucket>b</Bucket><IsTruncated>true</IsTruncated>"
        "<NextKeyMarker>pre/notes.txt</NextKeyMarker><NextUploadIdMarker>n1</NextUploadIdMarker>" +
        upload("pre/Backup_10122026.zip", "old 1", old) +
        upload("pre/Backup_19122026.zip", "fresh", now.addSecs(-3600)) +
        upload("pre/notes.txt", "n1", old) + "</ListMultipartUploadsResult>";
    const QByteArray second =
        "<ListMultipartUploadsResult><Bucket>b</Bucket><IsTruncated>false</IsTruncated>" +
        upload("pre/sub/Backup_1.zip", "deeper", old) +
        upload("elsewhere/Backup_1.zip", "outside", old) +
        upload("pre/Backup_11122026_inc.zip", "old/2+", old) +
        upload("pre/Backup_12122026.zip", "undated", QDateTime()) + "</ListMultipartUploadsResult>";
    RequestRecorder server(s3Answers([&](const QByteArray& line) {
        return reply("200 OK", line.contains("key-marker=pre%2Fnotes.txt") ? second : first);
    }));
    S3Client client;
    connect(client, server.port());
    client.put(file("a.zip", 1000), QStringLiteral("Backup_20122026.zip"));
    client.put(file("b.zip", 1000), QStringLiteral("Backup_21122026.zip"));

    EXPECT_EQ(linesStartingWith(server, "GET /b?"),
              QList<QByteArray>({
                  "GET /b?list-type=2&max-keys=1&prefix=pre%2F HTTP/1.1",
                  "GET /b?prefix=pre%2F&uploads= HTTP/1.1",
                  "GET /b?key-marker=pre%2Fnotes.txt&prefix=pre%2F&upload-id-marker=n1&uploads= "
                  "HTTP/1.1",
              }))
        << "listed once per session";
    EXPECT_EQ(linesStartingWith(server, "DELETE "),
              QList<QByteArray>({
                  "DELETE /b/pre/Backup_10122026.zip?uploadId=old%201 HTTP/1.1",
                  "DELETE /b/pre/Backup_11122026_inc.zip?uploadId=old%2F2%2B HTTP/1.1",
              }));
    EXPECT_TRUE(client.notes().isEmpty()) << client.notes().join('\n').toStdString();
}

// s3rver has no ListMultipartUploads: the upload goes on, with one line that
// says the sweep did not happen.
TEST(S3SweepTest, AServerWithoutTheListingTakesTheUploadWithOneNote) {
    TimeLimitsForTest limits{shortLimits()};
    S3Server server;
    if (!server.skipReason().isEmpty()) GTEST_SKIP() << server.skipReason().toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    writeBytes(path, randomBytes(4096, 1));
    S3Client client;
    client.Host = server.hostField(QStringLiteral("pc1"));
    client.Username = server.user();
    client.Password = server.password();
    client.connect();
    client.put(path, QStringLiteral("Backup_1.zip"));
    client.put(path, QStringLiteral("Backup_2.zip"));

    EXPECT_EQ(server.storedNames(QStringLiteral("pc1")),
              QStringList({"Backup_1.zip", "Backup_2.zip"}));
    ASSERT_EQ(client.notes().size(), 1) << client.notes().join('\n').toStdString();
    EXPECT_TRUE(client.notes().first().contains(QStringLiteral("S3")));
}

struct FullCase {
    const char* name;
    const char* scheme;  // of the host field
    QByteArray refusal;  // the reply to the upload's PUT
};

class FullServerTest : public testing::TestWithParam<FullCase> {};

// A server without room refuses the upload for good, saying so in Portuguese.
TEST_P(FullServerTest, IsAPermanentFailureSaidPlainly) {
    TimeLimitsForTest limits{shortLimits()};
    const FullCase& c = GetParam();
    RequestRecorder server([&c](const RequestRecorder::Request& request) -> QByteArray {
        const QByteArray line = requestLine(request);
        if (line.startsWith("PUT ")) return c.refusal;
        if (line.startsWith("PROPFIND "))
            return reply("207 Multi-Status",
                         "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/f/</d:href>"
                         "<d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype>"
                         "</d:prop></d:propstat></d:response></d:multistatus>");
        if (line.contains("uploads=")) return reply("200 OK", "<ListMultipartUploadsResult/>");
        return reply("200 OK", "<ListBucketResult><Name>f</Name></ListBucketResult>");
    });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    writeBytes(path, randomBytes(4096, 2));
    AnyDestination destination;
    destination.Host = QStringLiteral("%1://127.0.0.1:%2/f").arg(c.scheme).arg(server.port());
    destination.Username = QStringLiteral("u");
    destination.Password = QStringLiteral("p");
    destination.connect();
    try {
        destination.put(path, QStringLiteral("Backup_1.zip"));
        FAIL() << "a full server took the file";
    } catch (const UploadError& full) {
        EXPECT_EQ(full.kind(), UploadError::Kind::Permanent) << full.what();
        EXPECT_TRUE(full.message().contains(QStringLiteral("não tem espaço"))) << full.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, FullServerTest,
    testing::Values(FullCase{"webdav_507", "dav", reply("507 Insufficient Storage")},
                    FullCase{"s3_507", "s3+http", reply("507 Insufficient Storage")},
                    FullCase{
                        "s3_entity_too_large", "s3+http",
                        reply("400 Bad Request", "<Error><Code>EntityTooLarge</Code></Error>")}),
    [](const testing::TestParamInfo<FullCase>& info) { return std::string(info.param.name); });

class SilentServerTest : public testing::TestWithParam<const char*> {};

// A server that takes the connection and never answers fails the login
// within the connect limit, not the longer stall limit, as a time-out.
TEST_P(SilentServerTest, FailsTheLoginWithinTheConnectLimit) {
    RemoteTimeLimits limits = shortLimits();
    limits.reply = limits.stall = 30s;
    TimeLimitsForTest shorter{limits};
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    AnyDestination destination;
    destination.Host = QStringLiteral("%1://127.0.0.1:%2/f").arg(GetParam()).arg(silent.port());
    destination.Username = QStringLiteral("u");
    destination.Password = QStringLiteral("p");
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        destination.connect();
        FAIL() << "connected to a silent server";
    } catch (const UploadError& silence) {
        EXPECT_TRUE(silence.timedOut()) << silence.what();
        EXPECT_EQ(silence.kind(), UploadError::Kind::Transient);
    }
    EXPECT_LT(elapsed.elapsed(), 15000) << "the stall limit was waited for";
}

INSTANTIATE_TEST_SUITE_P(Schemes, SilentServerTest,
                         testing::Values("dav", "davs", "s3+http", "s3", "smb"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return QByteArray(info.param).replace('+', '_').toStdString();
                         });

// Through the upload worker: a full server ends the upload at its first
// attempt with the reason in the box, and what the session met reaches the
// report.
class WorkerLimitsTest : public UploadTest {};

TEST_F(WorkerLimitsTest, AFullServerIsNotRetried) {
    RequestRecorder server([](const RequestRecorder::Request& request) -> QByteArray {
        const QByteArray line = requestLine(request);
        if (line.startsWith("PUT ")) return reply("507 Insufficient Storage");
        return reply("207 Multi-Status",
                     "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/f/</d:href>"
                     "<d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype>"
                     "</d:prop></d:propstat></d:response></d:multistatus>");
    });
    useAccount(QStringLiteral("dav://127.0.0.1:%1/f").arg(server.port()), QStringLiteral("u"),
               QStringLiteral("a password"));

    uploadSmallArchive(QStringLiteral("Backup_1.zip"));

    ASSERT_EQ(view_.reports.size(), 1);
    EXPECT_EQ(view_.reports[0].attempts.size(), 1);
    ASSERT_EQ(view_.messages.size(), 1);
    EXPECT_TRUE(view_.messages[0].contains(QStringLiteral("não tem espaço")))
        << view_.messages[0].toStdString();
}

TEST_F(WorkerLimitsTest, TheSessionsNotesReachTheReport) {
    S3Server server;
    if (!server.skipReason().isEmpty()) GTEST_SKIP() << server.skipReason().toStdString();
    useAccount(server.hostField(QStringLiteral("pc1")), server.user(), server.password());
    // s3rver's secret is its access key, which the report names as the user,
    // and s3rver checks the key alone: the secret stays out of the leak check.
    passwords_.clear();
    view_.fields.password.clear();

    uploadSmallArchive(QStringLiteral("Backup_1.zip"));

    ASSERT_EQ(view_.reports.size(), 1);
    EXPECT_EQ(view_.reports[0].outcome, UploadOutcome::Success);
    EXPECT_EQ(view_.reports[0].notes.size(), 1) << view_.reports[0].notes.join('\n').toStdString();
}

}  // namespace
