/*
 * Runs one HTTP request at a time on a reused libcurl handle, with cancel and progress hooks from
 * its owner. open() stores the login and prepares the handle without contacting the server; the
 * first send() to a server not yet trusted settles which certificate is accepted, and later ones
 * go straight to perform(). While perform() runs, the callbacks reach the request and its reply
 * through request_ and reply_. endLogin() must follow the login's requests, or their short overall
 * time limit stays on. Transport errors are thrown, while an HTTP error status comes back in the
 * reply.
 */
#include "upload/http_session.h"

#include <algorithm>

#include <QFile>
#include <QIODevice>
#include <QLocale>

#include "upload/curl_common.h"
#include "upload/destination.h"
#include "upload/server_trust.h"

namespace {

struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

HeaderList headerList(const QList<QByteArray>& headers) {
    HeaderList list;
    // Appending returns the list's head. Ownership is released first, because reset() would
    // otherwise free the very list that was just extended.
    for (const QByteArray& line : headers)
        list.reset(curl_slist_append(list.release(), line.constData()));
    return list;
}

const QString kCancelled = QStringLiteral("The upload was cancelled.");

// Server errors, 408 (request time-out) and 429 (too many requests) may pass with time; a 404 or
// 403 would only repeat.
bool isTransientStatus(long status) {
    return status >= 500 || status == 408 || status == 429;
}

// libcurl (7.88) signs the query as the URL holds it, where SigV4 signs its
// canonical form: every name and value percent-encoded but for the
// unreserved characters, a name without a value given an '=', the pairs in
// the order of their names (then values). The URL goes out in that form, so
// the query signed is the query sent.
QByteArray canonicalQueryUrl(const QByteArray& url) {
    const qsizetype mark = url.indexOf('?');
    if (mark < 0) return url;
    QList<std::pair<QByteArray, QByteArray>> pairs;
    for (const QByteArray& pair : url.mid(mark + 1).split('&')) {
        if (pair.isEmpty()) continue;
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // Decoding before encoding keeps an already encoded value from being encoded twice: "%2F"
        // becomes "/" and then "%2F" again, not "%252F". As a whole, "?uploads&prefix=a/b" turns
        // into "?prefix=a%2Fb&uploads=".
        pairs.append({QByteArray::fromPercentEncoding(name).toPercentEncoding(),
                      QByteArray::fromPercentEncoding(value).toPercentEncoding()});
    }
    std::sort(pairs.begin(), pairs.end());
    QByteArray canonical = url.left(mark + 1);
    for (const auto& [name, value] : pairs) {
        // The length up to and including the '?' is mark + 1, so anything longer already holds a
        // pair and needs a separator.
        if (canonical.size() > mark + 1) canonical += '&';
        canonical += name + '=' + value;
    }
    return canonical;
}

}  // namespace

QDateTime httpDate(const QString& text) {
    QDateTime when =
        QLocale::c().toDateTime(text.trimmed(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    // The format treats GMT as plain text, so the parsed time counts as local. This relabels the
    // same clock reading as UTC without converting it: 10:00 GMT stays 10:00 UTC whatever the
    // machine's zone.
    when.setTimeSpec(Qt::UTC);
    return when;
}

// Matches exactly, because onHeader() has stored the names in lower case. The first of several
// equal names wins, and a missing header gives an empty value.
QByteArray HttpReply::header(const QByteArray& lowerCaseName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerCaseName) return value;
    return {};
}

HttpSession::HttpSession(Hooks hooks) : hooks_(std::move(hooks)) {
    initCurlOnce();
}

// The hooks hold a reference, so the owner must outlive the session. onProgress is looked up at
// each call, so it may be set or replaced after construction.
HttpSession::HttpSession(Destination& owner)
    : HttpSession(Hooks{[&owner] { return owner.aborted(); },
                        [&owner](qint64 done, qint64 total) {
                            if (owner.onProgress) owner.onProgress(done, total);
                        }}) {}

HttpSession::~HttpSession() = default;

void HttpSession::open(const RemoteAddress& address, const QString& user, const QString& password,
                       const QString& serverKey, Login login, const QString& region,
                       const QByteArray& service) {
    address_ = address;
    // A login in the host field wins even when it is empty; the arguments count only where the
    // field has none.
    user_ = address.user.value_or(user);
    password_ = address.password.value_or(password);
    serverKey_ = serverKey;
    login_ = login;
    region_ = region;
    service_ = service;
    newPin_.clear();
    loggingIn_ = true;
    // Plain HTTP has no certificate to settle, and the stored marker already demands a verified
    // one, so both skip performFirst(). With a pin or no key at all, the session starts untrusted.
    trusted_ = !address_.usesTls() || serverKey_ == kVerifiedBySystem;
    const bool pinned = !serverKey_.isEmpty() && serverKey_ != kVerifiedBySystem;
    // Must come last, since prepare() reads the login, the key and loggingIn_ set above.
    prepare(pinned ? Check::PinnedAndAuthorities : Check::Authorities);
}

void HttpSession::endLogin() {
    loggingIn_ = false;
    if (handle_) curl_easy_setopt(handle_.get(), CURLOPT_TIMEOUT, 0L);
}

void HttpSession::close() {
    handle_.reset();
}

// Builds a fresh handle instead of changing the old one, so no option or open connection made
// under another certificate check carries over. libcurl copies the strings set here, which lets
// them be temporaries, but it keeps the addresses of errorBuffer_ and this: the session must not
// move while the handle lives.
void HttpSession::prepare(Check check) {
    handle_.reset(curl_easy_init());
    if (!handle_)
        throw UploadError(QStringLiteral("Cannot start an HTTP session."),
                          UploadError::Kind::Permanent);
    CURL* h = handle_.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // One file at a time gains nothing from HTTP/2's streams, and a stream
    // reset there fails an upload that HTTP/1.1 carries through.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    const RemoteTimeLimits limits = Destination::timeLimits();
    setTimeLimits(h, limits);
    // HTTP's connect limit ends with the TLS handshake; the login's small
    // requests fall under it too, whole (libcurl's stall check of a request
    // with a body starts late: seconds over its limit).
    if (loggingIn_) curl_easy_setopt(h, CURLOPT_TIMEOUT, long(limits.connect.count()));
    curl_easy_setopt(h, CURLOPT_USERNAME, user_.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password_.toUtf8().constData());
    if (login_ == Login::AwsSigV4) {
        const QByteArray provider = "aws:amz:" + region_.toUtf8() + ':' + service_;
        curl_easy_setopt(h, CURLOPT_AWS_SIGV4, provider.constData());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HttpSession::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpSession::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &HttpSession::onRead);
    curl_easy_setopt(h, CURLOPT_READDATA, this);
    // libcurl calls onTransferInfo() only with its progress meter switched on. Without it, a
    // cancel would go unnoticed while no data moves.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &HttpSession::onTransferInfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    if (!address_.usesTls()) return;
    curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
    // Pinned and FirstUse turn off the authorities' check and the host name check. Pinned then
    // relies on the stored key alone, and FirstUse accepts the certificate so that its key can be
    // recorded.
    const bool byAuthorities = check == Check::Authorities || check == Check::PinnedAndAuthorities;
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, byAuthorities ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, byAuthorities ? 2L : 0L);
    const QByteArray authority = QFile::encodeName(Destination::certificateAuthorityForTests());
    if (!authority.isEmpty()) curl_easy_setopt(h, CURLOPT_CAINFO, authority.constData());
    if (check == Check::Pinned || check == Check::PinnedAndAuthorities)
        curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, serverKey_.toLatin1().constData());
}

HttpReply HttpSession::send(const HttpRequest& request) {
    if (hooks_.aborted()) throw UploadError(kCancelled, UploadError::Kind::Permanent);
    if (!handle_) throw UploadError(QStringLiteral("Not connected."), UploadError::Kind::Permanent);
    return trusted_ ? perform(request) : performFirst(request);
}

HttpReply HttpSession::sendDespiteCancel(const HttpRequest& request, std::chrono::seconds limit) {
    // An untrusted session is refused here, as this path skips performFirst() and so could not
    // settle the server's certificate.
    if (!handle_ || !trusted_)
        throw UploadError(QStringLiteral("Not connected."), UploadError::Kind::Permanent);
    CURL* h = handle_.get();
    struct Restore {
        HttpSession& session;
        ~Restore() {
            session.despiteCancel_ = false;
            // Runs on exceptions too, so the short limit never reaches a later request. The handle
            // may be gone by then, because failIdentity() closes it before throwing.
            if (session.handle_) curl_easy_setopt(session.handle_.get(), CURLOPT_TIMEOUT, 0L);
        }
    } restore{*this};
    despiteCancel_ = true;
    curl_easy_setopt(h, CURLOPT_TIMEOUT, long(limit.count()));
    return perform(request);
}

// The first request over HTTPS settles how the server is known: a
// certificate the authorities verify (that holds the stored pin, when there
// is one) makes it a verified server from now on; failing that, the stored
// pin alone, or first use. It carries no file, so it can be sent twice.
HttpReply HttpSession::performFirst(const HttpRequest& request) {
    const bool pinned = !serverKey_.isEmpty();
    try {
        HttpReply reply = perform(request);
        newPin_ = serverKey_ = kVerifiedBySystem;
        // From here the authorities vouch for the server whatever its key. A pin left on the
        // handle would refuse the next certificate renewed with a new key.
        curl_easy_setopt(handle_.get(), CURLOPT_PINNEDPUBLICKEY, nullptr);
        trusted_ = true;
        return reply;
    } catch (const UploadError&) {
        // Only a certificate the authorities do not verify leads to the second try. A request with
        // a file is not repeated, since its bytes may already have been read.
        if (request.file || lastCode_ != CURLE_PEER_FAILED_VERIFICATION) throw;
    }
    prepare(pinned ? Check::Pinned : Check::FirstUse);
    HttpReply reply = perform(request);
    // With a pin, the request's success proves that the key matched. Without one, the key just
    // seen must be read and set on the handle, so that a later reconnection cannot meet another
    // server unnoticed.
    if (pinned)
        trusted_ = true;
    else
        pinPresentedKey();
    return reply;
}

void HttpSession::pinPresentedKey() {
    try {
        newPin_ = presentedCertificatePin(handle_.get());
    } catch (const Error& unreadable) {
        throw UploadError(unreadable.message(), UploadError::Kind::Permanent);
    }
    // An empty pin would look like first use at the next open(), so it is refused rather than
    // stored.
    if (newPin_.isEmpty())
        throw UploadError(QStringLiteral("The server presented no certificate."),
                          UploadError::Kind::Permanent);
    serverKey_ = newPin_;
    curl_easy_setopt(handle_.get(), CURLOPT_PINNEDPUBLICKEY, serverKey_.toLatin1().constData());
    trusted_ = true;
}

// A verified server's certificate that no longer verifies was read without
// its key: a handshake alone learns it.
[[noreturn]] void HttpSession::failIdentity() {
    QString presented;
    try {
        presented = serverKey_ == kVerifiedBySystem ? inspectCertificatePin(address_)
                                                    : presentedCertificatePin(handle_.get());
    } catch (const Error& unread) {
        qWarning("Upload: could not read the server's certificate: %s", unread.what());
    }
    // Both values are taken before close(), which frees the handle that presentedCertificatePin()
    // reads. If reading failed, the presented pin stays empty and the refusal is still raised.
    const QString stored = serverKey_;
    close();
    throw ServerIdentityChanged(stored, presented);
}

HttpReply HttpSession::perform(const HttpRequest& request) {
    CURL* h = handle_.get();
    const QByteArray url = login_ == Login::AwsSigV4 ? canonicalQueryUrl(request.url) : request.url;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    const HeaderList headers = headerList(request.headers);
    // libcurl does not copy this list, so it has to live until curl_easy_perform() returns.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // The handle keeps the last body's pointer, which SigV4 would hash (freed
    // by now) for a request without a body.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(-1));
    // Setting POSTFIELDS, even to null, makes the request a POST, so the return to GET comes after
    // it. The options below then turn it into a HEAD, an upload or a POST with a body.
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_NOBODY, request.headOnly ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, request.file ? 1L : 0L);
    if (request.file) {
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.fileBytes));
    } else if (!request.body.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        // The body is not copied either; the caller's request owns it for the length of the call.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
    }
    const bool plain = request.method == (request.file ? "PUT" : request.headOnly ? "HEAD" : "GET");
    // Null clears the name left by the last request on this handle. A PROPFIND with a body, for
    // example, travels as a POST under its own name, while a file sent with PUT needs no override.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, plain ? nullptr : request.method.constData());

    HttpReply reply;
    request_ = &request;
    reply_ = &reply;
    left_ = request.fileBytes;
    struct Finish {
        HttpSession& session;
        ~Finish() {
            session.request_ = nullptr;
            session.reply_ = nullptr;
        }
    } finish{*this};
    errorBuffer_[0] = '\0';
    localError_.clear();
    lastCode_ = curl_easy_perform(h);
    // A wrong key always means a changed server. An unverified certificate does so only under the
    // marker; with a pin or no key it goes back to performFirst() for its second try.
    const bool refused =
        lastCode_ == CURLE_SSL_PINNEDPUBKEYNOTMATCH ||
        (lastCode_ == CURLE_PEER_FAILED_VERIFICATION && serverKey_ == kVerifiedBySystem);
    if (refused && !serverKey_.isEmpty()) failIdentity();
    if (lastCode_ != CURLE_OK) throw failure(lastCode_);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

UploadError HttpSession::failure(CURLcode code) const {
    using Kind = UploadError::Kind;
    // The causes go from specific to general. A cancel or a failed file read reaches libcurl as a
    // mere aborted callback, so its own text would hide the real reason.
    if (cancelled()) return UploadError(kCancelled, Kind::Permanent);
    if (!localError_.isEmpty()) return UploadError(localError_, Kind::Permanent);
    const QString text = errorBuffer_[0] != '\0' ? QString::fromUtf8(errorBuffer_)
                                                 : QString::fromUtf8(curl_easy_strerror(code));
    return UploadError(text, isTransient(code) ? Kind::Transient : Kind::Permanent, {},
                       code == CURLE_OPERATION_TIMEDOUT ? UploadError::Cause::TimedOut
                                                        : UploadError::Cause::Other);
}

UploadError HttpSession::failed(const HttpReply& reply, const QString& what) {
    const QString line = QStringLiteral("HTTP %1").arg(reply.status);
    // 507 (insufficient storage) is taken out before the status test below, which would class it
    // as transient like other 5xx replies.
    if (reply.status == 507) return UploadError::fullDisk(line);
    QString text = QStringLiteral("%1: the server answered %2.").arg(what, line);
    if (reply.status == 401)
        text = QStringLiteral("%1: the server refused the login (%2).").arg(what, line);
    if (reply.status == 403)
        text = QStringLiteral("%1: the server refused access (%2).").arg(what, line);
    return UploadError(text,
                       isTransientStatus(reply.status) ? UploadError::Kind::Transient
                                                       : UploadError::Kind::Permanent,
                       line);
}

// Each response (a "100 Continue" or a 401 before the last) starts its
// headers anew.
size_t HttpSession::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* session = static_cast<HttpSession*>(self);
    const size_t length = size * count;
    const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        session->reply_->headers.clear();
        return length;
    }
    // Splits at the first colon only, so a value such as "10:30:00" stays whole. The blank line
    // that ends the headers has no colon and is skipped.
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        session->reply_->headers.append(
            {line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    return length;
}

// A 2xx reply's body goes to the sink when there is one; any other body (a
// refusal's text, a listing) collects in the reply. A short write ends the
// transfer.
size_t HttpSession::onBody(char* data, size_t size, size_t count, void* self) {
    auto* session = static_cast<HttpSession*>(self);
    const size_t length = size * count;
    long status = 0;
    // The status is asked of the handle because reply.status is filled only after the transfer has
    // ended.
    curl_easy_getinfo(session->handle_.get(), CURLINFO_RESPONSE_CODE, &status);
    QIODevice* sink = session->request_->sink;
    if (!sink || status < 200 || status >= 300) {
        session->reply_->body.append(data, qsizetype(length));
        return length;
    }
    if (sink->write(data, qint64(length)) == qint64(length)) {
        session->reply_->received += qint64(length);
        return length;
    }
    session->localError_ = QStringLiteral("Cannot write the download. %1").arg(sink->errorString());
    return 0;
}

size_t HttpSession::onRead(char* buffer, size_t size, size_t count, void* self) {
    auto* session = static_cast<HttpSession*>(self);
    if (session->cancelled()) return CURL_READFUNC_ABORT;
    QFile* file = session->request_->file;
    // Reads from the file's current position and at most fileBytes in all, so a caller can send
    // one part of a larger file. With 10 bytes left and room for 16384, it asks for 10; the next
    // call returns 0, which ends the upload.
    const qint64 wanted = std::min(qint64(size * count), session->left_);
    const qint64 read = wanted > 0 ? file->read(buffer, wanted) : 0;
    // No data while bytes are still due means the file became shorter than announced; the transfer
    // is stopped rather than left waiting for the rest.
    if (read < 0 || (read == 0 && session->left_ > 0)) {
        session->localError_ = QStringLiteral("Cannot read file \"%1\". %2")
                                   .arg(file->fileName(), file->errorString());
        return CURL_READFUNC_ABORT;
    }
    session->left_ -= read;
    return size_t(read);
}

int HttpSession::onTransferInfo(void* self, curl_off_t, curl_off_t received, curl_off_t,
                                curl_off_t sent) {
    auto* session = static_cast<HttpSession*>(self);
    if (session->cancelled()) return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
    const HttpRequest* request = session->request_;
    if (!session->hooks_.progress || !request || request->progressTotal < 0) return 0;
    const curl_off_t done = request->file ? sent : received;
    // The base lets several requests report as one file: with 100 bytes already done, 20 sent now
    // and a total of 300, the hook gets 120 of 300. A negative total turns reporting off.
    session->hooks_.progress(request->progressBase + qint64(done), request->progressTotal);
    return 0;
}
