/*
 * Stores, reads, lists and removes objects under one prefix of one S3 bucket, over an HttpSession
 * that connect() opens and probes with a small listing. Requests get a payload hash from
 * withPayloadHash() before they reach the session, and a refused reply becomes an UploadError
 * through refused(). put() sends a file whole or in parts by its size, then asks the server for
 * the stored size. known_ remembers size and time by object name: list(), info() and checkStored()
 * fill it, and put(), remove() and disconnect() drop entries from it.
 */
#include "upload/S3Client.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

#include "upload/UploadError.h"
#include "upload/leftover_parts.h"

namespace {

using Kind = UploadError::Kind;

// S3 takes at most this many parts in one multipart upload.
constexpr qint64 kMaxParts = 10000;
constexpr qint64 kMiB = 1024 * 1024;

// The literal that AWS Signature Version 4 defines for a body whose hash is left out of the
// signature.
const QByteArray kUnsignedPayload = "UNSIGNED-PAYLOAD";

// Parts are encoded one by one, so a '/' inside a part becomes "%2F" and cannot open a new level:
// {"b", "x y"} gives "/b/x%20y".
QByteArray encodedPath(const QStringList& parts) {
    QByteArray path;
    for (const QString& part : parts) path += '/' + QUrl::toPercentEncoding(part);
    return path;
}

// The size of each part: kPartBytes, or more (whole MiB) for a file that
// would otherwise need more parts than S3 takes.
qint64 partBytesFor(qint64 total) {
    // Both divisions round up. For 100 GiB `least` is 10737419 bytes, a little over 10 MiB, so the
    // part grows to 11 MiB and the file needs 9310 parts. Rounding down would give more than
    // kMaxParts.
    const qint64 least = (total + kMaxParts - 1) / kMaxParts;
    return std::max(S3Client::kPartBytes, (least + kMiB - 1) / kMiB * kMiB);
}

// The code of S3's error reply ("NoSuchBucket"); empty when the body is none.
// Only a plain word is taken, so no text of the server's reaches a message.
QString errorCode(const QByteArray& body) {
    QXmlStreamReader reader(body);
    // An empty body, a body that is not XML and a successful reply all end here with an empty
    // code. Once the root is "Error", the result is never empty: a missing or odd code becomes
    // "unknown", so callers can test for emptiness alone.
    if (!reader.readNextStartElement() || reader.name() != u"Error") return {};
    while (reader.readNextStartElement()) {
        if (reader.name() != u"Code") {
            reader.skipCurrentElement();
            continue;
        }
        const QString code = reader.readElementText().trimmed();
        static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9.]{1,64}$"));
        return word.match(code).hasMatch() ? code : QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

// HttpSession::failed() with S3's error code, when the reply names one. S3
// answers an unknown access key or a wrong secret with 403, as it does a
// login that may not do what was asked: the code tells them apart.
// A full store (507) or an object larger than the server takes is never
// retried.
UploadError refused(const HttpReply& reply, const QString& what) {
    // failed() supplies the message, kind and server reply from the HTTP side; the code from the
    // body is then added to them or, for a full store or a refused login, replaces the wording.
    const UploadError error = HttpSession::failed(reply, what);
    const QString code = errorCode(reply.body);
    if (reply.status == 507 || code == u"EntityTooLarge")
        return UploadError::fullDisk(
            code.isEmpty() ? error.serverReply()
                           : QStringLiteral("%1, S3 error: %2").arg(error.serverReply(), code));
    if (code.isEmpty()) return error;
    QString text = QStringLiteral("%1 S3 error: %2.").arg(error.message(), code);
    if (reply.status == 403 && (code == u"InvalidAccessKeyId" || code == u"SignatureDoesNotMatch"))
        text = QStringLiteral("%1: the server refused the login (HTTP 403). S3 error: %2.")
                   .arg(what, code);
    // Only the text changes. The kind stays the one HttpSession chose, so naming the S3 code does
    // not alter how the failure is classed.
    return UploadError(text, error.kind(), error.serverReply());
}

[[noreturn]] void unreadableReply(const QString& what, const QXmlStreamReader& reader) {
    throw UploadError(QStringLiteral("The server's reply to %1 is unreadable: %2")
                          .arg(what, reader.errorString()),
                      Kind::Permanent);
}

// The text of the first element named `name` in an XML reply; empty when none.
QString elementText(const QByteArray& xml, QStringView name, const QString& what) {
    QXmlStreamReader reader(xml);
    while (reader.readNext() != QXmlStreamReader::Invalid && !reader.atEnd())
        if (reader.isStartElement() && reader.name() == name) return reader.readElementText();
    // The loop also ends on malformed XML, so the error is checked before "not found" is reported
    // as an empty text.
    if (reader.hasError()) unreadableReply(what, reader);
    return {};
}

struct ListedObject {
    QString key;
    // Stays -1 when the listing gives no size or an unreadable one, which keeps it apart from an
    // empty object.
    qint64 bytes = -1;
    QDateTime modified;
};

struct ListingPage {
    QList<ListedObject> objects;
    bool truncated = false;
    QString nextToken;
};

// One page of a ListObjectsV2 reply. The objects are the "Contents"; the
// common prefixes (deeper folders) are left out.
ListingPage parseListing(const QByteArray& xml) {
    ListingPage page;
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != u"ListBucketResult") {
        if (reader.hasError()) unreadableReply(QStringLiteral("the listing"), reader);
        throw UploadError(QStringLiteral("The server's reply to the listing is not one."),
                          Kind::Permanent);
    }
    // Each branch has to consume its element, by readElementText(), the inner loop or
    // skipCurrentElement(). Otherwise the next call would step into that element's children
    // instead of on to its sibling.
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        if (name == u"IsTruncated") {
            page.truncated = reader.readElementText().trimmed() == u"true";
        } else if (name == u"NextContinuationToken") {
            page.nextToken = reader.readElementText();
        } else if (name == u"Contents") {
            ListedObject object;
            while (reader.readNextStartElement()) {
                const auto field = reader.name();
                if (field == u"Key") {
                    object.key = reader.readElementText();
                } else if (field == u"Size") {
                    bool ok = false;
                    const qint64 bytes = reader.readElementText().trimmed().toLongLong(&ok);
                    if (ok) object.bytes = bytes;
                } else if (field == u"LastModified") {
                    object.modified =
                        QDateTime::fromString(reader.readElementText().trimmed(), Qt::ISODateWithMs)
                            .toUTC();
                } else {
                    reader.skipCurrentElement();
                }
            }
            page.objects << object;
        } else {
            reader.skipCurrentElement();
        }
    }
    // readNextStartElement() returns false at the end of the root and on an error alike. Without
    // this check a reply cut off in the middle would pass for a shorter listing.
    if (reader.hasError()) unreadableReply(QStringLiteral("the listing"), reader);
    return page;
}

// A multipart upload the server holds, neither completed nor aborted.
struct PendingUpload {
    QString key;
    QString id;
    QDateTime started;  // UTC; invalid when the server told none
};

// `nextKey` and `nextId` together mark where the next page starts, because one key can have
// several pending uploads.
struct PendingPage {
    QList<PendingUpload> uploads;
    bool truncated = false;
    QString nextKey;
    QString nextId;
};

// Expects the reader on the start of an "Upload" element and leaves it on that element's end, so
// the caller's loop goes on with the next sibling. Fields the server left out stay empty or
// invalid, and isForgotten() then refuses the upload.
PendingUpload parsePendingUpload(QXmlStreamReader& reader) {
    PendingUpload upload;
    while (reader.readNextStartElement()) {
        const auto field = reader.name();
        if (field == u"Key")
            upload.key = reader.readElementText();
        else if (field == u"UploadId")
            upload.id = reader.readElementText().trimmed();
        else if (field == u"Initiated")
            upload.started =
                QDateTime::fromString(reader.readElementText().trimmed(), Qt::ISODateWithMs)
                    .toUTC();
        else
            reader.skipCurrentElement();
    }
    return upload;
}

// One page of a ListMultipartUploads reply.
PendingPage parsePendingUploads(const QByteArray& xml) {
    const QString what = QStringLiteral("the listing of pending uploads");
    PendingPage page;
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != u"ListMultipartUploadsResult") {
        if (reader.hasError()) unreadableReply(what, reader);
        throw UploadError(QStringLiteral("The server's reply to %1 is not one.").arg(what),
                          Kind::Permanent);
    }
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        if (name == u"IsTruncated")
            page.truncated = reader.readElementText().trimmed() == u"true";
        else if (name == u"NextKeyMarker")
            page.nextKey = reader.readElementText();
        else if (name == u"NextUploadIdMarker")
            page.nextId = reader.readElementText();
        else if (name == u"Upload")
            page.uploads << parsePendingUpload(reader);
        else
            reader.skipCurrentElement();
    }
    if (reader.hasError()) unreadableReply(what, reader);
    return page;
}

// An upload of this program's (an archive right under `prefix`) that no run
// can still be sending: the longest upload takes hours, not a day.
bool isForgotten(const PendingUpload& upload, const QString& prefix, const QDateTime& now) {
    constexpr qint64 kDaySeconds = 24 * 60 * 60;
    // What cannot be judged is kept: without an id it cannot be aborted, and without a start time
    // its age is unknown.
    if (!upload.key.startsWith(prefix) || upload.id.isEmpty() || !upload.started.isValid())
        return false;
    const QString name = upload.key.mid(prefix.size());
    // The name is what follows the prefix, and a '/' in it means a deeper folder. The age must
    // exceed 86400 seconds, so an upload started exactly a day ago stays. If the server's clock
    // runs ahead, secsTo() turns negative and the upload stays as well.
    return isArchiveName(name) && !name.contains('/') && upload.started.secsTo(now) > kDaySeconds;
}

// Part numbers come from the position in the list, counted from 1, so `etags` must be in the order
// in which the parts were numbered when sent.
QByteArray completionXml(const QList<QByteArray>& etags) {
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    // Called before the first start tag, so the declaration lands on CompleteMultipartUpload and
    // its children inherit it.
    writer.writeDefaultNamespace(QStringLiteral("http://s3.amazonaws.com/doc/2006-03-01/"));
    writer.writeStartElement(QStringLiteral("CompleteMultipartUpload"));
    for (qsizetype i = 0; i < etags.size(); ++i) {
        writer.writeStartElement(QStringLiteral("Part"));
        writer.writeTextElement(QStringLiteral("PartNumber"), QString::number(i + 1));
        writer.writeTextElement(QStringLiteral("ETag"), QString::fromLatin1(etags[i]));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

}  // namespace

S3Client::S3Client() : session_(*this) {}

S3Client::~S3Client() = default;

void S3Client::connect() {
    address_ = beginConnect();
    if (address_.transport != Transport::S3 && address_.transport != Transport::S3Http)
        throw UploadError(QStringLiteral("\"%1\" is not an S3 address.").arg(hostForDisplay(Host)),
                          Kind::Permanent);
    bucket_ = address_.folder.value(0);
    const QStringList prefixParts = address_.folder.mid(1);
    prefix_ = prefixParts.isEmpty() ? QString() : prefixParts.join('/') + '/';
    // The region is part of what Signature Version 4 signs, so a blank setting needs some value.
    const QString region =
        Region.trimmed().isEmpty() ? QStringLiteral("us-east-1") : Region.trimmed();
    try {
        session_.open(address_, Username, Password, ServerKey, HttpSession::Login::AwsSigV4,
                      region);
        checkBucket();
        session_.endLogin();
        newPin_ = session_.newPin();
    } catch (const UploadError&) {
        // A login or bucket check that fails closes the session again, so connected() does not go
        // by a half-made connection. The error itself passes on unchanged.
        disconnect();
        throw;
    }
}

// A listing of at most one key under the prefix: the server accepts the
// login and the bucket exists.
void S3Client::checkBucket() {
    QByteArray url = bucketUrl() + "?list-type=2&max-keys=1";
    // The probe names the prefix, so a login whose rights end at that folder can still pass. Only
    // the status counts; the listing itself is not read.
    if (!prefix_.isEmpty()) url += "&prefix=" + QUrl::toPercentEncoding(prefix_);
    const HttpReply reply = send({.url = url});
    if (reply.succeeded()) return;
    if (reply.status == 404)
        throw UploadError(QStringLiteral("The server has no bucket \"%1\".").arg(bucket_),
                          Kind::Permanent, QStringLiteral("HTTP 404"));
    throw refused(reply, QStringLiteral("Opening the bucket \"%1\"").arg(bucket_));
}

bool S3Client::connected() const {
    return session_.isOpen();
}

// Every request says the hash of its payload, and libcurl signs it.
HttpRequest S3Client::withPayloadHash(HttpRequest request) {
    // A file is streamed, and hashing it would mean reading it completely before the first byte is
    // sent. Other requests hash their body, and one without a body carries the SHA-256 of empty
    // input, as the signature expects.
    const QByteArray hash =
        request.file ? kUnsignedPayload
                     : QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex();
    request.headers << "x-amz-content-sha256: " + hash;
    return request;
}

HttpReply S3Client::send(HttpRequest request) {
    return session_.send(withPayloadHash(std::move(request)));
}

QByteArray S3Client::bucketUrl() const {
    return address_.serverUrl() + encodedPath({bucket_});
}

QByteArray S3Client::objectUrl(const QString& remoteName) const {
    // Checked before the name becomes part of a URL. address_.folder already starts with the
    // bucket, so the path comes out as bucket, prefix, name.
    checkName(remoteName);
    return address_.serverUrl() + encodedPath(address_.folder) + encodedPath({remoteName});
}

void S3Client::put(const QString& localPath, const QString& remoteName) {
    throwIfAborted();
    // Built before the file is opened, so a name that checkName() refuses costs neither a file
    // access nor a request.
    const QByteArray url = objectUrl(remoteName);
    QFile file(localPath);
    openSource(file);
    const qint64 bytes = file.size();
    // Runs once per connection, at its first upload. The flag is set before the sweep starts, so a
    // sweep that fails is not repeated by the next file.
    if (!std::exchange(swept_, true)) abortForgottenUploads();
    // Forgotten before anything is sent: however the upload ends, the remembered size and time may
    // no longer hold.
    known_.remove(remoteName);
    // A file of exactly the limit still goes in one request.
    if (bytes > kSinglePutLimit)
        putInParts(file, url, bytes);
    else
        putWhole(file, url, bytes);
    checkStored(remoteName, bytes);
}

void S3Client::putWhole(QFile& file, const QByteArray& url, qint64 bytes) {
    const HttpReply sent = send(
        {.method = "PUT", .url = url, .file = &file, .fileBytes = bytes, .progressTotal = bytes});
    if (!sent.succeeded()) throw refused(sent, QStringLiteral("Sending"));
}

void S3Client::putInParts(QFile& file, const QByteArray& url, qint64 bytes) {
    // Stays outside the try block, because without an upload id there is nothing to abort.
    const QByteArray uploadId = startUpload(url);
    const QByteArray uploadUrl = url + "?uploadId=" + QUrl::toPercentEncoding(uploadId);
    // Whatever ends the upload, a cancel too (its request then fails),
    // aborts it on the server.
    try {
        const qint64 partBytes = partBytesFor(bytes);
        QList<QByteArray> etags;
        // The last part takes what is left: 25 bytes in parts of 10 would go as 0-9, 10-19 and
        // 20-24. The part number is the count of ETags so far plus one, which keeps it in step
        // with the position completionXml() uses.
        for (qint64 offset = 0; offset < bytes; offset += partBytes) {
            const qint64 length = std::min(partBytes, bytes - offset);
            etags << sendPart(file, url, uploadId, int(etags.size() + 1), offset, length, bytes);
        }
        completeUpload(uploadUrl, etags);
    } catch (const UploadError&) {
        // abortUpload() keeps its own failures to itself, so the rethrow below reports what really
        // ended the upload.
        abortUpload(uploadUrl);
        throw;
    }
}

QByteArray S3Client::startUpload(const QByteArray& url) {
    // The request has no body, so its length of zero is stated outright. "uploads" is written with
    // an '=' because the signature's canonical query gives a parameter without a value that form.
    const HttpReply started =
        send({.method = "POST", .url = url + "?uploads=", .headers = {"Content-Length: 0"}});
    if (!started.succeeded()) throw refused(started, QStringLiteral("Starting the upload"));
    const QString id =
        elementText(started.body, u"UploadId", QStringLiteral("the start of the upload")).trimmed();
    // A success without an id is still a failure here: the parts, the completion and the abort all
    // address the upload by it.
    if (id.isEmpty())
        throw UploadError(QStringLiteral("The server started the upload without naming it."),
                          Kind::Permanent);
    return id.toUtf8();
}

// One part, streamed from its offset in the file; returns its ETag.
QByteArray S3Client::sendPart(QFile& file, const QByteArray& url, const QByteArray& uploadId,
                              int number, qint64 offset, qint64 length, qint64 total) {
    // Done for every part, so none depends on where the previous request left the file.
    if (!file.seek(offset))
        throw UploadError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(file.fileName(), file.errorString()),
            Kind::Permanent);
    // `offset` doubles as the progress base, so progress runs across the whole file instead of
    // restarting with each part.
    const HttpReply sent = send({.method = "PUT",
                                 .url = url + "?partNumber=" + QByteArray::number(number) +
                                        "&uploadId=" + QUrl::toPercentEncoding(uploadId),
                                 .file = &file,
                                 .fileBytes = length,
                                 .progressBase = offset,
                                 .progressTotal = total});
    if (!sent.succeeded()) throw refused(sent, QStringLiteral("Sending part %1").arg(number));
    // Passed on exactly as the server wrote it, since the completion has to repeat it for this
    // part.
    const QByteArray etag = sent.header("etag");
    if (etag.isEmpty())
        throw UploadError(QStringLiteral("The server took part %1 without an ETag.").arg(number),
                          Kind::Permanent);
    return etag;
}

// S3 may answer 200 and still fail the completion: the error is then the body.
void S3Client::completeUpload(const QByteArray& uploadUrl, const QList<QByteArray>& etags) {
    const HttpReply done = send({.method = "POST",
                                 .url = uploadUrl,
                                 .headers = {"Content-Type: application/xml"},
                                 .body = completionXml(etags)});
    if (!done.succeeded()) throw refused(done, QStringLiteral("Completing the upload"));
    // A real success has another root element than "Error", for which errorCode() returns an empty
    // text.
    const QString code = errorCode(done.body);
    if (!code.isEmpty())
        throw UploadError(
            QStringLiteral("Completing the upload: the server failed to join the parts. S3 "
                           "error: %1.")
                .arg(code),
            Kind::Transient);
}

// After a cancel the abort still goes, alone and briefly, so that the parts
// do not wait on the server for the next run.
void S3Client::abortUpload(const QByteArray& uploadUrl) {
    // putInParts() calls this while handling another failure, so an Error from the abort is only
    // logged; letting it out would hide the original cause.
    try {
        sendAbort(uploadUrl);
    } catch (const Error& failure) {
        qWarning("Upload: could not abort the multipart upload: %s", failure.what());
    }
}

void S3Client::sendAbort(const QByteArray& uploadUrl) {
    // The hash is added here because sendDespiteCancel() does not go through send(), which
    // otherwise does it.
    const HttpRequest request = withPayloadHash({.method = "DELETE", .url = uploadUrl});
    const HttpReply reply = aborted()
                                ? session_.sendDespiteCancel(request, timeLimits().afterCancel)
                                : session_.send(request);
    // 404: NoSuchUpload, already gone.
    if (!reply.succeeded() && reply.status != 404)
        throw refused(reply, QStringLiteral("Aborting the upload"));
}

QByteArray S3Client::uploadUrl(const QString& remoteName, const QString& uploadId) const {
    // objectUrl() puts the prefix back, so callers pass the name without it, as the sweep does
    // with the keys it was listed.
    return objectUrl(remoteName) + "?uploadId=" + QUrl::toPercentEncoding(uploadId);
}

// Pages through the pending uploads of the prefix, aborting the forgotten
// ones on the way. Only a cancel passes on; any other failure ends the sweep
// with one note, and the upload goes on.
void S3Client::abortForgottenUploads() {
    // Taken once, so uploads on all pages are measured against the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString keyMarker;
    QString idMarker;
    try {
        for (;;) {
            QByteArray url = bucketUrl() + "?uploads=";
            if (!prefix_.isEmpty()) url += "&prefix=" + QUrl::toPercentEncoding(prefix_);
            // The two markers travel together, as S3 ignores an upload id marker without a key
            // marker. The first page sends neither.
            if (!keyMarker.isEmpty())
                url += "&key-marker=" + QUrl::toPercentEncoding(keyMarker) +
                       "&upload-id-marker=" + QUrl::toPercentEncoding(idMarker);
            const HttpReply reply = send({.url = url});
            if (!reply.succeeded())
                throw refused(reply, QStringLiteral("Listing the pending uploads"));
            const PendingPage page = parsePendingUploads(reply.body);
            for (const PendingUpload& upload : page.uploads)
                if (isForgotten(upload, prefix_, now))
                    sendAbort(uploadUrl(upload.key.mid(prefix_.size()), upload.id));
            // A server that repeats its markers would keep the loop running forever. A page that
            // is truncated but names no next key also ends the sweep, quietly, because the upload
            // does not depend on it.
            const bool goesOn = page.truncated && !page.nextKey.isEmpty() &&
                                (page.nextKey != keyMarker || page.nextId != idMarker);
            if (!goesOn) return;
            keyMarker = page.nextKey;
            idMarker = page.nextId;
        }
    } catch (const UploadError& failure) {
        // A cancel arrives as an UploadError like any other failure, so aborted() is what tells
        // them apart.
        if (aborted()) throw;
        note(QStringLiteral("Os envios em partes interrompidos não foram procurados no servidor "
                            "S3 (%1); as partes que deixaram ficam lá.")
                 .arg(failure.message()));
    }
}

// The server holds the object whole: its size is the file's. A size other
// than that means a broken object under the final name, which goes.
void S3Client::checkStored(const QString& remoteName, qint64 bytes) {
    // head() asks the server anew instead of reading known_, so the size compared is the one held
    // after the upload.
    const ObjectInfo stored = head(remoteName);
    if (stored.bytes != bytes) {
        removeQuietly(remoteName);
        requireHeld(stored.bytes, bytes);
    }
    // Saves a later size() or modifiedTime() of this object a request.
    known_.insert(remoteName, stored);
}

void S3Client::get(const QString& remoteName, QIODevice& into) {
    throwIfAborted();
    // The size is asked for first because it serves twice: as the total for progress and as the
    // measure of whether everything arrived. Bytes may already be in `into` when a later check
    // fails, so the caller must not take its content as complete after an exception.
    const qint64 expected = head(remoteName).bytes;
    const HttpReply got =
        send({.url = objectUrl(remoteName), .sink = &into, .progressTotal = expected});
    if (!got.succeeded()) throw refused(got, QStringLiteral("Reading \"%1\"").arg(remoteName));
    if (got.received != expected)
        throw UploadError(QStringLiteral("Received %1 of the %2 bytes of \"%3\".")
                              .arg(got.received)
                              .arg(expected)
                              .arg(remoteName),
                          Kind::Transient);
}

S3Client::ObjectInfo S3Client::head(const QString& remoteName) {
    throwIfAborted();
    const HttpReply reply =
        send({.method = "HEAD", .url = objectUrl(remoteName), .headOnly = true});
    if (reply.status == 404)
        throw UploadError(QStringLiteral("The server holds no file \"%1\".").arg(remoteName),
                          Kind::Permanent, QStringLiteral("HTTP 404"));
    // A HEAD reply carries no body, so refused() finds no S3 code here and the message rests on
    // the HTTP status.
    if (!reply.succeeded()) throw refused(reply, QStringLiteral("Reading \"%1\"").arg(remoteName));
    bool ok = false;
    const qint64 bytes = reply.header("content-length").trimmed().toLongLong(&ok);
    // A missing header reads as empty text and fails the conversion, so it is never mistaken for
    // an object of zero bytes.
    if (!ok || bytes < 0)
        throw UploadError(QStringLiteral("The server told no size of \"%1\".").arg(remoteName),
                          Kind::Permanent);
    return {bytes, httpDate(QString::fromLatin1(reply.header("last-modified")))};
}

S3Client::ObjectInfo S3Client::info(const QString& remoteName) {
    // Checked here too, since a name found in known_ never reaches objectUrl(). What is found
    // there may be as old as the last listing; only a miss asks the server.
    checkName(remoteName);
    throwIfAborted();
    const auto known = known_.constFind(remoteName);
    if (known != known_.cend()) return *known;
    const ObjectInfo asked = head(remoteName);
    known_.insert(remoteName, asked);
    return asked;
}

qint64 S3Client::size(const QString& remoteName) {
    return info(remoteName).bytes;
}

QDateTime S3Client::modifiedTime(const QString& remoteName) {
    return info(remoteName).modified;
}

QStringList S3Client::list() {
    throwIfAborted();
    QStringList names;
    // Collected apart from known_, which is replaced only after the last page, so a listing that
    // fails midway leaves the remembered objects as they were.
    QHash<QString, ObjectInfo> listed;
    QString token;
    do {
        // With '/' as delimiter, S3 folds deeper keys into common prefixes, which parseListing()
        // skips; the name check below also drops any that come as objects.
        QByteArray url = bucketUrl() + "?list-type=2&delimiter=%2F";
        if (!prefix_.isEmpty()) url += "&prefix=" + QUrl::toPercentEncoding(prefix_);
        if (!token.isEmpty()) url += "&continuation-token=" + QUrl::toPercentEncoding(token);
        const HttpReply reply = send({.url = url});
        if (!reply.succeeded()) throw refused(reply, QStringLiteral("Listing the folder"));
        const ListingPage page = parseListing(reply.body);
        for (const ListedObject& object : page.objects) {
            if (!object.key.startsWith(prefix_)) continue;
            // With prefix "a/b/" the key "a/b/x" becomes "x", and the key "a/b/" itself becomes
            // empty.
            const QString name = object.key.mid(prefix_.size());
            if (name.isEmpty() || name.contains('/')) continue;  // the prefix itself, a deeper key
            names << name;
            listed.insert(name, {object.bytes, object.modified});
        }
        // Unlike the sweep, this throws: a partial list would look like a complete one to the
        // caller. An unchanged token would fetch the same page endlessly.
        if (page.truncated && (page.nextToken.isEmpty() || page.nextToken == token))
            throw UploadError(
                QStringLiteral("The server's listing is cut short without a way to go on."),
                Kind::Permanent);
        // Emptied unless the page is truncated, so a token sent along with the last page does not
        // start another round.
        token = page.truncated ? page.nextToken : QString();
    } while (!token.isEmpty());
    known_ = listed;
    return names;
}

void S3Client::remove(const QString& remoteName) {
    throwIfAborted();
    const HttpReply removed = send({.method = "DELETE", .url = objectUrl(remoteName)});
    // Dropped as soon as a reply is in, even a refusal, so the next question about this name goes
    // to the server.
    known_.remove(remoteName);
    if (!removed.succeeded())
        throw refused(removed, QStringLiteral("Removing \"%1\"").arg(remoteName));
}

// Resets what belongs to one connection: the next one starts without remembered objects, and its
// first upload sweeps again. connect() also calls this when its own steps fail.
void S3Client::disconnect() {
    session_.close();
    known_.clear();
    swept_ = false;
}
