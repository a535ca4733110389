/*
 * Walks an entry's raw bytes with one running offset, fed_, which alone decides whether the next
 * byte belongs to the header, the encrypted data or the stored code. When the header is complete,
 * startData derives the keys, tests the password and opens the HMAC that feed then updates. Finish
 * compares the result with the stored code, so it comes after the last feed. A failure in any step
 * is kept in failed_ and outcome_, and ends the work of later calls.
 */
#include "backup/winzip_aes_check.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kRounds = 1000;
constexpr size_t kLargestKey = 32;

// What PBKDF2 derives: AES key, HMAC key, verification value; wiped when done.
struct DerivedKeys {
    std::array<unsigned char, 2 * kLargestKey + WinZipAesCheck::kVerifierSize> bytes{};
    ~DerivedKeys() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

// Clamping to 0 keeps the unsigned subtraction from wrapping. With a 32-byte key the overhead is
// 16 + 2 + 10 = 28, so 100 raw bytes leave 72 of data.
WinZipAesCheck::WinZipAesCheck(size_t keyBytes, std::string_view password, uint64_t rawSize)
    : keyBytes_(keyBytes),
      password_(password),
      dataSize_(rawSize >= overhead(keyBytes) ? rawSize - overhead(keyBytes) : 0) {
    if (keyBytes != 16 && keyBytes != 24 && keyBytes != 32)
        fail(Outcome::CryptoFailure);
    else if (rawSize < overhead(keyBytes))
        fail(Outcome::SizeDiffers);
}

WinZipAesCheck::~WinZipAesCheck() = default;

void WinZipAesCheck::fail(Outcome outcome) {
    // The first failure stays: a later one must not replace the cause already found.
    if (failed_) return;
    failed_ = true;
    outcome_ = outcome;
}

void WinZipAesCheck::startData() {
    DerivedKeys keys;
    const size_t derived = 2 * keyBytes_ + kVerifierSize;
    if (PKCS5_PBKDF2_HMAC_SHA1(password_.data(), int(password_.size()), header_.data(),
                               int(keyBytes_ / 2), kRounds, int(derived), keys.bytes.data()) != 1)
        return fail(Outcome::CryptoFailure);
    // For a 32-byte key, derived bytes 64 and 65 are compared with header bytes 16 and 17, just
    // after the salt.
    if (CRYPTO_memcmp(keys.bytes.data() + 2 * keyBytes_, header_.data() + keyBytes_ / 2,
                      kVerifierSize) != 0)
        return fail(Outcome::WrongPassword);

    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!hmac) return fail(Outcome::CryptoFailure);
    mac_.reset(EVP_MAC_CTX_new(hmac));
    EVP_MAC_free(hmac);  // the context keeps its own reference
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_END};
    // The HMAC key is the second keyBytes_ bytes; the AES key before it goes unused.
    if (!mac_ || EVP_MAC_init(mac_.get(), keys.bytes.data() + keyBytes_, keyBytes_, params) != 1)
        fail(Outcome::CryptoFailure);
}

bool WinZipAesCheck::feed(std::span<const char> bytes) {
    const uint64_t dataEnd = headerSize() + dataSize_;
    while (!bytes.empty() && !failed_) {
        const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
        size_t taken = 0;
        if (fed_ < headerSize()) {
            taken = size_t(std::min<uint64_t>(headerSize() - fed_, bytes.size()));
            std::memcpy(header_.data() + fed_, next, taken);
        } else if (fed_ < dataEnd) {
            // Cut at the part's end, so one piece may span several. For AES-128 with 5 data bytes,
            // a piece of 25 is taken as 10, 5 and 10.
            taken = size_t(std::min<uint64_t>(dataEnd - fed_, bytes.size()));
            if (EVP_MAC_update(mac_.get(), next, taken) != 1) fail(Outcome::CryptoFailure);
        } else if (fed_ < dataEnd + kCodeSize) {
            taken = size_t(std::min<uint64_t>(dataEnd + kCodeSize - fed_, bytes.size()));
            std::memcpy(code_.data() + (fed_ - dataEnd), next, taken);
        } else {
            fail(Outcome::SizeDiffers);  // more than announced
            break;
        }
        // Worked out before fed_ moves, so it holds in a single pass and startData runs once,
        // ahead of the first data byte.
        const bool headerDone = fed_ < headerSize() && fed_ + taken == headerSize();
        fed_ += taken;
        bytes = bytes.subspan(taken);
        if (headerDone) startData();
    }
    return !failed_;
}

WinZipAesCheck::Outcome WinZipAesCheck::finish() {
    if (failed_) return outcome_;
    if (fed_ != headerSize() + dataSize_ + kCodeSize) {
        fail(Outcome::SizeDiffers);
        return outcome_;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> full{};
    size_t length = 0;
    if (!mac_ || EVP_MAC_final(mac_.get(), full.data(), &length, full.size()) != 1 ||
        length < kCodeSize) {
        fail(Outcome::CryptoFailure);
        return outcome_;
    }
    // HMAC-SHA1 yields 20 bytes, of which the entry stores the first 10.
    if (CRYPTO_memcmp(full.data(), code_.data(), kCodeSize) != 0) fail(Outcome::CodeDiffers);
    return outcome_;
}
