#include "unzip/crypto/ZDecoder.h"

#include "base/Exceptions.h"
#include "base/Utilities.h"

TAbZDecoder::TAbZDecoder(const std::string& password, std::unique_ptr<TStream>& stream,
                         uint32_t checkValue, bool checkByteOnly)
    : CheckValue(checkValue), CheckByteOnly(checkByteOnly), Password(password), stream_(stream) {}

void TAbZDecoder::ResetKeys() {
    Keys = {0x12345678u, 0x23456789u, 0x34567890u};
    for (char c : Password) AdvanceKeys(static_cast<uint8_t>(c));
}

void TAbZDecoder::AdvanceKeys(uint8_t plain) {
    Keys[0] = Crc32Step(plain, Keys[0]);
    Keys[1] = (Keys[1] + (Keys[0] & 0xFF)) * 134775813u + 1;
    Keys[2] = Crc32Step(static_cast<uint8_t>(Keys[1] >> 24), Keys[2]);
}

uint8_t TAbZDecoder::KeyStreamByte() const {
    uint32_t t = (Keys[2] & 0xFFFF) | 2;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void TAbZDecoder::DecryptBlock(uint8_t* buffer, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t plain = buffer[i] ^ KeyStreamByte();
        AdvanceKeys(plain);
        buffer[i] = plain;
    }
}

bool TAbZDecoder::HeaderMatches() const {
    uint8_t last = EncryptionHeader[11];
    bool matches = last == static_cast<uint8_t>(CheckValue >> 24) ||
                   (HasAlternateCheck && last == AlternateCheckByte);
    if (!CheckByteOnly && EncryptionHeader[10] != static_cast<uint8_t>(CheckValue >> 16))
        matches = false;
    return matches;
}

bool TAbZDecoder::VerifyHeader() {
    int64_t start = stream_->Position();
    bool verified = false;
    for (int attempt = 1; attempt <= PasswordRetries && !verified; ++attempt) {
        ResetKeys();
        stream_->Seek(start, soBeginning);
        // A header cut short can never verify; asking for other passwords would not help.
        if (stream_->Read(EncryptionHeader.data(), kEncryptionHeaderSize) != kEncryptionHeaderSize)
            throw EAbReadError();
        DecryptBlock(EncryptionHeader.data(), kEncryptionHeaderSize);
        verified = HeaderMatches();
        if (!verified) AskForPassword(Password);
    }
    if (!verified) throw EAbZipInvalidPassword();
    return true;
}

void TAbZDecoder::AskForPassword(std::string& password) {
    if (!OnNeedPassword) throw EAbZipInvalidPassword();
    OnNeedPassword(this, password);
}
