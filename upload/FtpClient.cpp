#include "upload/FtpClient.h"

#include <QFile>
#include <QUrl>
#include <mutex>

#include "upload/FtpAddress.h"
#include "platform/error.h"

namespace {

std::mutex limitsMutex;
FtpTimeLimits limits;

// Slower than a byte a second over the whole stall limit counts as no byte moved.
constexpr long kLowestSpeed = 1;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isErrorReply(const QByteArray& line) {
    return line.startsWith('4') || line.startsWith('5');
}

}  // namespace

FtpTimeLimits FtpClient::timeLimits() {
    std::lock_guard lock(limitsMutex);
    return limits;
}

void FtpClient::setTimeLimitsForTests(const FtpTimeLimits& shorter) {
    std::lock_guard lock(limitsMutex);
    limits = shorter;
}

FtpClient::FtpClient() {
    initCurlOnce();
}

FtpClient::~FtpClient() = default;

void FtpClient::abort() {
    aborted_ = true;
}

void FtpClient::throwIfAborted() const {
    if (aborted_) throw Error(QStringLiteral("The upload was cancelled."));
}

void FtpClient::Connect() {
    Disconnect();
    throwIfAborted();
    baseUrl_ = parseFtpAddress(Host).url();
    openSession();
    // A request without a body on the login folder logs in and keeps the
    // connection open for the store that follows.
    curl_easy_setopt(handle_.get(), CURLOPT_URL, (baseUrl_ + '/').constData());
    curl_easy_setopt(handle_.get(), CURLOPT_NOBODY, 1L);
    try {
        perform();
    } catch (const Error&) {
        Disconnect();
        throw;
    }
}

void FtpClient::openSession() {
    handle_.reset(curl_easy_init());
    if (!handle_) throw Error(QStringLiteral("Cannot start an FTP session."));
    CURL* h = handle_.get();
    const FtpTimeLimits limits = timeLimits();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERNAME, Username.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, Password.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 0L);
    if (!Passive) curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(limits.reply.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowestSpeed);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &FtpClient::onReply);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &FtpClient::onTransferInfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
}

bool FtpClient::Connected() const {
    if (!handle_) return false;
    curl_socket_t socket = CURL_SOCKET_BAD;
    const CURLcode code = curl_easy_getinfo(handle_.get(), CURLINFO_ACTIVESOCKET, &socket);
    return code == CURLE_OK && socket != CURL_SOCKET_BAD;
}

void FtpClient::Put(const QString& localPath, const QString& remoteName) {
    throwIfAborted();
    if (!handle_) throw Error(QStringLiteral("Not connected."));
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(localPath, file.errorString()));
    source_ = &file;
    sourceSize_ = file.size();
    // Every byte outside the unreserved set is escaped, so no character of the
    // name can add a query or a ";type=" part that changes the request.
    const QByteArray url = baseUrl_ + '/' + QUrl::toPercentEncoding(remoteName);
    CURL* h = handle_.get();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_APPEND, 0L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &FtpClient::onRead);
    curl_easy_setopt(h, CURLOPT_READDATA, this);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(sourceSize_));
    struct Finish {
        FtpClient& client;
        ~Finish() {
            client.source_ = nullptr;
            if (client.handle_) curl_easy_setopt(client.handle_.get(), CURLOPT_UPLOAD, 0L);
        }
    } finish{*this};
    perform();
}

void FtpClient::Disconnect() {
    handle_.reset();
}

void FtpClient::perform() {
    errorBuffer_[0] = '\0';
    lastReply_.clear();
    readError_.clear();
    const CURLcode code = curl_easy_perform(handle_.get());
    if (code != CURLE_OK) throw Error(failureText(code));
}

QString FtpClient::failureText(CURLcode code) const {
    if (aborted_) return QStringLiteral("The upload was cancelled.");
    if (!readError_.isEmpty()) return readError_;
    // A refusal carries the server's own words; a time-out or a network error
    // is told by libcurl's message.
    if (code != CURLE_OPERATION_TIMEDOUT && isErrorReply(lastReply_))
        return QString::fromUtf8(lastReply_);
    if (errorBuffer_[0] != '\0') return QString::fromUtf8(errorBuffer_);
    return QString::fromUtf8(curl_easy_strerror(code));
}

size_t FtpClient::onReply(char* data, size_t size, size_t count, void* self) {
    const size_t length = size * count;
    static_cast<FtpClient*>(self)->lastReply_ = QByteArray(data, qsizetype(length)).trimmed();
    return length;
}

size_t FtpClient::onRead(char* buffer, size_t size, size_t count, void* self) {
    auto* client = static_cast<FtpClient*>(self);
    if (client->aborted_) return CURL_READFUNC_ABORT;
    const qint64 read = client->source_->read(buffer, qint64(size * count));
    if (read < 0) {
        client->readError_ = QStringLiteral("Cannot read file \"%1\". %2")
                                 .arg(client->source_->fileName(), client->source_->errorString());
        return CURL_READFUNC_ABORT;
    }
    return size_t(read);
}

int FtpClient::onTransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto* client = static_cast<FtpClient*>(self);
    if (client->aborted_) return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
    if (client->source_ && client->onProgress) client->onProgress(sent, client->sourceSize_);
    return 0;
}
