#include "upload/FtpClient.h"

#include <QFile>
#include <QUrl>
#include <QtGlobal>

#include "upload/UploadError.h"
#include "upload/curl_common.h"
#include "upload/server_key.h"
#include "upload/server_trust.h"

namespace {

// Larger than libcurl's 64 KiB: SFTP sends a buffer as several write requests
// in flight at once, so fewer round trips wait on the server's answers.
constexpr long kSftpUploadBuffer = 1024 * 1024;

bool isErrorReply(const QByteArray& line) {
    return line.startsWith('4') || line.startsWith('5');
}

// 452: insufficient storage; 552: the storage allocation exceeded.
bool isFullDiskReply(const QByteArray& line) {
    return line.startsWith("452") || line.startsWith("552");
}

}  // namespace

FtpClient::FtpClient() {
    initCurlOnce();
}

FtpClient::~FtpClient() = default;

void FtpClient::connect() {
    address_ = beginConnect();
    try {
        if (address_.transport == Transport::Ftps) {
            logInOverTls();
        } else if (address_.transport == Transport::Ftp || !ServerKey.isEmpty()) {
            openSession(Check::Pinned);  // SFTP: a marker there is a pin no key matches
            logIn();
        } else {
            trustOnFirstUse();
        }
        makeFolder();
    } catch (const UploadError&) {
        disconnect();
        throw;
    }
}

// A verified server must verify again. Otherwise a certificate the
// authorities verify (and that holds the stored pin, when there is one)
// makes the server a verified one from now on; failing that, the stored pin
// alone, or first use. A refused certificate ends the handshake before the
// login, so it can be tried twice.
void FtpClient::logInOverTls() {
    if (ServerKey == kVerifiedBySystem) {
        openSession(Check::Authorities);
        logIn();
        return;
    }
    const bool pinned = !ServerKey.isEmpty();
    openSession(pinned ? Check::PinnedAndAuthorities : Check::Authorities);
    try {
        logIn();
        newPin_ = kVerifiedBySystem;
        curl_easy_setopt(handle_.get(), CURLOPT_PINNEDPUBLICKEY, nullptr);
        return;
    } catch (const UploadError&) {
        if (lastCode_ != CURLE_PEER_FAILED_VERIFICATION) throw;
    }
    if (!pinned) {
        trustOnFirstUse();
        return;
    }
    openSession(Check::Pinned);
    logIn();
}

// A request without a body on the login folder logs in and keeps the
// connection open for the requests that follow. On FTP it goes to the
// folder, whose missing parts libcurl makes on the way (MKD).
void FtpClient::logIn() {
    prepareRequest(address_.transport == Transport::Sftp ? loginUrl() : address_.folderUrl());
    curl_easy_setopt(handle_.get(), CURLOPT_NOBODY, 1L);
    try {
        perform();
    } catch (const UploadError&) {
        const bool notVerified =
            lastCode_ == CURLE_PEER_FAILED_VERIFICATION &&
            (address_.transport == Transport::Sftp || ServerKey == kVerifiedBySystem);
        const bool keyRefused =
            !ServerKey.isEmpty() && (lastCode_ == CURLE_SSL_PINNEDPUBKEYNOTMATCH || notVerified);
        if (keyRefused) failIdentity();
        throw;
    }
}

// Accepts the server's key of this first connection and requires it on
// every reconnection of the session.
void FtpClient::trustOnFirstUse() {
    openSession(Check::FirstUse);
    logIn();
    pinPresentedKey();
}

// Hands out the key of the server just logged in to, to be stored, and
// requires it on every reconnection of the session.
void FtpClient::pinPresentedKey() {
    try {
        newPin_ = presentedKey();
    } catch (const Error& unreadable) {
        throw UploadError(unreadable.message(), UploadError::Kind::Permanent);
    }
    const QByteArray pin = newPin_.toLatin1();
    if (address_.transport == Transport::Ftps)
        curl_easy_setopt(handle_.get(), CURLOPT_PINNEDPUBLICKEY, pin.constData());
    else
        curl_easy_setopt(handle_.get(), CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256, pin.constData());
}

// The stored key was refused: learns the key the server now presents, without
// logging in (FTPS fails the pin or the authorities' check before the login;
// SSH is refused at its key).
void FtpClient::failIdentity() {
    if (address_.transport == Transport::Sftp) {
        openSession(Check::Inspect);
        prepareRequest(address_.folderUrl());
        curl_easy_setopt(handle_.get(), CURLOPT_NOBODY, 1L);
        curl_easy_perform(handle_.get());  // refused at the host key, as intended
    }
    QString presented;
    try {
        presented =
            ServerKey == kVerifiedBySystem ? inspectCertificatePin(address_) : presentedKey();
    } catch (const Error& unread) {
        qWarning("Upload: could not read the server's key: %s", unread.what());
    }
    disconnect();
    throw ServerIdentityChanged(ServerKey, presented);
}

QString FtpClient::presentedKey() const {
    if (address_.transport == Transport::Sftp) return hostKeySeen_;
    return presentedCertificatePin(handle_.get());
}

void FtpClient::openSession(Check check) {
    handle_.reset(curl_easy_init());
    if (!handle_)
        throw UploadError(QStringLiteral("Cannot start an FTP session."),
                          UploadError::Kind::Permanent);
    CURL* h = handle_.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    const QString user = address_.user.value_or(Username);
    const QString password = address_.password.value_or(Password);
    curl_easy_setopt(h, CURLOPT_USERNAME, user.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 0L);
    if (!Passive) curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    setTimeLimits(h, timeLimits());
    curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &FtpClient::onReply);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &FtpClient::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &FtpClient::onTransferInfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    const QByteArray pin = ServerKey.toLatin1();  // libcurl copies option strings
    if (address_.transport == Transport::Ftps) {
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
        const bool byAuthorities =
            check == Check::Authorities || check == Check::PinnedAndAuthorities;
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, byAuthorities ? 1L : 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, byAuthorities ? 2L : 0L);
        const QByteArray authority = QFile::encodeName(certificateAuthorityForTests());
        if (!authority.isEmpty()) curl_easy_setopt(h, CURLOPT_CAINFO, authority.constData());
        if (check == Check::Pinned || check == Check::PinnedAndAuthorities)
            curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, pin.constData());
    } else if (address_.transport == Transport::Sftp) {
        curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PASSWORD));
        curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kSftpUploadBuffer);
        hostKeySeen_.clear();
        refuseHostKey_ = check == Check::Inspect;
        if (check == Check::Pinned) {
            curl_easy_setopt(h, CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256, pin.constData());
        } else {
            curl_easy_setopt(h, CURLOPT_SSH_HOSTKEYFUNCTION, &FtpClient::onHostKey);
            curl_easy_setopt(h, CURLOPT_SSH_HOSTKEYDATA, this);
        }
    }
}

bool FtpClient::connected() const {
    if (!handle_) return false;
    curl_socket_t socket = CURL_SOCKET_BAD;
    const CURLcode code = curl_easy_getinfo(handle_.get(), CURLINFO_ACTIVESOCKET, &socket);
    return code == CURLE_OK && socket != CURL_SOCKET_BAD;
}

void FtpClient::put(const QString& localPath, const QString& remoteName) {
    throwIfAborted();
    if (!handle_) throw UploadError(QStringLiteral("Not connected."), UploadError::Kind::Permanent);
    putThroughTemporary(
        remoteName, [&](const QString& temporary) { return sendTo(localPath, temporary); },
        [&](const QString& from, const QString& to) { rename(from, to); });
}

qint64 FtpClient::sendTo(const QString& localPath, const QString& remoteName) {
    QFile file(localPath);
    openSource(file);
    source_ = &file;
    sourceSize_ = file.size();
    prepareRequest(fileUrl(remoteName));
    CURL* h = handle_.get();
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_APPEND, 0L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &FtpClient::onRead);
    curl_easy_setopt(h, CURLOPT_READDATA, this);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(sourceSize_));
    struct Finish {
        FtpClient& client;
        ~Finish() { client.source_ = nullptr; }
    } finish{*this};
    perform();
    return sourceSize_;
}

// SIZE on FTP, the file's attributes on SFTP.
qint64 FtpClient::size(const QString& remoteName) {
    throwIfAborted();
    prepareRequest(fileUrl(remoteName));
    curl_easy_setopt(handle_.get(), CURLOPT_NOBODY, 1L);
    perform();
    curl_off_t size = -1;
    curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    return qint64(size);
}

void FtpClient::get(const QString& remoteName, QIODevice& into) {
    throwIfAborted();
    if (!handle_) throw UploadError(QStringLiteral("Not connected."), UploadError::Kind::Permanent);
    sinkSize_ = size(remoteName);
    prepareRequest(fileUrl(remoteName));
    sink_ = &into;
    struct Finish {
        FtpClient& client;
        ~Finish() { client.sink_ = nullptr; }
    } finish{*this};
    const qint64 before = into.pos();
    perform();
    if (into.pos() - before != sinkSize_)
        throw UploadError(QStringLiteral("Received %1 of the %2 bytes of \"%3\".")
                              .arg(into.pos() - before)
                              .arg(sinkSize_)
                              .arg(remoteName),
                          UploadError::Kind::Transient);
}

// FTP's RNTO replaces a file of the new name. SFTP's rename (version 3, as
// OpenSSH speaks it) refuses to, so the earlier file is first renamed aside,
// and put back when the rename fails; it is never removed before the new
// file holds its name. A "*" lets libcurl go on when that command fails.
void FtpClient::rename(const QString& from, const QString& to) {
    if (address_.transport != Transport::Sftp) {
        runCommands({command("RNFR", from), command("RNTO", to)});
        return;
    }
    const QString aside = QLatin1Char('.') + to + QStringLiteral(".old");
    const auto renameCommand = [this](const QString& source, const QString& target) {
        return QStringLiteral("rename ") + remotePath(source) + ' ' + remotePath(target);
    };
    const QString removeAside = QLatin1Char('*') + command("rm", aside);
    try {
        runCommands({removeAside, QLatin1Char('*') + renameCommand(to, aside),
                     renameCommand(from, to), removeAside});
    } catch (const UploadError&) {
        runCommands({QLatin1Char('*') + renameCommand(aside, to)});
        throw;
    }
}

// FTP runs the commands after changing to the folder (libcurl's post-quote);
// SFTP has no current folder, and its commands name paths from the home.
void FtpClient::runCommands(const QStringList& commands) {
    const bool sftp = address_.transport == Transport::Sftp;
    prepareRequest(sftp ? loginUrl() : address_.folderUrl());
    for (const QString& line : commands)
        commands_.reset(curl_slist_append(commands_.release(), line.toUtf8().constData()));
    curl_easy_setopt(handle_.get(), sftp ? CURLOPT_QUOTE : CURLOPT_POSTQUOTE, commands_.get());
    curl_easy_setopt(handle_.get(), CURLOPT_NOBODY, 1L);
    perform();
}

// FTP made the folder at the login. SFTP makes each missing part; a part
// that exists fails its mkdir, which "*" lets pass.
void FtpClient::makeFolder() {
    if (address_.transport != Transport::Sftp || address_.folder.isEmpty()) return;
    QStringList commands;
    QStringList path;
    for (const QString& part : address_.folder) {
        path << part;
        commands << QStringLiteral("*mkdir ") + quoted(path.join('/'));
    }
    runCommands(commands);
}

QByteArray FtpClient::loginUrl() const {
    RemoteAddress home = address_;
    home.folder.clear();
    return home.folderUrl();
}

void FtpClient::remove(const QString& remoteName) {
    runCommands({command(address_.transport == Transport::Sftp ? "rm" : "DELE", remoteName)});
}

QDateTime FtpClient::modifiedTime(const QString& remoteName) {
    throwIfAborted();
    prepareRequest(fileUrl(remoteName));
    curl_easy_setopt(handle_.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle_.get(), CURLOPT_FILETIME, 1L);
    perform();
    curl_off_t seconds = -1;
    curl_easy_getinfo(handle_.get(), CURLINFO_FILETIME_T, &seconds);
    if (seconds < 0) return {};
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);
}

QStringList FtpClient::list() {
    throwIfAborted();
    prepareRequest(address_.folderUrl());
    curl_easy_setopt(handle_.get(), CURLOPT_DIRLISTONLY, 1L);
    perform();
    QStringList names;
    for (const QByteArray& line : body_.split('\n')) {
        const QByteArray name = line.trimmed();
        if (!name.isEmpty()) names << QString::fromUtf8(name);
    }
    return names;
}

QString FtpClient::command(const char* verb, const QString& name) const {
    return QString::fromLatin1(verb) + ' ' + remotePath(name);
}

// A file of the folder as a command names it. A name that could end the
// command line, leave the folder or escape SFTP's quoting is refused rather
// than sent.
QString FtpClient::remotePath(const QString& name) const {
    checkName(name);
    if (address_.transport != Transport::Sftp) return name;
    return quoted((address_.folder + QStringList{name}).join('/'));
}

// SFTP resolves a relative path in the home; quoted, it may hold blanks.
QString FtpClient::quoted(const QString& path) {
    for (const QString& part : path.split('/')) checkName(part);
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// Every byte outside the unreserved set is escaped, so no character of the
// name can add a query or a ";type=" part that changes the request.
QByteArray FtpClient::fileUrl(const QString& remoteName) const {
    return address_.folderUrl() + QUrl::toPercentEncoding(remoteName);
}

void FtpClient::disconnect() {
    handle_.reset();
    commands_.reset();
}

void FtpClient::prepareRequest(const QByteArray& url) {
    CURL* h = handle_.get();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(h, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, nullptr);
    curl_easy_setopt(h, CURLOPT_FILETIME, 0L);
    commands_.reset();
    body_.clear();
}

void FtpClient::perform() {
    throwIfAborted();
    errorBuffer_[0] = '\0';
    lastReply_.clear();
    localError_.clear();
    lastCode_ = curl_easy_perform(handle_.get());
    if (lastCode_ != CURLE_OK) throw failure(lastCode_);
}

UploadError FtpClient::failure(CURLcode code) const {
    using Kind = UploadError::Kind;
    if (aborted()) return UploadError(kCancelled, Kind::Permanent);
    if (!localError_.isEmpty()) return UploadError(localError_, Kind::Permanent);
    // A refusal carries the server's own words: 4xx is transient, 5xx not. A
    // time-out or a network error is told by libcurl's message.
    if (code != CURLE_OPERATION_TIMEDOUT && isErrorReply(lastReply_)) {
        const QString reply = QString::fromUtf8(lastReply_);
        if (isFullDiskReply(lastReply_)) return UploadError::fullDisk(reply);
        return UploadError(reply, lastReply_.startsWith('4') ? Kind::Transient : Kind::Permanent,
                           reply);
    }
    const QString text = errorBuffer_[0] != '\0' ? QString::fromUtf8(errorBuffer_)
                                                 : QString::fromUtf8(curl_easy_strerror(code));
    return UploadError(text, isTransient(code) ? Kind::Transient : Kind::Permanent, {},
                       code == CURLE_OPERATION_TIMEDOUT ? UploadError::Cause::TimedOut
                                                        : UploadError::Cause::Other);
}

size_t FtpClient::onReply(char* data, size_t size, size_t count, void* self) {
    const size_t length = size * count;
    static_cast<FtpClient*>(self)->lastReply_ = QByteArray(data, qsizetype(length)).trimmed();
    return length;
}

// A listing's text collects in body_; get() writes to its device, and a
// short write ends the transfer.
size_t FtpClient::onBody(char* data, size_t size, size_t count, void* self) {
    auto* client = static_cast<FtpClient*>(self);
    const size_t length = size * count;
    if (!client->sink_) {
        client->body_.append(data, qsizetype(length));
        return length;
    }
    if (client->sink_->write(data, qint64(length)) == qint64(length)) return length;
    client->localError_ =
        QStringLiteral("Cannot write the download. %1").arg(client->sink_->errorString());
    return 0;
}

size_t FtpClient::onRead(char* buffer, size_t size, size_t count, void* self) {
    auto* client = static_cast<FtpClient*>(self);
    if (client->aborted()) return CURL_READFUNC_ABORT;
    const qint64 read = client->source_->read(buffer, qint64(size * count));
    if (read < 0) {
        client->localError_ = QStringLiteral("Cannot read file \"%1\". %2")
                                  .arg(client->source_->fileName(), client->source_->errorString());
        return CURL_READFUNC_ABORT;
    }
    return size_t(read);
}

int FtpClient::onTransferInfo(void* self, curl_off_t, curl_off_t received, curl_off_t,
                              curl_off_t sent) {
    auto* client = static_cast<FtpClient*>(self);
    if (client->aborted()) return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
    if (!client->onProgress) return 0;
    if (client->source_) client->onProgress(sent, client->sourceSize_);
    if (client->sink_) client->onProgress(received, client->sinkSize_);
    return 0;
}

int FtpClient::onHostKey(void* self, int, const char* key, size_t length) {
    auto* client = static_cast<FtpClient*>(self);
    client->hostKeySeen_ = hostKeyFingerprint(QByteArray(key, qsizetype(length)));
    return client->refuseHostKey_ ? CURLKHMATCH_MISMATCH : CURLKHMATCH_OK;
}
