// The destination of "s3://endpoint[:port]/bucket[/prefix]" (HTTPS) and
// "s3+http://..." (a local endpoint): S3-compatible object storage, signed
// by AWS Signature Version 4 with the access key ("Usuário") and the secret
// key ("Senha") in the region setting (us-east-1 when empty), path-style
// requests, on one HttpSession (libcurl).
//
// Addressing. Every request goes to "<server>/<bucket>/<prefix>/<name>", each
// part of the key percent-encoded but for RFC 3986's unreserved characters;
// the prefix is the host field's folder after the bucket. A prefix needs no
// making: connect() checks the login and the bucket (a listing of one key)
// and refuses a bucket that does not exist; it never makes one.
//
// Signing. libcurl signs each request (CURLOPT_AWS_SIGV4); every request
// carries "x-amz-content-sha256", which S3 requires and libcurl 7.88 does not
// add, and which libcurl then signs as the payload's hash: the SHA-256 of a
// body held in memory, "UNSIGNED-PAYLOAD" for a file streamed from disk (it
// is read once, never hashed ahead). HttpSession sends each query in SigV4's
// canonical form. libcurl signs every header it is given, even an empty one
// that only stops a header of its own ("Expect:") and is never sent, so no
// such header may be given here.
//
// put(). A file of up to 64 MiB goes in one PUT, which S3 stores whole or not
// at all; a larger one as a multipart upload of 64 MiB parts (more when the
// file would need over 10,000 parts), each streamed from its offset in the
// file, so memory stays small whatever the size. The object appears only
// once the upload is completed, so no temporary name is needed. Any failure
// and a cancel (abort()) alike abort the multipart upload, so its parts
// stop taking (billed) room: after a cancel that is the one request that
// still goes out, ending within RemoteTimeLimits::afterCancel; a failed abort
// is warned about. Once the PUT or the upload is done, a HEAD checks the
// stored size; a size other than the file's removes the object and fails
// (transient).
//
// Uploads nobody ended (a killed program, a lost machine): the first put() of
// a session lists the pending multipart uploads of the prefix
// (ListMultipartUploads) and aborts this program's own ones, an archive name
// right under the prefix ("Backup_<anything>.zip"), started over a day ago;
// no other key is ever touched. A server without that listing (s3rver
// answers NotImplemented) or a failure of it never fails the upload: it
// leaves one line in notes().
//
// Listing. ListObjectsV2 with "/" as the delimiter, page after page, gives
// the names right under the prefix (none under a deeper one). The size and
// time of each listed name are kept, so size() and modifiedTime() of a listed
// name need no request; any other name is asked with a HEAD.
//
// Failures raise UploadError: a refusal as HttpSession::failed() tells it (a
// 5xx transient; a 401 or 403 "refused the login", permanent; 507 or
// EntityTooLarge a server without room, permanent), with S3's error code
// when the reply has one; never with the secret key, which goes
// to libcurl on its own.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include "upload/RemoteAddress.h"
#include "upload/destination.h"
#include "upload/http_session.h"

class QFile;

class S3Client final : public Destination {
public:
    S3Client();
    ~S3Client() override;

    void connect() override;
    bool connected() const override;
    void put(const QString& localPath, const QString& remoteName) override;
    void get(const QString& remoteName, QIODevice& into) override;
    qint64 size(const QString& remoteName) override;
    QStringList list() override;
    void remove(const QString& remoteName) override;
    QDateTime modifiedTime(const QString& remoteName) override;
    void disconnect() override;

    // Files larger than this go as a multipart upload, in parts of kPartBytes.
    static constexpr qint64 kSinglePutLimit = 64LL * 1024 * 1024;
    static constexpr qint64 kPartBytes = 64LL * 1024 * 1024;

private:
    struct ObjectInfo {
        qint64 bytes = -1;
        QDateTime modified;  // UTC; invalid when the server told none
    };

    static HttpRequest withPayloadHash(HttpRequest request);
    HttpReply send(HttpRequest request);
    void checkBucket();
    QByteArray bucketUrl() const;
    QByteArray objectUrl(const QString& remoteName) const;
    ObjectInfo head(const QString& remoteName);
    ObjectInfo info(const QString& remoteName);
    void putWhole(QFile& file, const QByteArray& url, qint64 bytes);
    void putInParts(QFile& file, const QByteArray& url, qint64 bytes);
    QByteArray startUpload(const QByteArray& url);
    QByteArray sendPart(QFile& file, const QByteArray& url, const QByteArray& uploadId, int number,
                        qint64 offset, qint64 length, qint64 total);
    void completeUpload(const QByteArray& uploadUrl, const QList<QByteArray>& etags);
    void abortUpload(const QByteArray& uploadUrl);
    void sendAbort(const QByteArray& uploadUrl);
    void abortForgottenUploads();
    QByteArray uploadUrl(const QString& remoteName, const QString& uploadId) const;
    void checkStored(const QString& remoteName, qint64 bytes);

    RemoteAddress address_;
    QString bucket_;
    QString prefix_;  // the key's start: "part/sub/", or empty
    HttpSession session_;
    QHash<QString, ObjectInfo> known_;  // from the last listing and this session's uploads
    bool swept_ = false;                // this session looked for forgotten multipart uploads
};
