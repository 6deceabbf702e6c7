// One entry of an archive, seen independently of its format, and the list of an
// archive's entries with a hash table over their stored names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum TAbItemChange : uint8_t {
    icNone = 1,
    icAdd = 2,
    icDelete = 3,
    icFreshen = 4,
    icMove = 5,
    icReplace = 6,
    icAddFromStream = 7,
};

// Properties are read and written only through the virtual accessors, so that a format
// can keep the real values in its own records.
class TAbArchiveItem {
  public:
    virtual ~TAbArchiveItem() = default;

    virtual uint32_t GetPackedSize() const { return PackedSize_; }
    virtual uint32_t GetCrc() const { return Crc_; }
    virtual uint32_t GetExternalAttributes() const { return ExternalAttributes_; }
    virtual void GetStoredName(std::string& name) const { name = StoredName_; }
    virtual bool GetEncrypted() const { return Encrypted_; }
    virtual uint16_t GetDosDate() const { return DosDate_; }
    virtual uint16_t GetDosTime() const { return DosTime_; }
    virtual uint32_t GetUnpackedSize() const { return UnpackedSize_; }
    virtual void SetPackedSize(uint32_t value) { PackedSize_ = value; }
    virtual void SetCrc(uint32_t value) { Crc_ = value; }
    virtual void SetExternalAttributes(uint32_t value) { ExternalAttributes_ = value; }
    virtual void SetStoredName(const std::string& value) { StoredName_ = value; }
    virtual void SetEncrypted(bool value) { Encrypted_ = value; }
    virtual void SetDosDate(uint16_t value) { DosDate_ = value; }
    virtual void SetDosTime(uint16_t value) { DosTime_ = value; }
    virtual void SetUnpackedSize(uint32_t value) { UnpackedSize_ = value; }

    std::string StoredName() const {
        std::string name;
        GetStoredName(name);
        return name;
    }
    // Whether the stored name fits a wildcard mask ("*.txt", "maps\*.dat").
    bool NameMatches(const std::string& mask) const;

    TAbArchiveItem* HashNext = nullptr;
    TAbItemChange PendingChange = icNone;

  private:
    uint32_t PackedSize_ = 0;
    uint32_t Crc_ = 0;
    uint32_t ExternalAttributes_ = 0;
    std::string StoredName_;
    bool Encrypted_ = false;
    uint16_t DosTime_ = 0;
    uint16_t DosDate_ = 0;
    uint32_t UnpackedSize_ = 0;
};

// Items in archive order plus a 1021-bucket name table. The list does not own its items
// (the archive frees them); Delete is the one operation that frees an item.
class TAbArchiveList {
  public:
    static constexpr int32_t kBucketCount = 1021;

    TAbArchiveList() { Buckets.fill(nullptr); }

    int32_t Add(TAbArchiveItem* item);
    // Raises EListError for an index outside 0..Count-1.
    TAbArchiveItem* ItemAt(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(Entries.size()); }
    // Position of the most recently added item whose name equals name, ASCII letters
    // folded; -1 when none.
    int32_t IndexOfName(const std::string& name) const;
    static int32_t HashOf(const std::string& name);
    void Delete(int32_t index);
    void Clear();

  private:
    std::vector<TAbArchiveItem*> Entries;
    std::array<TAbArchiveItem*, kBucketCount> Buckets;
};
