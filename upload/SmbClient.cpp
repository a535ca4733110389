#include "upload/SmbClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <QFile>
#include <QUrl>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <type_traits>

#include <libsmbclient.h>

#include "upload/smb_module.h"
#include "upload/smb_negotiation.h"

namespace {

using Kind = UploadError::Kind;

// One write or read request each: large enough that the requests' round
// trips cost little next to the bytes they carry.
constexpr qint64 kBlock = 4 * 1024 * 1024;

// libsmbclient keeps state shared by all its contexts (its configuration, its
// scratch memory), and this build has no thread support to guard it.
std::mutex& libraryMutex() {
    static std::mutex mutex;
    return mutex;
}

template <typename T>
struct Outcome {
    T value;
    int error;  // errno as the call left it
};

// Runs one call into libsmbclient, serialised with every other one.
template <typename Call>
auto serially(Call&& call) -> Outcome<decltype(call())> {
    std::lock_guard lock(libraryMutex());
    errno = 0;
    auto value = call();
    return {value, errno};
}

// A refused network, a lost or stalled link or a busy file may pass; a
// refusal (a login, an access, a name) does not, nor a full disk (failure()).
bool isTransient(int error) {
    switch (error) {
        case ECONNREFUSED:
        case ECONNRESET:
        case ECONNABORTED:
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ENETUNREACH:
        case ENETDOWN:
        case ENETRESET:
        case ENOTCONN:
        case EPIPE:
        case EIO:
        case EAGAIN:
        case EINTR:
        case EBUSY:
        case ETXTBSY:
        case ENOBUFS:
        case ENOMEM:
            return true;
        default:
            return false;
    }
}

// A name stays in the folder: no separator of either kind, and neither "."
// nor "..", which libsmbclient resolves to the folder or the one above.

QDateTime utcTime(const timespec& time) {
    return QDateTime::fromMSecsSinceEpoch(
        qint64(time.tv_sec) * 1000 + qint64(time.tv_nsec) / 1000000, Qt::UTC);
}

// Copies `text` into a buffer of libsmbclient's login callback, cut to fit.
void fill(char* buffer, int length, const QByteArray& text) {
    if (length > 0) qstrncpy(buffer, text.constData(), size_t(length));
}

}  // namespace

// A file opened on the server, closed when it goes.
class SmbClient::RemoteFile {
public:
    RemoteFile(SMBCCTX* context, SMBCFILE* file) : context_(context), file_(file) {}
    ~RemoteFile() { close(); }
    RemoteFile(const RemoteFile&) = delete;
    RemoteFile& operator=(const RemoteFile&) = delete;

    SMBCFILE* get() const { return file_; }
    // 0, or the errno of a failed close (the server may report a write there).
    int close() {
        if (!file_) return 0;
        const auto closed =
            serially([this] { return smbc_getFunctionClose(context_)(context_, file_); });
        file_ = nullptr;
        return closed.value < 0 ? (closed.error ? closed.error : EIO) : 0;
    }

private:
    SMBCCTX* context_;
    SMBCFILE* file_;
};

void SmbClient::ContextFree::operator()(SMBCCTX* context) const {
    // Closes the files and connections it still holds.
    serially([context] { return smbc_free_context(context, 1); });
}

SmbClient::SmbClient() = default;

SmbClient::~SmbClient() {
    disconnect();
}

void SmbClient::connect() {
    address_ = beginConnect();
    if (address_.transport != Transport::Smb)
        throw UploadError(
            QStringLiteral("The host \"%1\" is not an SMB share.").arg(hostForDisplay(Host)),
            Kind::Permanent);
    // libsmbclient's URLs take no IPv6 address, bracketed or not.
    if (address_.host.contains(':'))
        throw UploadError(QStringLiteral("An SMB share cannot be reached by an IPv6 address "
                                         "(%1); give the server's name instead.")
                              .arg(address_.host),
                          Kind::Permanent);
    const QString user = address_.user.value_or(Username);
    const qsizetype backslash = user.indexOf('\\');
    domain_ = backslash < 0 ? QByteArray() : user.left(backslash).toUtf8();
    user_ = user.mid(backslash + 1).toUtf8();
    password_ = address_.password.value_or(Password).toUtf8();
    try {
        connectEncrypted();
    } catch (const UploadError&) {
        disconnect();
        throw;
    }
}

// libsmbclient asks for encryption but neither tells whether the session got
// it nor fails when it did not ("require" is not enforced by Samba 4.17's),
// so a negotiation of our own asks the server first.
// A server that takes the connection and says nothing fails here, within the
// connect limit, rather than again in libsmbclient.
void SmbClient::connectEncrypted() {
    const std::chrono::seconds limit = timeLimits().connect;
    const SmbEncryption answer = askEncryption(address_.host, address_.port, limit);
    if (answer == SmbEncryption::Silent)
        throw UploadError(QStringLiteral("O servidor SMB %1 não respondeu em %2 s.")
                              .arg(shareText())
                              .arg(limit.count()),
                          Kind::Transient, {}, UploadError::Cause::TimedOut);
    encrypted_ = answer == SmbEncryption::Offered;
    // Asked of a server that does not offer it, libsmbclient prints its
    // refusal on standard output, where the command line's JSON goes.
    openContext(encrypted_ ? SMBC_ENCRYPTLEVEL_REQUEST : SMBC_ENCRYPTLEVEL_NONE);
    makeFolder();
    if (!encrypted_)
        note(QStringLiteral(
            "o servidor SMB não aceitou criptografia; a senha e os dados vão em claro"));
}

bool SmbClient::inClear() const {
    return context_ && !encrypted_;
}

// libsmbclient (Samba 4.17) drops its global state with its last context,
// and every context made after that fails a negotiation that asks for
// encryption ("signing algorithm not allowed"): one context that is never
// used lives as long as the process, and goes with it.
void SmbClient::keepLibraryState() {
    struct Free {
        void operator()(SMBCCTX* context) const { smbc_free_context(context, 1); }
    };
    static const std::unique_ptr<SMBCCTX, Free> kept = [] {
        std::unique_ptr<SMBCCTX, Free> context(smbc_new_context());
        if (context && !smbc_init_context(context.get()))
            qWarning("Upload: libsmbclient did not start");
        return context;
    }();
}

void SmbClient::openContext(int encryption) {
    serially([] {
        keepLibraryState();
        return 0;
    });
    const auto made = serially([] { return smbc_new_context(); });
    if (!made.value)
        throw UploadError(QStringLiteral("Cannot start an SMB session."), Kind::Permanent);
    context_.reset(made.value);
    SMBCCTX* c = context_.get();
    const qint64 replyMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(timeLimits().reply).count();
    const auto initialised = serially([&] {
        smbc_setOptionUserData(c, this);
        smbc_setFunctionAuthDataWithContext(c, &SmbClient::onAuth);
        // Only the password given: no Kerberos ticket of the user's, no
        // anonymous login when the password is refused.
        smbc_setOptionUseKerberos(c, false);
        smbc_setOptionFallbackAfterKerberos(c, true);
        smbc_setOptionUseCCache(c, false);
        smbc_setOptionNoAutoAnonymousLogin(c, true);
        smbc_setOptionSmbEncryptionLevel(c, smbc_smb_encrypt_level(encryption));
        smbc_setPort(c, address_.port);
        smbc_setTimeout(c, int(std::clamp<qint64>(replyMs, 1, INT_MAX)));
        return smbc_init_context(c);
    });
    if (!initialised.value)
        throw UploadError(QStringLiteral("Cannot start an SMB session: %1.")
                              .arg(qt_error_string(initialised.error)),
                          Kind::Permanent);
}

void SmbClient::onAuth(SMBCCTX* context, const char*, const char*, char* workgroup,
                       int workgroupLength, char* user, int userLength, char* password,
                       int passwordLength) {
    const auto* self = static_cast<const SmbClient*>(smbc_getOptionUserData(context));
    if (!self->domain_.isEmpty()) fill(workgroup, workgroupLength, self->domain_);
    fill(user, userLength, self->user_);
    fill(password, passwordLength, self->password_);
}

// The folder's status answers the login. A folder not there yet is made from
// the share down; a part that exists already is passed.
void SmbClient::makeFolder() {
    SMBCCTX* c = context_.get();
    struct stat status {};
    const QByteArray folder = folderUrl();
    const auto found =
        serially([&] { return smbc_getFunctionStat(c)(c, folder.constData(), &status); });
    if (found.value == 0) {
        if (!S_ISDIR(status.st_mode))
            throw UploadError(
                QStringLiteral("\"%1\" on the server is not a folder.").arg(folderText()),
                Kind::Permanent);
        return;
    }
    if (found.error == EACCES || found.error == EPERM)
        throw UploadError(
            QStringLiteral("The server refused the login of \"%1\" to \"%2\": wrong user "
                           "name or password, or no access to the share.")
                .arg(QString::fromUtf8(user_), shareText()),
            Kind::Permanent);
    if (found.error != ENOENT)
        throw failure(QStringLiteral("Cannot open"), folderText(), found.error);
    const QByteArray share = shareUrl();
    const auto shared =
        serially([&] { return smbc_getFunctionStat(c)(c, share.constData(), &status); });
    if (shared.value < 0) {
        if (shared.error == ENOENT)
            throw UploadError(QStringLiteral("The server has no share \"%1\".").arg(shareText()),
                              Kind::Permanent);
        throw failure(QStringLiteral("Cannot open"), shareText(), shared.error);
    }
    QByteArray url = share;
    QString text = shareText();
    for (qsizetype i = 1; i < address_.folder.size(); ++i) {
        url += '/' + QUrl::toPercentEncoding(address_.folder[i]);
        text += '/' + address_.folder[i];
        const auto made =
            serially([&] { return smbc_getFunctionMkdir(c)(c, url.constData(), 0755); });
        if (made.value < 0 && made.error != EEXIST)
            throw failure(QStringLiteral("Cannot make the folder"), text, made.error);
    }
}

bool SmbClient::connected() const {
    return context_ != nullptr;
}

void SmbClient::put(const QString& localPath, const QString& remoteName) {
    throwIfAborted();
    requireContext();
    checkName(remoteName);
    putThroughTemporary(
        remoteName, [&](const QString& temporary) { return sendTo(localPath, temporary); },
        [&](const QString& from, const QString& to) { replace(from, to); });
}

// Streams the local file into a new file of the folder, block by block.
qint64 SmbClient::sendTo(const QString& localPath, const QString& remoteName) {
    QFile file(localPath);
    openSource(file);
    const qint64 bytes = file.size();
    SMBCCTX* c = context_.get();
    const QByteArray url = fileUrl(remoteName);
    const auto opened = serially([&] {
        return smbc_getFunctionOpen(c)(c, url.constData(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    });
    if (!opened.value)
        throw failure(QStringLiteral("Cannot create"), fileText(remoteName), opened.error);
    RemoteFile remote(c, opened.value);
    const std::unique_ptr<char[]> block(new char[kBlock]);
    qint64 sent = 0;
    if (onProgress) onProgress(0, bytes);
    for (;;) {
        throwIfAborted();
        const qint64 read = file.read(block.get(), kBlock);
        if (read < 0)
            throw UploadError(
                QStringLiteral("Cannot read file \"%1\". %2").arg(localPath, file.errorString()),
                Kind::Permanent);
        if (read == 0) break;
        for (qint64 written = 0; written < read;) {
            const auto wrote = serially([&] {
                return smbc_getFunctionWrite(c)(c, remote.get(), block.get() + written,
                                                size_t(read - written));
            });
            if (wrote.value <= 0)
                throw failure(QStringLiteral("Cannot write"), fileText(remoteName),
                              wrote.error ? wrote.error : EIO);
            written += wrote.value;
        }
        sent += read;
        if (onProgress) onProgress(sent, bytes);
    }
    if (const int error = remote.close())
        throw failure(QStringLiteral("Cannot write"), fileText(remoteName), error);
    return bytes;
}

// Over an earlier file of the final name, libsmbclient's rename would delete
// it before renaming: it goes aside first instead, and comes back when the
// new file cannot take its name.
void SmbClient::replace(const QString& from, const QString& to) {
    if (!exists(to)) {
        rename(from, to);
        return;
    }
    if (fileStatus(to).folder)
        throw UploadError(QStringLiteral("\"%1\" on the server is a folder.").arg(fileText(to)),
                          Kind::Permanent);
    const QString aside = QLatin1Char('.') + to + QStringLiteral(".old");
    if (exists(aside)) remove(aside);  // left by an earlier replacement cut short
    rename(to, aside);
    try {
        rename(from, to);
    } catch (const UploadError&) {
        try {
            rename(aside, to);
        } catch (const UploadError& notBack) {
            qWarning("Upload: could not put \"%s\" back: %s", qUtf8Printable(to), notBack.what());
        }
        throw;
    }
    removeQuietly(aside);
}

void SmbClient::rename(const QString& from, const QString& to) {
    SMBCCTX* c = context_.get();
    const QByteArray source = fileUrl(from);
    const QByteArray target = fileUrl(to);
    const auto renamed = serially(
        [&] { return smbc_getFunctionRename(c)(c, source.constData(), c, target.constData()); });
    if (renamed.value < 0)
        throw failure(QStringLiteral("Cannot rename \"%1\" to").arg(fileText(from)), fileText(to),
                      renamed.error);
}

void SmbClient::get(const QString& remoteName, QIODevice& into) {
    const qint64 expected = size(remoteName);
    SMBCCTX* c = context_.get();
    const QByteArray url = fileUrl(remoteName);
    const auto opened =
        serially([&] { return smbc_getFunctionOpen(c)(c, url.constData(), O_RDONLY, 0); });
    if (!opened.value)
        throw failure(QStringLiteral("Cannot open"), fileText(remoteName), opened.error);
    RemoteFile remote(c, opened.value);
    const std::unique_ptr<char[]> block(new char[kBlock]);
    qint64 received = 0;
    if (onProgress) onProgress(0, expected);
    for (;;) {
        throwIfAborted();
        const auto read = serially(
            [&] { return smbc_getFunctionRead(c)(c, remote.get(), block.get(), size_t(kBlock)); });
        if (read.value < 0)
            throw failure(QStringLiteral("Cannot read"), fileText(remoteName),
                          read.error ? read.error : EIO);
        if (read.value == 0) break;
        if (into.write(block.get(), read.value) != read.value)
            throw UploadError(
                QStringLiteral("Cannot write the download. %1").arg(into.errorString()),
                Kind::Permanent);
        received += read.value;
        if (onProgress) onProgress(received, expected);
    }
    if (received != expected)
        throw UploadError(QStringLiteral("Received %1 of the %2 bytes of \"%3\".")
                              .arg(received)
                              .arg(expected)
                              .arg(remoteName),
                          Kind::Transient);
}

SmbClient::Status SmbClient::fileStatus(const QString& remoteName) {
    throwIfAborted();
    requireContext();
    SMBCCTX* c = context_.get();
    const QByteArray url = fileUrl(remoteName);
    struct stat status {};
    const auto found =
        serially([&] { return smbc_getFunctionStat(c)(c, url.constData(), &status); });
    if (found.value < 0 && found.error == ENOENT)
        throw UploadError(QStringLiteral("The server holds no file \"%1\".").arg(remoteName),
                          Kind::Permanent);
    if (found.value < 0)
        throw failure(QStringLiteral("Cannot read the status of"), fileText(remoteName),
                      found.error);
    return {S_ISDIR(status.st_mode), qint64(status.st_size), utcTime(status.st_mtim)};
}

bool SmbClient::exists(const QString& remoteName) {
    SMBCCTX* c = context_.get();
    const QByteArray url = fileUrl(remoteName);
    struct stat status {};
    const auto found =
        serially([&] { return smbc_getFunctionStat(c)(c, url.constData(), &status); });
    if (found.value == 0) return true;
    if (found.error == ENOENT) return false;
    throw failure(QStringLiteral("Cannot read the status of"), fileText(remoteName), found.error);
}

qint64 SmbClient::size(const QString& remoteName) {
    const Status status = fileStatus(remoteName);
    if (status.folder)
        throw UploadError(QStringLiteral("The server holds no file \"%1\".").arg(remoteName),
                          Kind::Permanent);
    return status.bytes;
}

QDateTime SmbClient::modifiedTime(const QString& remoteName) {
    return fileStatus(remoteName).modified;
}

QStringList SmbClient::list() {
    throwIfAborted();
    requireContext();
    SMBCCTX* c = context_.get();
    const QByteArray url = folderUrl();
    const auto opened = serially([&] { return smbc_getFunctionOpendir(c)(c, url.constData()); });
    if (!opened.value) {
        if (opened.error == ENOENT) return {};
        throw failure(QStringLiteral("Cannot list"), folderText(), opened.error);
    }
    struct Closer {
        SMBCCTX* context;
        SMBCFILE* folder;
        ~Closer() {
            serially([this] { return smbc_getFunctionClosedir(context)(context, folder); });
        }
    } closer{c, opened.value};
    QStringList names;
    for (;;) {
        const auto entry = serially([&] { return smbc_getFunctionReaddir(c)(c, closer.folder); });
        if (!entry.value) break;
        if (entry.value->smbc_type != SMBC_FILE) continue;  // folders, links, "." and ".."
        // The name ends at its NUL; its declared array is one byte long.
        const char* name = entry.value->name;
        names << QString::fromUtf8(name);
    }
    return names;
}

void SmbClient::remove(const QString& remoteName) {
    throwIfAborted();
    requireContext();
    SMBCCTX* c = context_.get();
    const QByteArray url = fileUrl(remoteName);
    const auto removed = serially([&] { return smbc_getFunctionUnlink(c)(c, url.constData()); });
    if (removed.value < 0)
        throw failure(QStringLiteral("Cannot remove"), fileText(remoteName), removed.error);
}

void SmbClient::disconnect() {
    context_.reset();
    password_.fill('\0');
    password_.clear();
}

void SmbClient::requireContext() const {
    if (!context_) throw UploadError(QStringLiteral("Not connected."), Kind::Permanent);
}

QByteArray SmbClient::shareUrl() const {
    RemoteAddress share = address_;
    share.folder = address_.folder.mid(0, 1);
    QByteArray url = share.folderUrl();
    url.chop(1);  // the trailing '/'
    return url;
}

QByteArray SmbClient::folderUrl() const {
    QByteArray url = address_.folderUrl();
    url.chop(1);
    return url;
}

QByteArray SmbClient::fileUrl(const QString& remoteName) const {
    checkName(remoteName);
    return address_.folderUrl() + QUrl::toPercentEncoding(remoteName);
}

QString SmbClient::shareText() const {
    return QStringLiteral("//%1:%2/%3")
        .arg(address_.host)
        .arg(address_.port)
        .arg(address_.folder.value(0));
}

QString SmbClient::folderText() const {
    return QStringLiteral("//%1:%2/%3")
        .arg(address_.host)
        .arg(address_.port)
        .arg(address_.folder.join('/'));
}

QString SmbClient::fileText(const QString& remoteName) const {
    return QStringLiteral("//%1:%2/%3/%4")
        .arg(address_.host)
        .arg(address_.port)
        .arg(address_.folder.join('/'), remoteName);
}

// libsmbclient gives NT_STATUS_DISK_FULL as ENOSPC, a quota as EDQUOT.
UploadError SmbClient::failure(const QString& action, const QString& place, int error) const {
    if (aborted()) return UploadError(kCancelled, Kind::Permanent);
    const QString text =
        QStringLiteral("%1 \"%2\": %3.").arg(action, place, qt_error_string(error));
    if (error == ENOSPC || error == EDQUOT) return UploadError::fullDisk(text);
    return UploadError(
        text, isTransient(error) ? Kind::Transient : Kind::Permanent, {},
        error == ETIMEDOUT ? UploadError::Cause::TimedOut : UploadError::Cause::Other);
}

// The module's entry point (smb_module.h), the one symbol it exports.
extern "C" Destination* quorvel_smb_destination(const char* programVersion) {
    if (qstrcmp(programVersion, QUORVEL_VERSION) != 0) return nullptr;
    return new SmbClient;
}
static_assert(std::is_same_v<decltype(&quorvel_smb_destination), SmbFactory>);
