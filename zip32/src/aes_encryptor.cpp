/*
 * Encrypts one entry's data in place and authenticates the result. The constructor draws the salt,
 * derives all keys in one PBKDF2 run, fills the prefix and keys two OpenSSL contexts. Each encrypt
 * call continues where the previous one stopped, since the byte position and the HMAC state carry
 * over. finish closes the HMAC, so it comes after the last encrypt. A failing OpenSSL step ends in
 * a ZipError.
 */
#include "aes_encryptor.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>

#include "zip_error.h"

namespace zip32 {

namespace {

constexpr int kKeySize = 32;  // AES-256, and the HMAC key alike
constexpr int kRounds = 1000;
constexpr size_t kBlock = 16;
constexpr size_t kStreamBlocks = 256;  // key stream made 4 KiB at a time

void check(int ok, const char* what) {
    if (ok != 1) throw ZipError(std::string("encryption failed: ") + what);
}

// Wipes derived key material however the constructor ends.
struct KeyMaterial {
    // 66 bytes in a fixed order: 0-31 the cipher key, 32-63 the HMAC key, 64-65 the verification
    // value.
    std::array<uint8_t, 2 * kKeySize + kAesVerifierSize> bytes{};
    ~KeyMaterial() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

Password::~Password() {
    OPENSSL_cleanse(text_.data(), text_.size());
}

AesEncryptor::AesEncryptor(const Password& password) : cipher_(EVP_CIPHER_CTX_new()), mac_() {
    if (!cipher_) throw ZipError("encryption failed: no cipher context");
    uint8_t* salt = prefix_.data();
    check(RAND_bytes(salt, kAesSaltSize), "no random salt");
    KeyMaterial keys;
    const std::string& text = password.text();
    check(PKCS5_PBKDF2_HMAC_SHA1(text.data(), static_cast<int>(text.size()), salt, kAesSaltSize,
                                 kRounds, static_cast<int>(keys.bytes.size()), keys.bytes.data()),
          "key derivation");
    std::copy_n(keys.bytes.begin() + 2 * kKeySize, kAesVerifierSize,
                prefix_.begin() + kAesSaltSize);

    // ECB yields the raw encryption of each counter block. OpenSSL's own CTR mode counts
    // big-endian, which would not match the little-endian counter of this format.
    check(EVP_EncryptInit_ex(cipher_.get(), EVP_aes_256_ecb(), nullptr, keys.bytes.data(), nullptr),
          "cipher key");
    check(EVP_CIPHER_CTX_set_padding(cipher_.get(), 0), "cipher padding");

    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!hmac) throw ZipError("encryption failed: no HMAC");
    mac_.reset(EVP_MAC_CTX_new(hmac));
    EVP_MAC_free(hmac);  // the context keeps its own reference
    if (!mac_) throw ZipError("encryption failed: no HMAC context");
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    check(EVP_MAC_init(mac_.get(), keys.bytes.data() + kKeySize, kKeySize, params), "HMAC key");
}

AesEncryptor::~AesEncryptor() = default;  // the contexts wipe their keys when freed

void AesEncryptor::encrypt(uint8_t* data, size_t size) {
    xorKeyStream(data, size);
    // Runs after the XOR because the code covers the encrypted bytes, not the plain ones.
    check(EVP_MAC_update(mac_.get(), data, size), "HMAC");
}

AesEncryptor::Mac AesEncryptor::finish() {
    std::array<uint8_t, EVP_MAX_MD_SIZE> full{};
    size_t length = 0;
    check(EVP_MAC_final(mac_.get(), full.data(), &length, full.size()), "HMAC");
    Mac mac{};
    // HMAC-SHA1 gives 20 bytes; the format stores the first 10.
    std::copy_n(full.begin(), mac.size(), mac.begin());
    return mac;
}

// Counter blocks for the bytes from position_ on, encrypted in batches (so the
// cipher pipelines them) and laid over the data; a call may start and end
// inside a 16-byte block.
void AesEncryptor::xorKeyStream(uint8_t* data, size_t size) {
    std::array<uint8_t, kStreamBlocks * kBlock> counters;
    std::array<uint8_t, kStreamBlocks * kBlock> stream;
    while (size > 0) {
        const uint64_t firstBlock = position_ / kBlock;
        const size_t skip = position_ % kBlock;
        // Rounds up to whole blocks, counting the part of the first one already used. At position
        // 20 with 30 bytes left, firstBlock is 1, skip is 4 and blocks is 49 / 16 = 3, so counters
        // 2 to 4 are encrypted and 30 of the 44 usable stream bytes are taken.
        const size_t blocks = std::min(kStreamBlocks, (skip + size + kBlock - 1) / kBlock);
        counters.fill(0);
        for (size_t b = 0; b < blocks; ++b) {
            const uint64_t counter = firstBlock + b + 1;
            // Lowest byte first; the upper 8 bytes of the block stay zero from the fill.
            for (size_t i = 0; i < 8; ++i) counters[b * kBlock + i] = uint8_t(counter >> (8 * i));
        }
        int produced = 0;
        check(EVP_EncryptUpdate(cipher_.get(), stream.data(), &produced, counters.data(),
                                static_cast<int>(blocks * kBlock)),
              "AES");
        const size_t take = std::min(size, blocks * kBlock - skip);
        for (size_t i = 0; i < take; ++i) data[i] ^= stream[skip + i];
        data += take;
        size -= take;
        position_ += take;
    }
    // Key stream XORed with the stored data would give back the plain text.
    OPENSSL_cleanse(stream.data(), stream.size());
}

}  // namespace zip32
