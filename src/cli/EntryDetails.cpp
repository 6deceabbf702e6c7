/*
 * Describes one zip entry from its header fields and its AES extra field. ModeText chooses between
 * Unix permissions and DOS attributes, while EncryptionText and DataMethod turn to the extra field
 * when the entry's method is kMethodAes.
 */
#include "cli/EntryDetails.h"

#include "platform/CodePage.h"
#include "zip/EntryDecryption.h"
#include "zip/ZipItem.h"

namespace {

constexpr uint32_t kTypeMask = 0170000, kFolderType = 0040000, kLinkType = 0120000;
constexpr uint16_t kStrongEncryptionFlag = 0x0040;

// The high byte of the made-by version is the host system, and a Unix host keeps the mode in the
// upper 16 bits: 0x81A40000 gives 0100644, shown as "-rw-r--r--". 0 means no mode, and ModeText
// then falls back to the DOS attributes.
uint32_t UnixMode(const TAbZipItem& item) {
    if ((item.MadeByVersion() >> 8) != kUnixHost) return 0;
    return item.GetExternalAttributes() >> 16;
}

} // namespace

std::string ModeText(const TAbZipItem& item) {
    if (const uint32_t mode = UnixMode(item)) {
        std::string text = "----------";
        const uint32_t type = mode & kTypeMask;
        text[0] = type == kFolderType ? 'd' : type == kLinkType ? 'l' : '-';
        static const char kMarks[] = "rwxrwxrwx";
        for (int bit = 0; bit < 9; ++bit)
            if (mode & (0400u >> bit)) text[1 + bit] = kMarks[bit];
        return text;
    }
    const uint32_t attributes = item.GetExternalAttributes();
    std::string text = "-----";
    static const struct {
        uint32_t bit;
        char mark;
    } kAttributes[] = {{0x01, 'r'}, {0x02, 'h'}, {0x04, 's'}, {0x10, 'd'}, {0x20, 'a'}};
    // Each mark has its fixed place: 0x21 gives "r---a".
    for (size_t i = 0; i < std::size(kAttributes); ++i)
        if (attributes & kAttributes[i].bit) text[i] = kAttributes[i].mark;
    return text;
}

std::string EncryptionText(const TAbZipItem& item) {
    if (!item.GetEncrypted()) return "";
    if (item.FlagBits() & kStrongEncryptionFlag) return "strong";
    if (item.Method() != kMethodAes) return "ZipCrypto";
    const std::optional<TAbAesField> aes = FindAesField(item);
    if (!aes || aes->strength < 1 || aes->strength > 3) return "AES-?";
    // Strengths 1, 2 and 3 give 128, 192 and 256.
    return "AES-" + std::to_string(64 + 64 * aes->strength);
}

uint16_t DataMethod(const TAbZipItem& item) {
    if (item.Method() == kMethodAes)
        if (const std::optional<TAbAesField> aes = FindAesField(item)) return aes->method;
    return item.Method();
}
