/*
 * Chooses a client by the transport in the host field and passes the calls on to it. connect()
 * makes a new client each time, copies the settings into it and installs it as current_; the
 * transfers and listings then go there. mutex_ guards the pointer because abort() may come from
 * another thread while a transfer runs.
 */
#include "upload/any_destination.h"

#include "upload/FtpClient.h"
#include "upload/RemoteAddress.h"
#include "upload/S3Client.h"
#include "upload/UploadError.h"
#include "upload/WebDavClient.h"
#include "upload/smb_module.h"

std::unique_ptr<Destination> openDestination(const QString& hostField) {
    Transport transport = Transport::Ftp;
    try {
        transport = parseRemoteAddress(hostField).transport;
    } catch (const Error& invalid) {
        // A host field that cannot be parsed fails the same way on every attempt, so the error is
        // made permanent.
        throw UploadError(invalid.message(), UploadError::Kind::Permanent);
    }
    switch (transport) {
        case Transport::Dav:
        case Transport::Davs:
            return std::make_unique<WebDavClient>();
        case Transport::S3:
        case Transport::S3Http:
            return std::make_unique<S3Client>();
        case Transport::Smb:
            return newSmbDestination();
        // These three share FtpClient below. With no default label, a compiler can warn when a new
        // Transport has no case.
        case Transport::Ftp:
        case Transport::Ftps:
        case Transport::Sftp:
            break;
    }
    return std::make_unique<FtpClient>();
}

AnyDestination::~AnyDestination() = default;

void AnyDestination::connect() {
    throwIfAborted();
    std::unique_ptr<Destination> next = openDestination(Host);
    next->Username = Username;
    next->Password = Password;
    next->Host = Host;
    next->ServerKey = ServerKey;
    next->Region = Region;
    // onProgress is looked up at each call, so a callback set or replaced after connect() is still
    // the one used.
    next->onProgress = [this](qint64 done, qint64 total) {
        if (onProgress) onProgress(done, total);
    };
    {
        // Held for the swap only: connecting can take long, and abort() needs this mutex
        // meanwhile.
        std::lock_guard lock(mutex_);
        current_ = std::move(next);
    }
    // An abort() that came before the swap never reached this client, so it is passed on here; a
    // later one finds the client in current_.
    if (aborted()) current_->abort();
    newPin_.clear();
    current_->connect();
    newPin_ = current_->newPin();
}

// Reads current_ without the mutex, so its callers must not run at the same time as connect(),
// which replaces the pointer.
Destination& AnyDestination::current() {
    if (!current_)
        throw UploadError(QStringLiteral("Not connected."), UploadError::Kind::Permanent);
    return *current_;
}

bool AnyDestination::connected() const {
    std::lock_guard lock(mutex_);
    return current_ && current_->connected();
}

void AnyDestination::put(const QString& localPath, const QString& remoteName) {
    current().put(localPath, remoteName);
}

void AnyDestination::get(const QString& remoteName, QIODevice& into) {
    current().get(remoteName, into);
}

qint64 AnyDestination::size(const QString& remoteName) {
    return current().size(remoteName);
}

QStringList AnyDestination::list() {
    return current().list();
}

void AnyDestination::remove(const QString& remoteName) {
    current().remove(remoteName);
}

QDateTime AnyDestination::modifiedTime(const QString& remoteName) {
    return current().modifiedTime(remoteName);
}

void AnyDestination::disconnect() {
    // The client is kept after disconnecting, so notes() and inClear() can still ask it.
    if (current_) current_->disconnect();
}

void AnyDestination::abort() {
    // Marked before the lock is taken, so that a connect() in progress sees the abort after its
    // swap even if this call found the old client.
    Destination::abort();
    std::lock_guard lock(mutex_);
    if (current_) current_->abort();
}

QStringList AnyDestination::notes() const {
    std::lock_guard lock(mutex_);
    return current_ ? current_->notes() : QStringList();
}

bool AnyDestination::inClear() const {
    std::lock_guard lock(mutex_);
    return current_ ? current_->inClear() : Destination::inClear();
}
