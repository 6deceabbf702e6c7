#include "zip/ZipItem.h"

#include "base/Utilities.h"
#include "platform/CodePage.h"

#include <new>
#include <optional>

// A catalogue holds one item per entry: 64-bit sizes and offset cost 8 bytes over the
// 32-bit ones, the fields being laid out so that a header has no holes.
static_assert(sizeof(void*) != 8 || sizeof(TAbZipItem) <= 88, "zip items grew");

namespace {

constexpr uint8_t kUnicodePathVersion = 1;

uint32_t Crc32Of(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    Crc32Update(crc, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return crc ^ 0xFFFFFFFF;
}

// The UTF-8 name of the Unicode path block when it was written for this stored name: a
// tool that renamed the entry later may have left a stale one.
std::optional<std::string> UnicodePathOf(const TAbZipFileHeader& header,
                                         const std::string& stored) {
    if (header.ExtraLength == 0) return std::nullopt;
    std::optional<std::string> block = FindExtraBlock(header.ExtraText(), kUnicodePathExtraId);
    if (!block || block->size() < 5 || static_cast<uint8_t>((*block)[0]) != kUnicodePathVersion)
        return std::nullopt;
    const uint32_t crc = Le32(reinterpret_cast<const uint8_t*>(block->data() + 1));
    if (crc != Crc32Of(stored)) return std::nullopt;
    std::string name = block->substr(5);
    return name.substr(0, name.find('\0'));
}

} // namespace

void TAbZipItem::GetStoredName(std::string& name) const {
    if (!Header.Name()) {
        name.clear();
        return;
    }
    const std::string stored = Header.NameText();
    if ((Header.FlagBits & kUtf8NameFlag) == 0)
        if (std::optional<std::string> unicode = UnicodePathOf(Header, stored)) {
            name = *unicode;
            return;
        }
    name = StoredNameToAnsi(std::string(Header.Name()), Header.FlagBits, Header.MadeByVersion);
}

void TAbZipItem::SetStoredName(const std::string& value) {
    Header.AssignName(value);
}

void TAbZipItem::ReadCentralRecord(TStream& stream) {
    Header.ReadRecord(stream);
    PendingChange = icNone;
}

TAbZipItem* TAbZipItem::ReadFromCatalogue(TStream& stream, TAbBlockArena& arena) {
    auto* item = new (arena.Allocate(sizeof(TAbZipItem), alignof(TAbZipItem))) TAbZipItem();
    item->inArena_ = true;
    try {
        item->Header.ReadRecord(stream, &arena);
    } catch (...) {
        item->Dispose();
        throw;
    }
    item->PendingChange = icNone;
    return item;
}

void TAbZipItem::Dispose() {
    if (!inArena_) {
        delete this;
        return;
    }
    this->~TAbZipItem();
}
