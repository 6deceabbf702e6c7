// How an entry's data is to be read: through which decryption (traditional, AES or none),
// with which method under it, and whether its CRC-32 is to be checked.
#pragma once

#include "unzip/crypto/AesDecryptor.h"
#include "unzip/crypto/EntryDecryptor.h"

#include <cstdint>
#include <memory>
#include <optional>

class TAbZipArchive;
class TStream;
class TAbZipItem;

struct TEntryReading {
    std::unique_ptr<TAbEntryDecryptor> decryptor; // null for a plain entry
    uint16_t method = 0;                          // of the data under any encryption
    bool checkCrc = true;                         // AE-2 entries carry no CRC-32
};

// The decryption reads from in (the archive's stream or a decoding thread's own).
// Raises EAbZipUnsupportedMethod for an AES entry whose extra field is missing or of a
// kind the engine does not know.
TEntryReading PrepareEntryReading(TAbZipArchive& archive, const TAbZipItem& item,
                                  std::unique_ptr<TStream>& in);

// The entry's AES extra field (key strength and the method under the encryption);
// nullopt when it has none the engine knows.
std::optional<TAbAesField> FindAesField(const TAbZipItem& item);
