/*
 * Gives the transports their shared behaviour: cancelling, the start of a connection, name checks
 * and the upload through a temporary file. A transport's connect() begins with beginConnect(), and
 * its put() can hand two callbacks to putThroughTemporary(), which calls back into the transport's
 * own size() and remove(). The time limits and the test authority are shared by the whole process
 * under one mutex and handed out as copies.
 */
#include "upload/destination.h"

#include <QFile>
#include <algorithm>

#include "upload/UploadError.h"

namespace {

std::mutex settingsMutex;
RemoteTimeLimits limits;    // under settingsMutex
QString authorityForTests;  // under settingsMutex

}  // namespace

const QString Destination::kCancelled = QStringLiteral("The upload was cancelled.");

Destination::~Destination() = default;

bool sendsCredentialsInClear(const QString& hostField) {
    try {
        // There is no default case, so a compiler can warn when a new transport has not been
        // sorted here.
        switch (parseRemoteAddress(hostField).transport) {
            case Transport::Ftp:
            case Transport::Dav:
            case Transport::S3Http:
                return true;
            case Transport::Ftps:
            case Transport::Sftp:
            case Transport::Davs:
            case Transport::S3:
            case Transport::Smb:
                break;
        }
    } catch (const Error&) {
        // A field that names no server sends nothing.
    }
    return false;
}

bool Destination::inClear() const {
    return sendsCredentialsInClear(Host);
}

RemoteTimeLimits Destination::timeLimits() {
    std::lock_guard lock(settingsMutex);
    return limits;
}

void Destination::setTimeLimitsForTests(const RemoteTimeLimits& shorter) {
    std::lock_guard lock(settingsMutex);
    limits = shorter;
}

void Destination::setCertificateAuthorityForTests(const QString& pemFile) {
    std::lock_guard lock(settingsMutex);
    authorityForTests = pemFile;
}

QString Destination::certificateAuthorityForTests() {
    std::lock_guard lock(settingsMutex);
    return authorityForTests;
}

void Destination::abort() {
    {
        // The flag is atomic, yet it is set under the mutex: otherwise abort() could notify
        // between pause()'s check and its sleep, and the wait would run its full length.
        std::lock_guard lock(pauseMutex_);
        aborted_ = true;
    }
    pauseEnded_.notify_all();
}

bool Destination::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(pauseMutex_);
    pauseEnded_.wait_for(lock, duration, [this] { return aborted_.load(); });
    return !aborted_;
}

void Destination::throwIfAborted() const {
    if (aborted_) throw UploadError(kCancelled, UploadError::Kind::Permanent);
}

RemoteAddress Destination::beginConnect() {
    // Closing comes before the abort check, so a cancelled destination still lets go of its old
    // connection. Nothing resets aborted_, so such an object never connects again.
    disconnect();
    throwIfAborted();
    newPin_.clear();
    notes_.clear();
    try {
        return parseRemoteAddress(Host);
    } catch (const Error& invalid) {
        throw UploadError(invalid.message(), UploadError::Kind::Permanent);
    }
}

void Destination::checkName(const QString& name) {
    const bool invalid =
        name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        std::any_of(name.begin(), name.end(), [](QChar c) {
            return c == '/' || c == '\\' || c == '"' || c == QChar() || c == '\r' || c == '\n';
        });
    if (invalid)
        throw UploadError(QStringLiteral("Invalid remote file name \"%1\".").arg(name),
                          UploadError::Kind::Permanent);
}

QString Destination::temporaryName(const QString& remoteName) {
    return QLatin1Char('.') + remoteName + QStringLiteral(".part");
}

void Destination::putThroughTemporary(
    const QString& remoteName, const std::function<qint64(const QString&)>& send,
    const std::function<void(const QString&, const QString&)>& rename) {
    const QString temporary = temporaryName(remoteName);
    try {
        // The order keeps the final name whole: send, compare sizes, then rename. For "a.zip" the
        // bytes go to ".a.zip.part"; if 900 of 1000 arrive, requireHeld() throws before the
        // rename.
        const qint64 sent = send(temporary);
        requireHeld(size(temporary), sent);
        rename(temporary, remoteName);
    } catch (const UploadError&) {
        if (!aborted()) removeQuietly(temporary);
        // Rethrows the first failure, with its transient or permanent kind intact for the retry
        // rule; removeQuietly() has swallowed an Error of its own.
        throw;
    }
}

void Destination::openSource(QFile& file) {
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw UploadError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(file.fileName(), file.errorString()),
            UploadError::Kind::Permanent);
}

void Destination::requireHeld(qint64 held, qint64 sent) {
    if (held != sent)
        throw UploadError(
            QStringLiteral("The server holds %1 of the %2 bytes sent.").arg(held).arg(sent),
            UploadError::Kind::Transient);
}

void Destination::removeQuietly(const QString& remoteName) {
    try {
        remove(remoteName);
    } catch (const Error& failure) {
        qWarning("Upload: could not remove \"%s\": %s", qUtf8Printable(remoteName), failure.what());
    }
}
