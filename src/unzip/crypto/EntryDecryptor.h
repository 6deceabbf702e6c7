// What the decompression frame asks of an entry's decryption: a header before the data
// that selects and checks the password, the data decrypted block by block as it is read,
// and a trailer after it that vouches for the data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Asked by a cipher whose password failed its check, for another: (Sender, var
// NewPassword); an empty answer gives up.
using TAbNeedPasswordEvent = std::function<void(void* sender, std::string& newPassword)>;

class TAbEntryDecryptor {
  public:
    virtual ~TAbEntryDecryptor() = default;

    // Reads and checks the header at the stream's position, asking for other passwords as
    // needed; raises EAbZipInvalidPassword when every try fails.
    virtual bool VerifyHeader() = 0;
    // Decrypts in place; blocks must come in stream order, each exactly once.
    virtual void DecryptBlock(uint8_t* buffer, int32_t count) = 0;
    // Bytes of the entry's packed data before and after the encrypted data.
    virtual int32_t HeaderSize() const = 0;
    virtual int32_t TrailerSize() const { return 0; }
    // Checks the trailer (TrailerSize bytes) once every encrypted byte has been decrypted.
    virtual void CheckTrailer(const uint8_t* /*trailer*/) {}
};
