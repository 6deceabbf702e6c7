// AES decryption of an entry (method 99 with the AES extra field). Before the data: a
// salt (8, 12 or 16 bytes for 128, 192 or 256-bit keys) and a 2-byte password verifier;
// after it: the first 10 bytes of an HMAC-SHA1 over the encrypted data. The password and
// the salt give, through PBKDF2-HMAC-SHA1 with 1000 iterations, the AES key, the HMAC key
// and the verifier. The data is AES in counter mode, the counter little-endian from 1.
#pragma once

#include "platform/Stream.h"
#include "unzip/crypto/EntryDecryptor.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// An AES entry's method, and the extra field that names its key strength and the method
// of the data under the encryption.
constexpr uint16_t kMethodAes = 99;
constexpr uint16_t kAesExtraFieldId = 0x9901;
constexpr int32_t kAesVerifierSize = 2;
constexpr int32_t kAesAuthenticationSize = 10;

struct TAbAesField {
    uint16_t version; // 1: AE-1, 2: AE-2 (no CRC-32)
    uint8_t strength;
    uint16_t method;
};
// The AES extra field's data (after its id and length): version, vendor "AE", key
// strength, the method of the data. Nullopt when it is shorter or of another vendor.
std::optional<TAbAesField> ReadAesField(const std::string& data);

class TAbAesDecryptor : public TAbEntryDecryptor {
  public:
    // strength: 1, 2 or 3 (128, 192 or 256-bit keys). stream is the caller's stream
    // variable, positioned at the salt.
    TAbAesDecryptor(const std::string& password, std::unique_ptr<TStream>& stream, int strength);
    ~TAbAesDecryptor() override;
    TAbAesDecryptor(const TAbAesDecryptor&) = delete;
    TAbAesDecryptor& operator=(const TAbAesDecryptor&) = delete;

    // A strength the decoder knows (1 to 3).
    static bool KnowsStrength(int strength) { return strength >= 1 && strength <= 3; }

    bool VerifyHeader() override;
    void DecryptBlock(uint8_t* buffer, int32_t count) override;
    int32_t HeaderSize() const override { return saltSize_ + kAesVerifierSize; }
    int32_t TrailerSize() const override { return kAesAuthenticationSize; }
    // Raises EAbZipBadAuthentication when the code does not match the data.
    void CheckTrailer(const uint8_t* trailer) override;

    TAbNeedPasswordEvent OnNeedPassword;
    std::string Password;
    uint8_t PasswordRetries = 3;

  private:
    struct TCrypto;
    // Derives the keys from Password; true when its verifier is the header's.
    bool DeriveKeys(const uint8_t* salt, const uint8_t* verifier);
    void NextKeyStream();

    std::unique_ptr<TStream>& stream_;
    int32_t keySize_;
    int32_t saltSize_;
    std::unique_ptr<TCrypto> crypto_;
    // Key stream not yet used: keyStream_[keyStreamUsed_..].
    std::array<uint8_t, 4096> keyStream_{};
    size_t keyStreamUsed_ = 0;
    uint64_t counter_ = 0;
};
