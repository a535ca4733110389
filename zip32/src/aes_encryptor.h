// WinZip AES encryption of one entry's data: AES-256 in counter mode and an
// HMAC-SHA1 code over the encrypted bytes, with keys that PBKDF2-HMAC-SHA1
// (1000 rounds) derives from the password and a fresh random salt.
//
// AE-1 and AE-2 encrypt alike; they differ only in whether the headers keep
// the entry's CRC-32, which the writer decides by the entry's size
// (aesVersion, zip_format.h).
//
// In the archive the entry's data reads: salt (16 bytes), password
// verification value (2), the encrypted data, the first 10 bytes of the HMAC.
// The counter is the one the format fixes: a 16-byte block holding a
// little-endian number that starts at 1 for the entry's first 16 bytes.
// Since every entry has its own salt, and so its own keys, the counter
// restarting at 1 never repeats a key stream.
//
// Threads. One encryptor belongs to one entry; it is made (keys derived) on
// the worker of the entry's first chunk and fed its data strictly in order,
// by that worker for a file compressed whole, by the writer for a file in
// blocks, where a block's place in the entry's encrypted stream is known only
// once the blocks before it are compressed.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zip32 {

constexpr size_t kAesSaltSize = 16;
constexpr size_t kAesVerifierSize = 2;
constexpr size_t kAesMacSize = 10;
// Bytes the format adds to an entry's data: salt, verifier and code.
constexpr uint64_t kAesOverhead = kAesSaltSize + kAesVerifierSize + kAesMacSize;

// The password of one archive call, wiped from memory when the call ends.
class Password {
public:
    Password(const char* text, size_t size) : text_(text, size) {}
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;
    ~Password();

    const std::string& text() const { return text_; }

private:
    std::string text_;
};

class AesEncryptor {
public:
    using Prefix = std::array<uint8_t, kAesSaltSize + kAesVerifierSize>;
    using Mac = std::array<uint8_t, kAesMacSize>;

    // Draws a salt from the system's random source and derives the keys.
    // Throws ZipError when the random source or a primitive fails.
    explicit AesEncryptor(const Password& password);
    AesEncryptor(const AesEncryptor&) = delete;
    AesEncryptor& operator=(const AesEncryptor&) = delete;
    ~AesEncryptor();

    // Salt and verification value: what goes before the encrypted data.
    const Prefix& prefix() const { return prefix_; }

    // Encrypts the next `size` bytes of the entry in place and adds them to
    // the authentication code.
    void encrypt(uint8_t* data, size_t size);

    // The authentication code of everything encrypted; call once, at the end.
    Mac finish();

private:
    void xorKeyStream(uint8_t* data, size_t size);

    struct CipherFree {
        void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
    };
    struct MacFree {
        void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
    };

    Prefix prefix_{};
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher_;  // AES-256 on single blocks
    std::unique_ptr<EVP_MAC_CTX, MacFree> mac_;           // HMAC-SHA1, keyed
    uint64_t position_ = 0;                               // bytes encrypted so far
};

}  // namespace zip32
