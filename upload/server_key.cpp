/*
 * Turns a server's certificate or host key into the short text by which it is recognised. Both
 * ways hash with SHA-256; they differ in what is hashed and in the base64 padding.
 */
#include "upload/server_key.h"

#include <QCryptographicHash>
#include <memory>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/error.h"

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

QByteArray sha256Base64(const QByteArray& bytes, QByteArray::Base64Options options) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64(options);
}

}  // namespace

QString certificateKeyPin(const QByteArray& pem) {
    // The BIO reads `pem` in place, so those bytes must outlive it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    std::unique_ptr<X509, X509Free> certificate(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!certificate) throw Error(QStringLiteral("The server sent no readable certificate."));
    // With no output given, this call just measures the encoding. The key belongs to the
    // certificate and is not freed here.
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), nullptr);
    if (length <= 0) throw Error(QStringLiteral("The server's certificate holds no public key."));
    QByteArray der(length, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    // The call moves `out` past what it wrote, hence a pointer apart from the array's own.
    i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), &out);
    return QStringLiteral("sha256//") +
           QString::fromLatin1(sha256Base64(der, QByteArray::Base64Encoding));
}

QString hostKeyFingerprint(const QByteArray& keyBlob) {
    return QString::fromLatin1(sha256Base64(keyBlob, QByteArray::OmitTrailingEquals));
}
