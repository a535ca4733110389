#include "upload/destination.h"

#include <algorithm>

#include "upload/UploadError.h"

namespace {

std::mutex settingsMutex;
FtpTimeLimits limits;       // under settingsMutex
QString authorityForTests;  // under settingsMutex

}  // namespace

const QString Destination::kCancelled = QStringLiteral("The upload was cancelled.");

Destination::~Destination() = default;

FtpTimeLimits Destination::timeLimits() {
    std::lock_guard lock(settingsMutex);
    return limits;
}

void Destination::setTimeLimitsForTests(const FtpTimeLimits& shorter) {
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

FtpAddress Destination::beginConnect() {
    Disconnect();
    throwIfAborted();
    newPin_.clear();
    try {
        return parseFtpAddress(Host);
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
