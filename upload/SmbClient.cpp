#include "upload/SmbClient.h"

#include "upload/UploadError.h"

namespace {

[[noreturn]] void notYet() {
    throw UploadError(QStringLiteral("Not built yet."), UploadError::Kind::Permanent);
}

}  // namespace

SmbClient::SmbClient() = default;
SmbClient::~SmbClient() = default;
void SmbClient::Connect() { notYet(); }
bool SmbClient::Connected() const { return false; }
void SmbClient::Put(const QString&, const QString&) { notYet(); }
void SmbClient::Get(const QString&, QIODevice&) { notYet(); }
qint64 SmbClient::size(const QString&) { notYet(); }
QStringList SmbClient::list() { notYet(); }
void SmbClient::remove(const QString&) { notYet(); }
QDateTime SmbClient::modifiedTime(const QString&) { notYet(); }
void SmbClient::Disconnect() {}
