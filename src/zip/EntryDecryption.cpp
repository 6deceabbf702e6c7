#include "zip/EntryDecryption.h"

#include "unzip/crypto/AesDecryptor.h"
#include "unzip/UnzipHelper.h"
#include "unzip/crypto/ZDecoder.h"
#include "zip/ZipArchive.h"
#include "zip/ZipItem.h"

#include <optional>

std::optional<TAbAesField> FindAesField(const TAbZipItem& item) {
    // Through the extra field's one walk.
    const std::optional<std::string> block = FindExtraBlock(item.ExtraField(), kAesExtraFieldId);
    return block ? ReadAesField(*block) : std::nullopt;
}

namespace {

std::unique_ptr<TAbEntryDecryptor> TraditionalDecryptor(TAbZipArchive& archive,
                                                        const TAbZipItem& item,
                                                        std::unique_ptr<TStream>& in) {
    // With true, only the last header byte is compared, so a wrong password can occasionally pass.
    auto decryptor = std::make_unique<TAbZDecoder>(archive.Password, in, item.GetCrc(), true);
    // Streaming writers cannot know the CRC when they write the encryption header and
    // put the DOS time's high byte there instead.
    if (item.FlagBits() & kFlagDataDescriptor) {
        decryptor->HasAlternateCheck = true;
        // A DOS time of 0x6B2F gives 0x6B.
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
    reading.method = item.Method();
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
    const std::optional<TAbAesField> field = FindAesField(item);
    if (!field || (field->version != 1 && field->version != 2) ||
        !TAbAesDecryptor::KnowsStrength(field->strength))
        RefuseMethod(kMethodAes);
    auto decryptor = std::make_unique<TAbAesDecryptor>(archive.Password, in, field->strength);
    decryptor->OnNeedPassword = archive.OnNeedPassword;
    decryptor->PasswordRetries = archive.PasswordRetries;
    reading.decryptor = std::move(decryptor);
    if (!TAbUnzipHelper::ReadsMethod(field->method)) RefuseMethod(field->method);
    reading.method = field->method;
    reading.checkCrc = field->version == 1;
    return reading;
}
