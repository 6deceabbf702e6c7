#include "zip/EntryDecryption.h"

#include "unzip/AesDecoder.h"
#include "unzip/UnzipHelper.h"
#include "unzip/ZDecoder.h"
#include "zip/ZipArchive.h"
#include "zip/ZipItem.h"

#include <optional>

namespace {

struct TAesField {
    uint16_t version; // 1: AE-1, 2: AE-2
    uint8_t strength;
    uint16_t method;
};

// The AES extra field: version, vendor "AE", key strength, the method of the data.
std::optional<TAesField> FindAesField(const TAbZipFileHeader& header) {
    const auto* extra = reinterpret_cast<const uint8_t*>(header.Extra());
    if (extra == nullptr) return std::nullopt;
    const size_t length = header.ExtraLength;
    for (size_t at = 0; at + 4 <= length;) {
        const uint16_t id = Le16(extra + at);
        const size_t size = Le16(extra + at + 2);
        if (at + 4 + size > length) break;
        if (id == kAesExtraFieldId && size >= 7 && extra[at + 6] == 'A' && extra[at + 7] == 'E')
            return TAesField{Le16(extra + at + 4), extra[at + 8], Le16(extra + at + 9)};
        at += 4 + size;
    }
    return std::nullopt;
}

std::unique_ptr<TAbEntryDecryptor> TraditionalDecryptor(TAbZipArchive& archive,
                                                        const TAbZipItem& item,
                                                        std::unique_ptr<TStream>& in) {
    auto decryptor = std::make_unique<TAbZDecoder>(archive.Password, in, item.GetCrc(), true);
    // Streaming writers cannot know the CRC when they write the encryption header and
    // put the DOS time's high byte there instead.
    if (item.FlagBits() & kFlagDataDescriptor) {
        decryptor->HasAlternateCheck = true;
        decryptor->AlternateCheckByte = static_cast<uint8_t>(item.GetDosTime() >> 8);
    }
    decryptor->OnNeedPassword = archive.OnNeedPassword;
    decryptor->PasswordRetries = archive.PasswordRetries;
    return decryptor;
}

} // namespace

TEntryReading PrepareEntryReading(TAbZipArchive& archive, const TAbZipItem& item,
                                  std::unique_ptr<TStream>& in) {
    TEntryReading reading;
    reading.method = item.Header.Method;
    // Its data starts with a decryption header of another kind than the traditional one:
    // read as that, any password would fail its check.
    if (item.GetEncrypted() && (item.FlagBits() & kFlagStrongEncryption))
        throw EAbZipStrongEncryption();
    // Refused before anything is read: an encrypted entry would ask for a password first.
    if (!item.GetEncrypted() || reading.method != kMethodAes) {
        if (!TAbUnzipHelper::ReadsMethod(reading.method)) RefuseMethod(reading.method);
    }
    if (!item.GetEncrypted()) return reading;
    if (reading.method != kMethodAes) {
        reading.decryptor = TraditionalDecryptor(archive, item, in);
        return reading;
    }
    const std::optional<TAesField> field = FindAesField(item.Header);
    if (!field || (field->version != 1 && field->version != 2) ||
        !TAbAesDecoder::KnowsStrength(field->strength))
        RefuseMethod(kMethodAes);
    auto decryptor = std::make_unique<TAbAesDecoder>(archive.Password, in, field->strength);
    decryptor->OnNeedPassword = archive.OnNeedPassword;
    decryptor->PasswordRetries = archive.PasswordRetries;
    reading.decryptor = std::move(decryptor);
    if (!TAbUnzipHelper::ReadsMethod(field->method)) RefuseMethod(field->method);
    reading.method = field->method;
    reading.checkCrc = field->version == 1;
    return reading;
}
