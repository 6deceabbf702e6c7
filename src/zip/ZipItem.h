// One entry of a zip archive as its central directory describes it.
#pragma once

#include "archive/ArchiveItem.h"
#include "zip/ZipRecords.h"

#include <string_view>

// Where a catalogue's items and their blocks live: apart, so that neither pads the other.
struct TAbZipCatalogueMemory {
    TAbBlockArena Items;
    TAbBlockArena Blocks;
    void Clear() {
        Items.Clear();
        Blocks.Clear();
    }
};

// A catalogue holds one item per entry, so an item keeps every field of the central
// record in the narrowest form that holds it: sizes and offset in 32 bits, and the 64-bit
// values of the entries that need them (Zip64) in front of the item's name block.
class TAbZipItem : public TAbArchiveItem {
  public:
    TAbZipItem() = default;
    TAbZipItem(const TAbZipItem&) = delete;
    TAbZipItem& operator=(const TAbZipItem&) = delete;
    ~TAbZipItem() override;
    // An item of a catalogue being read, made in memory with its name block: it holds no
    // heap block of its own until it is changed.
    static TAbZipItem* ReadFromCatalogue(TStream& stream, TAbZipCatalogueMemory& memory);
    void Dispose() override;

    uint64_t GetPackedSize() const override { return Value(kPackedSlot); }
    uint32_t GetCrc() const override { return crc_; }
    uint32_t GetExternalAttributes() const override { return externalAttributes_; }
    // The stored name in the "ANSI" form (UTF-8 on this host): the UTF-8 name of a Unicode
    // path block that belongs to the stored name, else the stored name converted.
    void GetStoredName(std::string& name) const override;
    bool GetEncrypted() const override { return (flagBits_ & kFlagEncrypted) != 0; }
    uint16_t GetDosDate() const override { return dosDate_; }
    uint16_t GetDosTime() const override { return dosTime_; }
    uint64_t GetUnpackedSize() const override { return Value(kUnpackedSlot); }
    void SetPackedSize(uint64_t value) override { SetValue(kPackedSlot, value); }
    void SetCrc(uint32_t value) override { crc_ = value; }
    void SetExternalAttributes(uint32_t value) override { externalAttributes_ = value; }
    // Stored as given, without conversion; cut at the first zero byte.
    void SetStoredName(const std::string& value) override;
    void SetDosDate(uint16_t value) override { dosDate_ = value; }
    void SetDosTime(uint16_t value) override { dosTime_ = value; }
    void SetUnpackedSize(uint64_t value) override { SetValue(kUnpackedSlot, value); }
    // The flag follows the data: it is set where the data is encrypted, not here.
    void SetEncrypted(bool) override {}

    // The whole stored field: methods above 255 exist, and a rewrite must keep them.
    uint16_t Method() const { return method_; }
    uint16_t FlagBits() const { return flagBits_; }
    uint16_t NeededVersion() const { return neededVersion_; }
    // The host in the high byte (3: Unix), the version in the low one.
    uint16_t MadeByVersion() const { return madeByVersion_; }
    uint16_t StartDisk() const { return startDisk_; }
    uint64_t LocalHeaderOffset() const { return Value(kOffsetSlot); }
    uint8_t ImplodeWindowCode() const { return ImplodeWindowCodeOf(method_, flagBits_); }
    uint8_t ImplodeTreeCount() const { return ImplodeTreeCountOf(method_, flagBits_); }
    // The TZip64Field bit of the field the Zip64 block failed to give; 0 when sound.
    uint8_t Zip64Fault() const { return zip64Fault_; }
    void SetMethod(uint8_t value) { method_ = value & 0x7F; }
    void SetFlagBits(uint16_t value) { flagBits_ = value; }
    void SetNeededVersion(uint16_t value) { neededVersion_ = value; }
    void SetMadeByVersion(uint16_t value) { madeByVersion_ = value; }
    void SetStartDisk(uint16_t value) { startDisk_ = value; }
    void SetLocalHeaderOffset(uint64_t value) { SetValue(kOffsetSlot, value); }

    // The stored name's bytes as they stand, without conversion.
    std::string NameText() const { return std::string(Name(), nameLength_); }
    uint16_t NameLength() const { return nameLength_; }
    // The whole extra field; empty when absent.
    std::string_view Extra() const {
        return extraLength_ > 0 ? std::string_view(Name() + nameLength_ + 1, extraLength_)
                                : std::string_view();
    }
    std::string ExtraField() const { return std::string(Extra()); }
    void SetExtraField(const std::string& text);

    // TZip64Field bits of the fields the central record puts into its Zip64 block.
    uint8_t Zip64FieldsToWrite() const;
    // Raises EAbZipBadZip64 naming the field the Zip64 block failed to give, for the entry
    // of this name; nothing when the block was sound.
    void RefuseZip64Fault(const std::string& name) const;
    void WriteCentralRecord(TStream& stream) const;

  private:
    // The sizes and the offset, in the order of a Zip64 block.
    enum TValueSlot { kUnpackedSlot, kPackedSlot, kOffsetSlot, kValueSlots };
    static constexpr size_t kWideValuesSize = kValueSlots * sizeof(uint64_t);
    // storage_ bits.
    static constexpr uint8_t kBlocksBorrowed = 1; // from the catalogue's memory
    static constexpr uint8_t kInCatalogue = 2;    // the item itself too
    static constexpr uint8_t kWideValues = 4;     // 64-bit values in front of the name

    // Inline: the overlap table's sort reads offsets a few million times.
    uint64_t Value(TValueSlot slot) const {
        return storage_ & kWideValues ? WideValue(slot) : values_[slot];
    }
    uint64_t WideValue(TValueSlot slot) const;
    void SetValue(TValueSlot slot, uint64_t value);
    // The central record as written: the item's fields in a header that shares its blocks,
    // for as long as the item is not changed.
    TAbZipDirectoryFileHeader CentralHeader() const;
    // Takes the record's fields and its blocks, a piece of blocks.
    void TakeRecord(const TAbZipDirectoryFileHeader& record, TAbBlockArena& blocks);
    // Replaces the blocks with these, the wide values kept in front when the item has them.
    void ReplaceBlocks(const std::string& name, const std::string& extra,
                       const std::string& comment, TAbBlockArena* arena = nullptr,
                       const uint64_t* wideValues = nullptr);
    std::string CommentText() const;
    char* Blocks() const { return storage_ & kWideValues ? blocks_ + kWideValuesSize : blocks_; }
    const char* Name() const { return blocks_ ? Blocks() : ""; }
    void FreeBlocks();

    // In the tail of the base's fields, then laid out so that an item has no holes.
    uint8_t storage_ = 0;
    uint8_t zip64Fields_ = 0; // the fields read as escapes, written back the same way
    uint8_t zip64Fault_ = 0;
    uint32_t crc_ = 0;
    char* blocks_ = nullptr; // [wide values] name, extra field, comment
    uint32_t values_[kValueSlots] = {};
    uint32_t externalAttributes_ = 0;
    uint16_t madeByVersion_ = 0;
    uint16_t neededVersion_ = 0;
    uint16_t flagBits_ = 0;
    uint16_t method_ = 0;
    uint16_t dosTime_ = 0;
    uint16_t dosDate_ = 0;
    uint16_t nameLength_ = 0;
    uint16_t extraLength_ = 0;
    uint16_t commentLength_ = 0;
    uint16_t startDisk_ = 0;
    uint16_t internalAttributes_ = 0;
};
