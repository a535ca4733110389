// Checks a WinZip AES entry from its raw bytes, as they lie in the archive:
// salt (8, 12 or 16 bytes for AES-128, -192 or -256), password verification
// value (2), the encrypted data, authentication code (10). PBKDF2-HMAC-SHA1
// with 1000 rounds derives, from the password and the salt, the AES key, the
// HMAC key (each as long as the AES key) and the 2-byte verification value;
// the code is the first 10 bytes of HMAC-SHA1, with the second key, over the
// encrypted data. OpenSSL's libcrypto computes both.
//
// Why: the read-back (archive_readback.h) gives it the stored AES entries of
// our writer's earlier versions, which libzip cannot read to their end (AE-2
// with CRC 0, see there). The code covers every encrypted byte, so a code that
// checks shows the data as written; the data is not decrypted, since counter
// mode cannot fail and an AE-2 entry keeps no CRC to compare the plain data
// with. A verification value that differs means a wrong password (or, once
// in 65,536, one that passes it and fails the code).
//
// Memory: fed the raw bytes in pieces of any size, in order; it keeps only
// the salt, the verification value and the stored code, never the data.
// One check belongs to one entry and one thread.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

class WinZipAesCheck {
public:
    enum class Outcome {
        Authentic,      // the right password, and the code checks
        WrongPassword,  // the verification value differs
        CodeDiffers,    // the data (or the code) is not what was written
        SizeDiffers,    // fewer or more bytes than announced, or too few for the format
        CryptoFailure,  // libcrypto failed
    };

    static constexpr size_t kVerifierSize = 2;
    static constexpr size_t kCodeSize = 10;
    // The bytes an entry with a key of `keyBytes` (16, 24 or 32) adds to its
    // data: salt, verification value and code.
    static constexpr uint64_t overhead(size_t keyBytes) {
        return keyBytes / 2 + kVerifierSize + kCodeSize;
    }

    // An entry whose key is `keyBytes` long (16, 24 or 32) and whose raw
    // bytes number `rawSize` (less than overhead(keyBytes) fails as
    // SizeDiffers). `password` must outlive the check.
    WinZipAesCheck(size_t keyBytes, std::string_view password, uint64_t rawSize);
    WinZipAesCheck(const WinZipAesCheck&) = delete;
    WinZipAesCheck& operator=(const WinZipAesCheck&) = delete;
    ~WinZipAesCheck();

    // The next raw bytes. False once the outcome is known to be a failure
    // (a wrong password, libcrypto failing): the rest need not be read.
    bool feed(std::span<const char> bytes);

    // The outcome once every announced byte was fed (else SizeDiffers).
    Outcome finish();

private:
    size_t headerSize() const { return keyBytes_ / 2 + kVerifierSize; }
    void startData();  // once salt and verification value are in
    void fail(Outcome outcome);

    struct MacFree {
        void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
    };

    const size_t keyBytes_;
    const std::string_view password_;
    const uint64_t dataSize_;  // encrypted data between the header and the code
    uint64_t fed_ = 0;
    std::array<unsigned char, 16 + kVerifierSize> header_{};  // salt, verification value
    std::array<unsigned char, kCodeSize> code_{};
    std::unique_ptr<EVP_MAC_CTX, MacFree> mac_;
    bool failed_ = false;
    Outcome outcome_ = Outcome::Authentic;
};
