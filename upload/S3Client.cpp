#include "upload/S3Client.h"

#include "upload/UploadError.h"

namespace {

[[noreturn]] void notYet() {
    throw UploadError(QStringLiteral("Not built yet."), UploadError::Kind::Permanent);
}

}  // namespace

S3Client::S3Client() = default;
S3Client::~S3Client() = default;
void S3Client::Connect() { notYet(); }
bool S3Client::Connected() const { return false; }
void S3Client::Put(const QString&, const QString&) { notYet(); }
void S3Client::Get(const QString&, QIODevice&) { notYet(); }
qint64 S3Client::size(const QString&) { notYet(); }
QStringList S3Client::list() { notYet(); }
void S3Client::remove(const QString&) { notYet(); }
QDateTime S3Client::modifiedTime(const QString&) { notYet(); }
void S3Client::Disconnect() {}
