/*
 * Streams a file through OpenSSL's digest block by block and returns the sum as hex; the overload
 * taking a path opens the file and hands it to the other.
 */
#include "backup/archive_digest.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "platform/error.h"

namespace {

struct DigestCloser {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

constexpr qint64 kBlockBytes = 1 << 20;

}  // namespace

QString sha256OfFile(const QString& path, const std::atomic<bool>& cancel) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(path + QStringLiteral(": ") + file.errorString());
    return sha256OfFile(file, cancel);
}

QString sha256OfFile(QFile& file, const std::atomic<bool>& cancel) {
    const std::unique_ptr<EVP_MD_CTX, DigestCloser> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw Error(QStringLiteral("SHA-256 indisponível"));
    std::vector<char> block(kBlockBytes);
    for (qint64 read; (read = file.read(block.data(), kBlockBytes)) > 0;) {
        // Looked at once per block, so a cancel waits for one read at most; one set after the last
        // block still yields the sum.
        if (cancel) return {};
        EVP_DigestUpdate(context.get(), block.data(), size_t(read));
    }
    // The loop ends alike at the end of the file and on a read error; without this test a partly
    // read file would get a plausible sum.
    if (file.error() != QFileDevice::NoError)
        throw Error(file.fileName() + QStringLiteral(": ") + file.errorString());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}
