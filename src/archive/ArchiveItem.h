// One entry of an archive, seen independently of its format, and the list of an
// archive's entries with a hash table over their stored names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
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

// An entry seen through its properties only: each format keeps the values in its own
// records, so the catalogue holds no second copy of them.
class TAbArchiveItem {
  public:
    virtual ~TAbArchiveItem() = default;

    virtual uint64_t GetPackedSize() const = 0;
    virtual uint32_t GetCrc() const = 0;
    virtual uint32_t GetExternalAttributes() const = 0;
    virtual void GetStoredName(std::string& name) const = 0;
    virtual bool GetEncrypted() const = 0;
    virtual uint16_t GetDosDate() const = 0;
    virtual uint16_t GetDosTime() const = 0;
    virtual uint64_t GetUnpackedSize() const = 0;
    virtual void SetPackedSize(uint64_t value) = 0;
    virtual void SetCrc(uint32_t value) = 0;
    virtual void SetExternalAttributes(uint32_t value) = 0;
    virtual void SetStoredName(const std::string& value) = 0;
    virtual void SetEncrypted(bool value) = 0;
    virtual void SetDosDate(uint16_t value) = 0;
    virtual void SetDosTime(uint16_t value) = 0;
    virtual void SetUnpackedSize(uint64_t value) = 0;

    std::string StoredName() const {
        std::string name;
        GetStoredName(name);
        return name;
    }
    // Whether the stored name fits a wildcard mask ("*.txt", "maps\*.dat").
    bool NameMatches(const std::string& mask) const;
    // Ends the item: an item that lives in its archive's own memory is only destroyed.
    virtual void Dispose() { delete this; }

    TAbItemChange PendingChange = icNone;
};

// An item that keeps its properties in its own fields, for a format without records of
// its own.
class TAbStoredItem : public TAbArchiveItem {
  public:
    uint64_t GetPackedSize() const override { return PackedSize_; }
    uint32_t GetCrc() const override { return Crc_; }
    uint32_t GetExternalAttributes() const override { return ExternalAttributes_; }
    void GetStoredName(std::string& name) const override { name = StoredName_; }
    bool GetEncrypted() const override { return Encrypted_; }
    uint16_t GetDosDate() const override { return DosDate_; }
    uint16_t GetDosTime() const override { return DosTime_; }
    uint64_t GetUnpackedSize() const override { return UnpackedSize_; }
    void SetPackedSize(uint64_t value) override { PackedSize_ = value; }
    void SetCrc(uint32_t value) override { Crc_ = value; }
    void SetExternalAttributes(uint32_t value) override { ExternalAttributes_ = value; }
    void SetStoredName(const std::string& value) override { StoredName_ = value; }
    void SetEncrypted(bool value) override { Encrypted_ = value; }
    void SetDosDate(uint16_t value) override { DosDate_ = value; }
    void SetDosTime(uint16_t value) override { DosTime_ = value; }
    void SetUnpackedSize(uint64_t value) override { UnpackedSize_ = value; }

  private:
    uint64_t PackedSize_ = 0;
    uint32_t Crc_ = 0;
    uint32_t ExternalAttributes_ = 0;
    std::string StoredName_;
    bool Encrypted_ = false;
    uint16_t DosTime_ = 0;
    uint16_t DosDate_ = 0;
    uint64_t UnpackedSize_ = 0;
};

// Items in archive order plus a 1021-bucket name table. The list does not own its items
// (the archive disposes of them); Delete is the one operation that disposes of an item.
// The name table is made on the first look-up, so that a catalogue only listed or
// extracted never pays for it. Look-ups may come from several threads at once; changes
// to the list come from one, with no look-up running.
class TAbArchiveList {
  public:
    static constexpr int32_t kBucketCount = 1021;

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
    // Room for count items, so a catalogue of known size is read without regrowing.
    void Reserve(int32_t count) { Entries.reserve(static_cast<size_t>(std::max(count, 0))); }

  private:
    // Fills the name table when it is not made yet; called with nameTableLock_ held.
    void MakeNameTable() const;
    // Links the entry at index into its bucket's chain, as the newest of its name.
    void LinkName(int32_t index) const;

    std::vector<TAbArchiveItem*> Entries;
    // Each bucket's newest entry and each entry's next older one, as positions; -1 ends a
    // chain. Empty until a look-up makes them, and again after a Delete or a Clear.
    mutable std::mutex nameTableLock_;
    mutable std::vector<int32_t> bucketHeads_;
    mutable std::vector<int32_t> nextInBucket_;
};
