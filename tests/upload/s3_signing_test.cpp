// S3: the SigV4 signatures our requests carry, checked against the published
// test vectors (AWS's SigV4 test suite and the S3 API reference's examples),
// and S3Client against a real s3rver: single and multipart uploads, paged
// listings, refusals and uploads cut short.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "request_recorder.h"
#include "support/qt_print.h"
#include "support/s3_server.h"
#include "upload/RemoteAddress.h"
#include "upload/S3Client.h"
#include "upload/UploadError.h"
#include "upload/http_session.h"

namespace {

// The value of the header `name` in a request's head; empty when none.
QByteArray headerOf(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

struct Authorization {
    QString credential, signedHeaders, signature;
};

// The parts of an "AWS4-HMAC-SHA256 Credential=..., SignedHeaders=...,
// Signature=..." header, however its commas are spaced.
Authorization parseAuthorization(const QByteArray& value) {
    static const QRegularExpression form(QStringLiteral(
        "^AWS4-HMAC-SHA256 Credential=([^,]+), ?SignedHeaders=([^,]+), ?Signature=([0-9a-f]+)$"));
    const auto match = form.match(QString::fromLatin1(value));
    if (!match.hasMatch()) return {};
    return {match.captured(1), match.captured(2), match.captured(3)};
}

// The credentials, time and host of the AWS SigV4 test suite, and those of
// the S3 API reference's examples.
struct Signer {
    const char* accessKey;
    const char* secretKey;
    const char* service;
    const char* date;  // X-Amz-Date
    const char* host;
};
const Signer kSuite{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "service",
                    "20150830T123600Z", "example.amazonaws.com"};
const Signer kS3Reference{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "s3",
                          "20130524T000000Z", "examplebucket.s3.amazonaws.com"};

struct SigningVector {
    const char* name;
    const Signer* signer;
    QByteArray method;
    QByteArray target;  // path and query, as the vector's request line has them
    QList<QByteArray> headers;
    QByteArray body;
    bool bodyFromFile;  // streamed from a file (an upload), else sent from memory
    const char* signedHeaders;
    const char* signature;
};

void PrintTo(const SigningVector& vector, std::ostream* os) {
    *os << vector.name;
}

const QByteArray kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

const SigningVector kSigningVectors[] = {
    {"get_vanilla",
     &kSuite,
     "GET",
     "/",
     {},
     {},
     false,
     "host;x-amz-date",
     "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
    {"get_vanilla_query_order_key_case",
     &kSuite,
     "GET",
     "/?Param2=value2&Param1=value1",
     {},
     {},
     false,
     "host;x-amz-date",
     "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500"},
    {"get_vanilla_query_order_encoded",
     &kSuite,
     "GET",
     "/?Param-3=Value3&Param=Value2&%E1%88%B4=Value1",
     {},
     {},
     false,
     "host;x-amz-date",
     "371d3713e185cc334048618a97f809c9ffe339c62934c032af5a0e595648fcac"},
    {"get_vanilla_query_unreserved",
     &kSuite,
     "GET",
     "/?-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz="
     "-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
     {},
     {},
     false,
     "host;x-amz-date",
     "9c3e54bfcdf0b19771a7f523ee5669cdf59bc7cc0884027167c21bb143a40197"},
    {"get_vanilla_utf8_query",
     &kSuite,
     "GET",
     "/?%E1%88%B4=bar",
     {},
     {},
     false,
     "host;x-amz-date",
     "2cdec8eed098649ff3a119c94853b13c643bcf08f8b0a1d91e12c9027818dd04"},
    {"get_unreserved",
     &kSuite,
     "GET",
     "/-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
     {},
     {},
     false,
     "host;x-amz-date",
     "07ef7494c76fa4850883e2b006601f940f8a34d404d0cfa977f52a65bbf5f24f"},
    {"get_utf8",
     &kSuite,
     "GET",
     "/%E1%88%B4",
     {},
     {},
     false,
     "host;x-amz-date",
     "8318018e0b0f223aa2bbf98705b62bb787dc9c0e678f255a891fd03141be5d85"},
    {"get_header_value_trim",
     &kSuite,
     "GET",
     "/",
     {"My-Header1: value1", "My-Header2: \"a   b   c\""},
     {},
     false,
     "host;my-header1;my-header2;x-amz-date",
     "acc3ed3afb60bb290fc8d2dd0098b9911fcaa05412b367055dee359757a9c736"},
    {"post_vanilla_query",
     &kSuite,
     "POST",
     "/?Param1=value1",
     {},
     {},
     false,
     "host;x-amz-date",
     "28038455d6de14eafc1f9222cf5aa6f1a96197d7deb8263271d420d138af7f11"},
    {"post_x_www_form_urlencoded",
     &kSuite,
     "POST",
     "/",
     {"Content-Type: application/x-www-form-urlencoded"},
     "Param1=value1",
     false,
     "content-type;host;x-amz-date",
     "ff11897932ad3f4e8b18135d722051e5ac45fc38421b1da7b9d196a0fe09473a"},
    // The payload's hash is the x-amz-content-sha256 the request carries.
    {"s3_get_object",
     &kS3Reference,
     "GET",
     "/test.txt",
     {"Range: bytes=0-9", "x-amz-content-sha256: " + kEmptyHash},
     {},
     false,
     "host;range;x-amz-content-sha256;x-amz-date",
     "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
    // A body streamed from a file, which libcurl never hashes: only the
    // header's hash can give this signature.
    {"s3_put_object",
     &kS3Reference,
     "PUT",
     "/test%24file.text",
     {"Date: Fri, 24 May 2013 00:00:00 GMT", "x-amz-storage-class: REDUCED_REDUNDANCY",
      "x-amz-content-sha256: 44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072"},
     "Welcome to Amazon S3.",
     true,
     "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
     "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
    {"s3_get_bucket_lifecycle",
     &kS3Reference,
     "GET",
     "/?lifecycle",
     {"x-amz-content-sha256: " + kEmptyHash},
     {},
     false,
     "host;x-amz-content-sha256;x-amz-date",
     "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
    {"s3_list_objects",
     &kS3Reference,
     "GET",
     "/?max-keys=2&prefix=J",
     {"x-amz-content-sha256: " + kEmptyHash},
     {},
     false,
     "host;x-amz-content-sha256;x-amz-date",
     "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
};

class SigV4Vectors : public ::testing::TestWithParam<SigningVector> {};

// The request goes through HttpSession as S3Client's do, with the vector's
// time and host given as headers (libcurl signs with a given X-Amz-Date),
// to a listener that keeps what arrived.
TEST_P(SigV4Vectors, SignsAsPublished) {
    const SigningVector& vector = GetParam();
    const Signer& signer = *vector.signer;
    RequestRecorder recorder;
    ASSERT_NE(recorder.port(), 0);

    HttpSession session({[] { return false; }, {}});
    session.open(
        parseRemoteAddress(QStringLiteral("s3+http://127.0.0.1:%1/b").arg(recorder.port())),
        QString::fromLatin1(signer.accessKey), QString::fromLatin1(signer.secretKey), {},
        HttpSession::Login::AwsSigV4, QStringLiteral("us-east-1"), signer.service);
    HttpRequest request{
        .method = vector.method,
        .url = "http://127.0.0.1:" + QByteArray::number(recorder.port()) + vector.target,
        .headers = vector.headers};
    request.headers << QByteArray("Host: ") + signer.host
                    << QByteArray("X-Amz-Date: ") + signer.date;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("body")));
    if (vector.bodyFromFile) {
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(vector.body);
        file.seek(0);
        request.file = &file;
        request.fileBytes = vector.body.size();
    } else {
        request.body = vector.body;
    }
    EXPECT_EQ(session.send(request).status, 200);

    const QList<QByteArray> heads = recorder.heads();
    ASSERT_EQ(heads.size(), 1);
    EXPECT_TRUE(heads[0].startsWith(vector.method + ' ')) << heads[0].toStdString();
    const Authorization sent = parseAuthorization(headerOf(heads[0], "authorization"));
    EXPECT_EQ(sent.credential, QStringLiteral("%1/%2/us-east-1/%3/aws4_request")
                                   .arg(QString::fromLatin1(signer.accessKey),
                                        QString::fromLatin1(signer.date).left(8),
                                        QString::fromLatin1(signer.service)));
    EXPECT_EQ(sent.signedHeaders, QString::fromLatin1(vector.signedHeaders));
    EXPECT_EQ(sent.signature, QString::fromLatin1(vector.signature));
}

INSTANTIATE_TEST_SUITE_P(Published, SigV4Vectors, ::testing::ValuesIn(kSigningVectors),
                         [](const auto& info) { return std::string(info.param.name); });

// One session signs request after request: a GET after a POST with a body
// is signed for its own empty payload, not for the body before it.
TEST(SigV4Session, EachRequestIsSignedForItsOwnPayload) {
    RequestRecorder recorder;
    ASSERT_NE(recorder.port(), 0);
    HttpSession session({[] { return false; }, {}});
    session.open(
        parseRemoteAddress(QStringLiteral("s3+http://127.0.0.1:%1/b").arg(recorder.port())),
        QString::fromLatin1(kSuite.accessKey), QString::fromLatin1(kSuite.secretKey), {},
        HttpSession::Login::AwsSigV4, QStringLiteral("us-east-1"), kSuite.service);
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(recorder.port()) + '/';
    const QList<QByteArray> headers{"Host: example.amazonaws.com", "X-Amz-Date: 20150830T123600Z"};
    for (int i = 0; i < 2; ++i) {
        HttpRequest post{
            .method = "POST", .url = url, .headers = headers, .body = QByteArray("Param1=value1")};
        post.headers << "Content-Type: application/x-www-form-urlencoded";
        EXPECT_EQ(session.send(post).status, 200);
        EXPECT_EQ(session.send({.url = url, .headers = headers}).status, 200);
    }
    const QList<QByteArray> heads = recorder.heads();
    ASSERT_EQ(heads.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(heads[i].left(heads[i].indexOf('\r')).toStdString());
        EXPECT_EQ(parseAuthorization(headerOf(heads[i], "authorization")).signature,
                  i % 2 == 0 ? "ff11897932ad3f4e8b18135d722051e5ac45fc38421b1da7b9d196a0fe09473a"
                             : "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31");
    }
}

// --- S3Client against s3rver ---

QByteArray sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// A file of `bytes` pseudo-random bytes (none compress, none repeat a part).
void writeRandomFile(const QString& path, qint64 bytes, unsigned seed) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    std::mt19937_64 random(seed);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 left = bytes; left > 0;) {
        auto* words = reinterpret_cast<quint64*>(chunk.data());
        for (qsizetype i = 0; i < chunk.size() / 8; ++i) words[i] = random();
        const qint64 now = std::min<qint64>(left, chunk.size());
        ASSERT_EQ(file.write(chunk.constData(), now), now);
        left -= now;
    }
}

void connectTo(S3Client& client, const S3Server& server, const QString& folder) {
    client.Host = server.hostField(folder);
    client.Username = server.user();
    client.Password = server.password();
    client.connect();
}

class S3ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.skipReason().isEmpty()) GTEST_SKIP() << server_.skipReason().toStdString();
        ASSERT_TRUE(dir_.isValid());
    }
    QString local(const QString& name) const { return dir_.filePath(name); }

    S3Server server_;
    QTemporaryDir dir_;
    S3Client client_;
};

// Key parts are percent-encoded in the path: the server stores the very name.
TEST_F(S3ClientTest, StoresListsReadsAndRemovesAFileUnderAPrefix) {
    const QString folder = QStringLiteral("pasta/sub dir+ção");
    const QString name = QStringLiteral("Backup 2026-12-15 10%+ação~.zip");
    writeRandomFile(local(QStringLiteral("a.zip")), 300000, 1);
    connectTo(client_, server_, folder);
    EXPECT_TRUE(client_.list().isEmpty()) << "a prefix with nothing under it yet";

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    client_.put(local(QStringLiteral("a.zip")), name);
    EXPECT_EQ(sha256Of(server_.storedFile(folder, name)), sha256Of(local(QStringLiteral("a.zip"))));
    EXPECT_EQ(server_.storedNames(folder), QStringList{name});
    const QDateTime stored = client_.modifiedTime(name);  // as the upload's HEAD told it
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, QDateTime::currentDateTimeUtc().addSecs(2));

    EXPECT_EQ(client_.list(), QStringList{name});
    EXPECT_EQ(client_.size(name), 300000);
    const QDateTime listed = client_.modifiedTime(name);  // as the listing told it
    EXPECT_TRUE(listed.isValid());
    EXPECT_LE(std::abs(listed.msecsTo(stored)), 1000);

    QBuffer copy;
    copy.open(QIODevice::WriteOnly);
    client_.get(name, copy);
    EXPECT_EQ(QCryptographicHash::hash(copy.data(), QCryptographicHash::Sha256).toHex(),
              sha256Of(local(QStringLiteral("a.zip"))));

    client_.remove(name);
    EXPECT_TRUE(server_.storedNames(folder).isEmpty());
    EXPECT_TRUE(client_.list().isEmpty());
    try {
        client_.size(name);
        ADD_FAILURE() << "size() of a removed file";
    } catch (const UploadError& missing) {
        EXPECT_EQ(missing.kind(), UploadError::Kind::Permanent);
        EXPECT_TRUE(missing.message().contains(name)) << missing.what();
    }
}

// Over the single-PUT limit the file goes in parts, each streamed from its
// offset; progress runs over the whole file, and the object appears only
// complete.
TEST_F(S3ClientTest, StoresALargeFileInPartsWithProgressOverTheWholeFile) {
    const qint64 bytes = 100'000'000;
    ASSERT_GT(bytes, S3Client::kSinglePutLimit);
    writeRandomFile(local(QStringLiteral("big.zip")), bytes, 2);
    connectTo(client_, server_, QStringLiteral("large"));

    qint64 last = 0;
    bool backwards = false, otherTotal = false;
    int pendingMidway = -1;
    QStringList namesMidway;
    client_.onProgress = [&](qint64 done, qint64 total) {
        backwards = backwards || done < last;
        otherTotal = otherTotal || total != bytes;
        last = done;
        if (pendingMidway < 0 && done > S3Client::kPartBytes + (1 << 20)) {
            pendingMidway = server_.pendingUploads();
            namesMidway = server_.storedNames(QStringLiteral("large"));
        }
    };
    client_.put(local(QStringLiteral("big.zip")), QStringLiteral("big.zip"));

    EXPECT_EQ(sha256Of(server_.storedFile(QStringLiteral("large"), QStringLiteral("big.zip"))),
              sha256Of(local(QStringLiteral("big.zip"))));
    EXPECT_EQ(last, bytes);
    EXPECT_FALSE(backwards);
    EXPECT_FALSE(otherTotal);
    EXPECT_EQ(pendingMidway, 1) << "a multipart upload under way";
    EXPECT_TRUE(namesMidway.isEmpty()) << "no object before the upload completes";
    EXPECT_EQ(server_.pendingUploads(), 0);
    EXPECT_EQ(client_.size(QStringLiteral("big.zip")), bytes);
}

// The listing goes on page after page (the server gives 1000 keys a page),
// keeps only the names right under the prefix, and answers size() and
// modifiedTime() of a listed name without another request.
TEST_F(S3ClientTest, ListsEveryPageAndAnswersSizesFromTheListing) {
    // The objects are laid straight into the server's storage, as s3rver
    // keeps them: far quicker than 1200 uploads.
    const QString folder = server_.bucketFolder() + QStringLiteral("/paging");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/deeper")));
    ASSERT_TRUE(QDir().mkpath(server_.bucketFolder() + QStringLiteral("/paging-sibling")));
    QStringList expected;
    for (int i = 0; i < 1203; ++i) {
        const QString name = QStringLiteral("Backup_%1.zip").arg(i, 5, 10, QLatin1Char('0'));
        QFile object(folder + '/' + name + QStringLiteral("._S3rver_object"));
        ASSERT_TRUE(object.open(QIODevice::WriteOnly));
        object.write(QByteArray(i % 7, 'x'));
        expected << name;
    }
    for (const QString& other :
         {folder + QStringLiteral("/deeper/inner.zip"),
          server_.bucketFolder() + QStringLiteral("/paging-sibling/x.zip")}) {
        QFile object(other + QStringLiteral("._S3rver_object"));
        ASSERT_TRUE(object.open(QIODevice::WriteOnly));
    }
    const QString sample = QStringLiteral("Backup_01105.zip");
    const QDateTime sampleTime =
        QFileInfo(folder + '/' + sample + QStringLiteral("._S3rver_object")).lastModified().toUTC();

    connectTo(client_, server_, QStringLiteral("paging"));
    QStringList names = client_.list();
    names.sort();
    EXPECT_EQ(names, expected);

    server_.stop();  // what follows needs no server
    EXPECT_EQ(client_.size(sample), 1105 % 7);
    EXPECT_LE(std::abs(client_.modifiedTime(sample).msecsTo(sampleTime)), 1000);
}

TEST_F(S3ClientTest, RefusesAnUnknownAccessKeyWithoutShowingTheSecret) {
    client_.Host = server_.hostField({});
    client_.Username = QStringLiteral("NOSUCHKEY");
    client_.Password = QStringLiteral("very-secret-key/123");
    try {
        client_.connect();
        FAIL() << "connected with an unknown access key";
    } catch (const UploadError& refused) {
        EXPECT_EQ(refused.kind(), UploadError::Kind::Permanent);
        EXPECT_TRUE(refused.message().contains(QStringLiteral("refused the login")))
            << refused.what();
        EXPECT_TRUE(refused.message().contains(QStringLiteral("InvalidAccessKeyId")))
            << refused.what();
        EXPECT_FALSE(refused.message().contains(QStringLiteral("very-secret-key")));
    }
    EXPECT_FALSE(client_.connected());
}

TEST_F(S3ClientTest, RefusesABucketThatDoesNotExistAndMakesNone) {
    client_.Host =
        QStringLiteral("s3+http://127.0.0.1:%1/no-such-bucket/pasta").arg(server_.port());
    client_.Username = server_.user();
    client_.Password = server_.password();
    try {
        client_.connect();
        FAIL() << "connected to a missing bucket";
    } catch (const UploadError& missing) {
        EXPECT_EQ(missing.kind(), UploadError::Kind::Permanent);
        EXPECT_TRUE(missing.message().contains(QStringLiteral("no-such-bucket"))) << missing.what();
    }
    EXPECT_FALSE(QFileInfo::exists(
        QFileInfo(server_.bucketFolder()).dir().filePath(QStringLiteral("no-such-bucket"))));
}

TEST_F(S3ClientTest, RefusesNamesThatLeaveTheFolder) {
    writeRandomFile(local(QStringLiteral("a.zip")), 10, 3);
    connectTo(client_, server_, QStringLiteral("names"));
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    const std::function<void(S3Client&, const QString&)> calls[] = {
        [&](S3Client& c, const QString& n) { c.put(local(QStringLiteral("a.zip")), n); },
        [&](S3Client& c, const QString& n) { c.get(n, sink); },
        [](S3Client& c, const QString& n) { c.size(n); },
        [](S3Client& c, const QString& n) { c.modifiedTime(n); },
        [](S3Client& c, const QString& n) { c.remove(n); },
    };
    for (const QString& name : {QString(), QStringLiteral("../a.zip"), QStringLiteral("sub/a.zip"),
                                QStringLiteral("a") + QChar() + QStringLiteral("b")}) {
        for (const auto& call : calls) {
            try {
                call(client_, name);
                ADD_FAILURE() << "accepted \"" << name.toStdString() << '"';
            } catch (const UploadError& invalid) {
                EXPECT_EQ(invalid.kind(), UploadError::Kind::Permanent);
                EXPECT_TRUE(
                    invalid.message().startsWith(QStringLiteral("Invalid remote file name")))
                    << invalid.what();
            }
        }
    }
    EXPECT_TRUE(
        QDir(server_.bucketFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// A multipart upload cut short, by the server's end or by a cancel, leaves
// no object under the name.
TEST(S3ClientCut, AMultipartUploadCutShortLeavesNoObject) {
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.zip"));
    writeRandomFile(big, 3 * S3Client::kSinglePutLimit / 2, 4);
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "server killed");
        S3Server server;
        if (!server.skipReason().isEmpty()) GTEST_SKIP() << server.skipReason().toStdString();
        S3Client client;
        connectTo(client, server, QStringLiteral("cut"));
        int pending = -1;
        client.onProgress = [&](qint64 done, qint64) {
            if (pending >= 0 || done < S3Client::kPartBytes + (1 << 20)) return;
            pending = server.pendingUploads();
            if (cancel)
                client.abort();
            else
                server.stop();
        };
        try {
            client.put(big, QStringLiteral("big.zip"));
            FAIL() << "the upload went on";
        } catch (const UploadError& cut) {
            EXPECT_EQ(cut.kind(),
                      cancel ? UploadError::Kind::Permanent : UploadError::Kind::Transient)
                << cut.what();
        }
        EXPECT_EQ(pending, 1) << "cut during a multipart upload";
        EXPECT_FALSE(
            QFileInfo::exists(server.storedFile(QStringLiteral("cut"), QStringLiteral("big.zip"))));
        EXPECT_TRUE(server.storedNames(QStringLiteral("cut")).isEmpty());
    }
}

// Over HTTPS without a stored pin, the server's key is trusted at the first
// connection and handed out to be stored; with a pin of another key nothing
// is sent, and the error names both keys.
TEST(S3ClientTrust, TheFirstKeyIsHandedOutAndAnotherOneRefused) {
    S3Server server(S3Server::Security::Https);
    if (!server.skipReason().isEmpty()) GTEST_SKIP() << server.skipReason().toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.zip"));
    writeRandomFile(file, 1000, 6);
    const auto send = [&](const QString& pin) {
        S3Client client;
        client.ServerKey = pin;
        connectTo(client, server, QStringLiteral("tls"));
        client.put(file, QStringLiteral("a.zip"));
        return client.newPin();
    };

    const QString pin = send({});
    EXPECT_EQ(pin, server.keyPin());
    EXPECT_TRUE(send(pin).isEmpty()) << "a stored pin is not handed out again";
    EXPECT_EQ(sha256Of(server.storedFile(QStringLiteral("tls"), QStringLiteral("a.zip"))),
              sha256Of(file));

    QFile::remove(server.storedFile(QStringLiteral("tls"), QStringLiteral("a.zip")));
    const QString otherPin = QStringLiteral("sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    try {
        send(otherPin);
        ADD_FAILURE() << "a server of another key was trusted";
    } catch (const ServerIdentityChanged& changed) {
        EXPECT_EQ(changed.storedKey(), otherPin);
        EXPECT_EQ(changed.presentedKey(), pin);
    }
    EXPECT_TRUE(server.storedNames(QStringLiteral("tls")).isEmpty());
}

QByteArray okReply(const QByteArray& xml, const QByteArray& headers = {}) {
    return "HTTP/1.1 200 OK\r\n" + headers +
           "Content-Type: application/xml\r\nContent-Length: " + QByteArray::number(xml.size()) +
           "\r\nConnection: close\r\n\r\n" + xml;
}

// S3 may answer the completion with 200 and an error in the body: the upload
// has failed (transient), and is aborted. A scripted server, since s3rver
// never fails that way and has no abort.
TEST(S3ClientScripted, AFailedJoinInsideA200FailsTheUploadAndAbortsIt) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.zip"));
    writeRandomFile(file, S3Client::kSinglePutLimit + 10, 5);
    RequestRecorder server([](const RequestRecorder::Request& request) -> QByteArray {
        const QByteArray line = request.head.left(request.head.indexOf('\r'));
        if (line.startsWith("POST ") && line.contains("?uploads="))
            return okReply(
                "<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>pre/big.zip</Key>"
                "<UploadId>up/1+x</UploadId></InitiateMultipartUploadResult>");
        if (line.startsWith("PUT ")) {
            const QString part = QString::fromLatin1(line)
                                     .section(QStringLiteral("partNumber="), 1)
                                     .section('&', 0, 0);
            return okReply({}, "ETag: \"etag-" + part.toLatin1() + "\"\r\n");
        }
        if (line.startsWith("POST "))
            return okReply(
                "<Error><Code>InternalError</Code><Message>Try again.</Message></Error>");
        if (line.startsWith("DELETE "))
            return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
        if (line.contains("?uploads="))
            return okReply(
                "<ListMultipartUploadsResult><Bucket>b</Bucket>"
                "</ListMultipartUploadsResult>");
        return okReply("<ListBucketResult><Name>b</Name></ListBucketResult>");
    });
    S3Client client;
    client.Host = QStringLiteral("s3+http://127.0.0.1:%1/b/pre").arg(server.port());
    client.Username = QStringLiteral("AKID");
    client.Password = QStringLiteral("secret");
    client.connect();
    try {
        client.put(file, QStringLiteral("big.zip"));
        FAIL() << "the upload was taken for done";
    } catch (const UploadError& failed) {
        EXPECT_EQ(failed.kind(), UploadError::Kind::Transient);
        EXPECT_TRUE(failed.message().contains(QStringLiteral("InternalError"))) << failed.what();
    }

    QStringList lines;
    for (const RequestRecorder::Request& request : server.requests())
        lines << QString::fromLatin1(request.head.left(request.head.indexOf('\r')));
    EXPECT_EQ(lines, QStringList({
                         "GET /b?list-type=2&max-keys=1&prefix=pre%2F HTTP/1.1",
                         "GET /b?prefix=pre%2F&uploads= HTTP/1.1",
                         "POST /b/pre/big.zip?uploads= HTTP/1.1",
                         "PUT /b/pre/big.zip?partNumber=1&uploadId=up%2F1%2Bx HTTP/1.1",
                         "PUT /b/pre/big.zip?partNumber=2&uploadId=up%2F1%2Bx HTTP/1.1",
                         "POST /b/pre/big.zip?uploadId=up%2F1%2Bx HTTP/1.1",
                         "DELETE /b/pre/big.zip?uploadId=up%2F1%2Bx HTTP/1.1",
                     }));
    const QList<RequestRecorder::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 7);
    // The parts' ETags, in order; every request says its payload's hash and signs it.
    QStringList parts;  // "number etag", as an XML reader reads them
    QXmlStreamReader completion(requests[5].body);
    while (completion.readNextStartElement()) {
        if (completion.name() == u"Part") {
            QString number, etag;
            while (completion.readNextStartElement())
                (completion.name() == u"PartNumber" ? number : etag) = completion.readElementText();
            parts << number + ' ' + etag;
        } else if (completion.name() != u"CompleteMultipartUpload") {
            completion.skipCurrentElement();
        }
    }
    EXPECT_FALSE(completion.hasError()) << completion.errorString().toStdString();
    EXPECT_EQ(parts, QStringList({"1 \"etag-1\"", "2 \"etag-2\""}));
    for (const RequestRecorder::Request& request : requests) {
        const QByteArray hash = headerOf(request.head, "x-amz-content-sha256");
        const bool streamed = request.head.startsWith("PUT ");
        EXPECT_EQ(hash,
                  streamed
                      ? QByteArray("UNSIGNED-PAYLOAD")
                      : QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex())
            << request.head.toStdString();
        EXPECT_TRUE(parseAuthorization(headerOf(request.head, "authorization"))
                        .signedHeaders.contains(QStringLiteral("x-amz-content-sha256")));
    }
}

}  // namespace
