#include "unzip/crypto/AesDecryptor.h"

#include "base/Exceptions.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int kPbkdf2Iterations = 1000;
constexpr int kAesBlock = 16;

const EVP_CIPHER* CipherFor(int32_t keySize) {
    switch (keySize) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    default: return EVP_aes_256_ecb();
    }
}

} // namespace

std::optional<TAbAesField> ReadAesField(const std::string& data) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    if (data.size() < 7 || bytes[2] != 'A' || bytes[3] != 'E') return std::nullopt;
    return TAbAesField{static_cast<uint16_t>(bytes[0] | bytes[1] << 8), bytes[4],
                       static_cast<uint16_t>(bytes[5] | bytes[6] << 8)};
}

// The library's contexts: the block cipher that makes the key stream and the HMAC over
// the encrypted data.
struct TAbAesDecryptor::TCrypto {
    TCrypto() : cipher(EVP_CIPHER_CTX_new()), mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr)) {
        if (!cipher || !mac || !(macContext = EVP_MAC_CTX_new(mac))) {
            Release();
            throw std::bad_alloc();
        }
    }
    ~TCrypto() { Release(); }
    void Release() {
        EVP_MAC_CTX_free(macContext);
        EVP_MAC_free(mac);
        EVP_CIPHER_CTX_free(cipher);
    }

    EVP_CIPHER_CTX* cipher;
    EVP_MAC* mac;
    EVP_MAC_CTX* macContext = nullptr;
};

TAbAesDecryptor::TAbAesDecryptor(const std::string& password, std::unique_ptr<TStream>& stream,
                             int strength)
    : Password(password), stream_(stream), keySize_(8 + 8 * strength),
      saltSize_(4 + 4 * strength), crypto_(std::make_unique<TCrypto>()) {}

TAbAesDecryptor::~TAbAesDecryptor() {
    OPENSSL_cleanse(keyStream_.data(), keyStream_.size());
}

bool TAbAesDecryptor::DeriveKeys(const uint8_t* salt, const uint8_t* verifier) {
    // AES key, HMAC key, verifier.
    uint8_t derived[2 * 32 + kAesVerifierSize];
    const int derivedSize = 2 * keySize_ + kAesVerifierSize;
    if (PKCS5_PBKDF2_HMAC(Password.data(), static_cast<int>(Password.size()), salt, saltSize_,
                          kPbkdf2Iterations, EVP_sha1(), derivedSize, derived) != 1)
        throw std::bad_alloc();
    bool matches = std::memcmp(derived + 2 * keySize_, verifier, kAesVerifierSize) == 0;
    if (matches) {
        char digest[] = "SHA1";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        if (EVP_EncryptInit_ex(crypto_->cipher, CipherFor(keySize_), nullptr, derived, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(crypto_->cipher, 0) != 1 ||
            EVP_MAC_init(crypto_->macContext, derived + keySize_, static_cast<size_t>(keySize_),
                         params) != 1)
            throw std::bad_alloc();
        counter_ = 0;
        keyStreamUsed_ = keyStream_.size();
    }
    OPENSSL_cleanse(derived, sizeof derived);
    return matches;
}

bool TAbAesDecryptor::VerifyHeader() {
    const int64_t start = stream_->Position();
    uint8_t header[16 + kAesVerifierSize];
    bool verified = false;
    for (int attempt = 1; attempt <= PasswordRetries && !verified; ++attempt) {
        stream_->Seek(start, soBeginning);
        // A header cut short can never verify; asking for other passwords would not help.
        if (stream_->Read(header, HeaderSize()) != HeaderSize()) throw EAbReadError();
        verified = DeriveKeys(header, header + saltSize_);
        if (!verified) {
            if (!OnNeedPassword) throw EAbZipInvalidPassword();
            OnNeedPassword(this, Password);
        }
    }
    if (!verified) throw EAbZipInvalidPassword();
    return true;
}

// The counter blocks for the next stretch of key stream, each the counter as a 128-bit
// little-endian number, encrypted.
void TAbAesDecryptor::NextKeyStream() {
    for (size_t block = 0; block < keyStream_.size(); block += kAesBlock) {
        ++counter_;
        for (int i = 0; i < 8; ++i) keyStream_[block + i] = static_cast<uint8_t>(counter_ >> (8 * i));
        std::memset(&keyStream_[block + 8], 0, 8);
    }
    int produced = 0;
    if (EVP_EncryptUpdate(crypto_->cipher, keyStream_.data(), &produced, keyStream_.data(),
                          static_cast<int>(keyStream_.size())) != 1 ||
        produced != static_cast<int>(keyStream_.size()))
        throw std::bad_alloc();
    keyStreamUsed_ = 0;
}

void TAbAesDecryptor::DecryptBlock(uint8_t* buffer, int32_t count) {
    if (count <= 0) return;
    // The code is over the encrypted bytes.
    if (EVP_MAC_update(crypto_->macContext, buffer, static_cast<size_t>(count)) != 1)
        throw std::bad_alloc();
    for (int32_t done = 0; done < count;) {
        if (keyStreamUsed_ == keyStream_.size()) NextKeyStream();
        const size_t n = std::min(keyStream_.size() - keyStreamUsed_, static_cast<size_t>(count - done));
        const uint8_t* key = keyStream_.data() + keyStreamUsed_;
        for (size_t i = 0; i < n; ++i) buffer[done + i] ^= key[i];
        keyStreamUsed_ += n;
        done += static_cast<int32_t>(n);
    }
}

void TAbAesDecryptor::CheckTrailer(const uint8_t* trailer) {
    uint8_t code[EVP_MAX_MD_SIZE];
    size_t size = 0;
    if (EVP_MAC_final(crypto_->macContext, code, &size, sizeof code) != 1) throw std::bad_alloc();
    if (size < kAesAuthenticationSize || CRYPTO_memcmp(code, trailer, kAesAuthenticationSize) != 0)
        throw EAbZipBadAuthentication();
}
