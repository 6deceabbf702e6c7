// Traditional zip decryption (three keys, 12-byte encryption header).
#pragma once

#include "platform/Stream.h"
#include "unzip/crypto/EntryDecryptor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The encryption header in front of an encrypted entry's data.
constexpr int32_t kEncryptionHeaderSize = 12;

class TAbZDecoder : public TAbEntryDecryptor {
  public:
    // stream is the caller's stream variable, read through on every access so that a disk
    // switch is seen.
    TAbZDecoder(const std::string& password, std::unique_ptr<TStream>& stream, uint32_t checkValue,
                bool checkByteOnly);

    // Reads and checks the encryption header at the stream's position, asking for other
    // passwords as needed; raises EAbZipInvalidPassword when every try fails.
    bool VerifyHeader() override;
    // Decrypts in place; blocks must come in stream order, each exactly once.
    void DecryptBlock(uint8_t* buffer, int32_t count) override;
    int32_t HeaderSize() const override { return kEncryptionHeaderSize; }
    // Lets OnNeedPassword change the password; without a handler the entry fails.
    virtual void AskForPassword(std::string& password);

    std::array<uint32_t, 3> Keys{};
    std::array<uint8_t, kEncryptionHeaderSize> EncryptionHeader{};
    uint32_t CheckValue;
    bool CheckByteOnly;
    // Streaming writers put the DOS time's high byte in the header instead of the CRC's;
    // when set (entries with a data descriptor), that byte is accepted too.
    bool HasAlternateCheck = false;
    uint8_t AlternateCheckByte = 0;
    TAbNeedPasswordEvent OnNeedPassword;
    std::string Password;
    uint8_t PasswordRetries = 3;

    void ResetKeys();
    void AdvanceKeys(uint8_t plain);
    uint8_t KeyStreamByte() const;

  private:
    bool HeaderMatches() const;

    std::unique_ptr<TStream>& stream_;
};
