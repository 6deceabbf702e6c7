/*
 * Keeps one central directory entry in compact form: fixed fields in members, and the name, extra
 * field and comment in one run of bytes that is either the item's own heap memory or lent by an
 * arena. Reading goes from a parsed record through TakeRecord, which adopts the record's bytes
 * unless a size or the offset needs 64 bits. Later changes to a text, and the first wide value, go
 * through ReplaceBlocks. Writing goes back through CentralHeader, a temporary header that borrows
 * the bytes. The storage_ bits say who owns the bytes and whether wide values precede the name, so
 * they must change together with blocks_.
 */
#include "zip/ZipItem.h"

#include "base/Utilities.h"
#include "platform/CodePage.h"

#include <cstring>
#include <new>
#include <optional>

// 64 bytes an item, and its name block beside: 200,000 entries list in about 20 MB.
static_assert(sizeof(void*) != 8 || sizeof(TAbZipItem) <= 64, "zip items grew");

namespace {

constexpr uint8_t kUnicodePathVersion = 1;

uint32_t Crc32Of(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    Crc32Update(crc, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return crc ^ 0xFFFFFFFF;
}

// The UTF-8 name of the Unicode path block when it was written for this stored name: a
// tool that renamed the entry later may have left a stale one.
std::optional<std::string> UnicodePathOf(std::string_view extra, const std::string& stored) {
    if (extra.empty()) return std::nullopt;
    std::optional<std::string> block = FindExtraBlock(std::string(extra), kUnicodePathExtraId);
    // The block is a version byte, four bytes of CRC, then the name, so fewer than 5 bytes cannot
    // be read; the size is tested before byte 0 is touched.
    if (!block || block->size() < 5 || static_cast<uint8_t>((*block)[0]) != kUnicodePathVersion)
        return std::nullopt;
    const uint32_t crc = Le32(reinterpret_cast<const uint8_t*>(block->data() + 1));
    if (crc != Crc32Of(stored)) return std::nullopt;
    std::string name = block->substr(5);
    return name.substr(0, name.find('\0'));
}

} // namespace

TAbZipItem::~TAbZipItem() {
    FreeBlocks();
}

// Clearing kWideValues sends Value back to values_, which is needed once blocks_ is null. The
// lengths are left as they were, so a caller that goes on using the item must set them.
// kInCatalogue stays, since it concerns the item's own memory.
void TAbZipItem::FreeBlocks() {
    if (!(storage_ & kBlocksBorrowed)) delete[] blocks_;
    blocks_ = nullptr;
    storage_ &= static_cast<uint8_t>(~(kBlocksBorrowed | kWideValues));
}

uint64_t TAbZipItem::WideValue(TValueSlot slot) const {
    uint64_t value;
    // Copied bytewise because arena blocks are only aligned to 2, too little for a direct 64-bit
    // read.
    std::memcpy(&value, blocks_ + slot * sizeof(uint64_t), sizeof value);
    return value;
}

void TAbZipItem::SetValue(TValueSlot slot, uint64_t value) {
    if (!(storage_ & kWideValues)) {
        if (value <= UINT32_MAX) {
            values_[slot] = static_cast<uint32_t>(value);
            return;
        }
        // All three values move together, because Value reads every slot from the block once it is
        // wide. With sizes 10 and 20 and offset 5, setting the offset to 4294967296 first stores
        // {10, 20, 5}, then overwrites the 8 bytes at 16. The item stays wide even if the value
        // shrinks later.
        uint64_t wide[kValueSlots] = {values_[0], values_[1], values_[2]};
        ReplaceBlocks(NameText(), ExtraField(), CommentText(), nullptr, wide);
    }
    std::memcpy(blocks_ + slot * sizeof(uint64_t), &value, sizeof value);
}

// Skips the name and the extra field, each with its zero byte. With a name of 5 bytes and no extra
// field the comment starts at 7, as an empty extra field still has its zero when a comment
// follows.
std::string TAbZipItem::CommentText() const {
    return commentLength_ > 0
               ? std::string(Name() + nameLength_ + 1 + extraLength_ + 1, commentLength_)
               : std::string();
}

void TAbZipItem::ReplaceBlocks(const std::string& name, const std::string& extra,
                               const std::string& comment, TAbBlockArena* arena,
                               const uint64_t* wideValues) {
    uint64_t kept[kValueSlots];
    // A caller that passes no wide values leaves them unchanged, so those of a wide item are
    // carried into the new block.
    if (!wideValues && (storage_ & kWideValues)) {
        for (int slot = 0; slot < kValueSlots; ++slot)
            kept[slot] = Value(static_cast<TValueSlot>(slot));
        wideValues = kept;
    }
    const uint16_t nameLength = RecordBlockLength(name), extraLength = RecordBlockLength(extra),
                   commentLength = RecordBlockLength(comment);
    // A 5-byte name alone takes 6 bytes, or 30 with the three wide values in front.
    const size_t size = (wideValues ? kWideValuesSize : 0) +
                        RecordBlocksSize(nameLength, extraLength, commentLength);
    // At an even address, as a record that shares them needs.
    char* blocks = arena ? static_cast<char*>(arena->Allocate(size, 2)) : new char[size];
    if (wideValues) std::memcpy(blocks, wideValues, kWideValuesSize);
    WriteRecordBlocks(blocks + (wideValues ? kWideValuesSize : 0), name, extra, comment);
    // The old block goes only after the new one is filled, so a failed allocation leaves the item
    // intact. The bits are set afterwards because FreeBlocks clears them.
    FreeBlocks();
    blocks_ = blocks;
    if (arena) storage_ |= kBlocksBorrowed;
    if (wideValues) storage_ |= kWideValues;
    nameLength_ = nameLength;
    extraLength_ = extraLength;
    commentLength_ = commentLength;
}

void TAbZipItem::TakeRecord(const TAbZipDirectoryFileHeader& record, TAbBlockArena& blocks) {
    crc_ = record.Crc;
    externalAttributes_ = record.ExternalAttributes;
    madeByVersion_ = record.MadeByVersion;
    neededVersion_ = record.NeededVersion;
    flagBits_ = record.FlagBits;
    method_ = record.Method;
    dosTime_ = record.DosTime;
    dosDate_ = record.DosDate;
    startDisk_ = record.StartDisk;
    internalAttributes_ = record.InternalAttributes;
    zip64Fields_ = record.Zip64Fields;
    zip64Fault_ = record.Zip64Fault;
    const uint64_t values[kValueSlots] = {record.UnpackedSize, record.PackedSize,
                                          record.LocalHeaderOffset};
    const bool wide = values[0] > UINT32_MAX || values[1] > UINT32_MAX || values[2] > UINT32_MAX;
    if (wide) {
        // The record's bytes have no room in front for wide values, so they are copied into a new
        // piece of the arena.
        ReplaceBlocks(record.NameText(), record.ExtraText(), record.CommentText(), &blocks, values);
        return;
    }
    for (int slot = 0; slot < kValueSlots; ++slot)
        values_[slot] = static_cast<uint32_t>(values[slot]);
    // The record's blocks are a piece of the same memory already: taken as they are.
    FreeBlocks();
    // Valid only because the record was read into the same arena; bytes owned by the record would
    // die with it.
    blocks_ = const_cast<char*>(record.Name());
    storage_ |= kBlocksBorrowed;
    nameLength_ = record.NameLength;
    extraLength_ = record.ExtraLength;
    commentLength_ = record.CommentLength;
}

void TAbZipItem::GetStoredName(std::string& name) const {
    if (!blocks_) {
        name.clear();
        return;
    }
    const std::string stored = NameText();
    // A name flagged as UTF-8 needs no Unicode path block, so the search and the CRC are skipped.
    if ((flagBits_ & kUtf8NameFlag) == 0)
        if (std::optional<std::string> unicode = UnicodePathOf(Extra(), stored)) {
            name = *unicode;
            return;
        }
    name = StoredNameToAnsi(std::string(Name()), flagBits_, madeByVersion_);
}

// The extra field is kept, even with a Unicode path block for the old name: its CRC normally no
// longer matches, so GetStoredName passes over it.
void TAbZipItem::SetStoredName(const std::string& value) {
    ReplaceBlocks(value.substr(0, value.find('\0')), ExtraField(), CommentText());
}

void TAbZipItem::SetExtraField(const std::string& text) {
    ReplaceBlocks(NameText(), text, CommentText());
}

// Fields read as escapes stay in the set even when their values are small; a value that has
// reached kZip64Escape adds its own bit.
uint8_t TAbZipItem::Zip64FieldsToWrite() const {
    return CentralZip64Fields(zip64Fields_, GetUnpackedSize(), GetPackedSize(),
                              LocalHeaderOffset());
}

TAbZipDirectoryFileHeader TAbZipItem::CentralHeader() const {
    TAbZipDirectoryFileHeader header;
    header.Crc = crc_;
    header.ExternalAttributes = externalAttributes_;
    header.MadeByVersion = madeByVersion_;
    header.NeededVersion = neededVersion_;
    header.FlagBits = flagBits_;
    header.Method = method_;
    header.DosTime = dosTime_;
    header.DosDate = dosDate_;
    header.StartDisk = startDisk_;
    header.InternalAttributes = internalAttributes_;
    header.Zip64Fields = zip64Fields_;
    header.Zip64Fault = zip64Fault_;
    header.UnpackedSize = GetUnpackedSize();
    header.PackedSize = GetPackedSize();
    header.LocalHeaderOffset = LocalHeaderOffset();
    // Lent, not copied: the header is written and gone before the item changes.
    if (blocks_) header.ShareBlocks(Blocks(), nameLength_, extraLength_, commentLength_);
    return header;
}

// The header is built only for a faulty entry, since it finds the bad value again in the shared
// extra field.
void TAbZipItem::RefuseZip64Fault(const std::string& name) const {
    if (zip64Fault_ != 0) CentralHeader().RefuseZip64Fault(name);
}

void TAbZipItem::WriteCentralRecord(TStream& stream) const {
    CentralHeader().WriteRecord(stream);
}

TAbZipItem* TAbZipItem::ReadFromCatalogue(TStream& stream, TAbZipCatalogueMemory& memory) {
    TAbZipDirectoryFileHeader record;
    // Read before the item is allocated, so a failing read leaves no half-made item.
    record.ReadRecord(stream, &memory.Blocks);
    auto* item = new (memory.Items.Allocate(sizeof(TAbZipItem), alignof(TAbZipItem))) TAbZipItem();
    // Must precede TakeRecord, which adds kBlocksBorrowed to these bits; assigning later would
    // lose it and arena memory would reach delete[].
    item->storage_ = kInCatalogue;
    item->TakeRecord(record, memory.Blocks);
    item->PendingChange = icNone;
    return item;
}

void TAbZipItem::Dispose() {
    if (!(storage_ & kInCatalogue)) {
        delete this;
        return;
    }
    // The arena owns the item's memory, so only the destructor runs; it still frees a heap block
    // the item gained from a change.
    this->~TAbZipItem();
}
