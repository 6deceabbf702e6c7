// The zip format's on-disk records as the engine reads and writes them, and the backward
// search for the end of the central directory. Every value read is taken as it stands:
// versions, sizes, offsets and lengths come from the archive and are not trusted here.
#pragma once

#include "base/Exceptions.h"
#include "platform/Stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t kLocalFileHeaderSignature = 0x04034B50;
constexpr uint32_t kCentralFileHeaderSignature = 0x02014B50;
constexpr uint32_t kEndOfCentralDirectorySignature = 0x06054B50;
constexpr uint32_t kZip64EndRecordSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kSpannedSetSignature = 0x08074B50;    // "PK\x07\x08"
constexpr uint32_t kSingleDiskSetSignature = 0x30304B50; // "PK00"

// Fixed parts of the records, signature included, before their variable-length blocks.
constexpr int32_t kLocalHeaderSize = 30;    // then name and extra field
constexpr int32_t kCentralHeaderSize = 46;  // then name, extra field and comment
constexpr int32_t kEndRecordSize = 22;      // then the archive comment
constexpr int32_t kDataDescriptorSize = 12; // CRC, packed and unpacked size; no signature
constexpr int32_t kZip64DescriptorSize = 20; // the same with 8-byte sizes
constexpr int32_t kZip64EndRecordSize = 56;  // then its extensible data
constexpr int32_t kZip64LocatorSize = 20;
constexpr int32_t kSetMarkerSize = 4;       // the spanned or single-disk set signature
constexpr int32_t kLongestComment = 0xFFFF; // a comment length is 16 bits

// General purpose flag bits. Bit 11 (names in UTF-8) is kUtf8NameFlag of
// platform/CodePage.h, where stored names are converted.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagImplode8kDictionary = 0x0002; // else a 4 KB dictionary
constexpr uint16_t kFlagImplodeLiteralTree = 0x0004;  // three Shannon-Fano trees, else two
constexpr uint16_t kFlagDataDescriptor = 0x0008;      // CRC and sizes follow the data
constexpr uint16_t kFlagStrongEncryption = 0x0040;    // PKWARE's, with bit 0

constexpr uint16_t kMethodImploded = 6;
constexpr uint16_t kZip64NeededVersion = 45;
// A 32-bit size or offset that stands for a value kept in a Zip64 extra field.
constexpr uint32_t kZip64Escape = 0xFFFFFFFF;
constexpr uint16_t kZip64Escape16 = 0xFFFF;
// Extra field blocks the engine reads.
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kUnicodePathExtraId = 0x7075;

// The fields of a header that stand in its Zip64 extra block, as bits, in the block's order.
enum TZip64Field : uint8_t {
    z64Unpacked = 1,
    z64Packed = 2,
    z64Offset = 4,
    z64Disk = 8,
};
// Beside a TZip64Field bit in Zip64Fault: the value was read but is out of range.
constexpr uint8_t kZip64OutOfRange = 0x80;

// A Zip64 block that cannot give an escaped field: the entry is refused, naming the field.
class EAbZipBadZip64 : public EAbZipException {
  public:
    // "Zip64 extra field of NAME too short for its compressed size"
    EAbZipBadZip64(const std::string& name, const std::string& field)
        : EAbZipException(MessageId::Zip64TooShort, {name, field}) {}
    // "uncompressed size 18446744073709551615 out of range", after the entry's name
    EAbZipBadZip64(const std::string& field, uint64_t value)
        : EAbZipException(MessageId::Zip64OutOfRange, {field, std::to_string(value)}) {}
};

// Little-endian values of raw record bytes.
inline uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t Le64(const uint8_t* p) {
    return Le32(p) | uint64_t{Le32(p + 4)} << 32;
}

// The data of the first extra block with this id in an extra field; nullopt when absent.
std::optional<std::string> FindExtraBlock(const std::string& extra, uint16_t id);
// The extra field with the block of this id holding data, in place of the old one (or
// first when there was none); nullopt removes the block. Other blocks keep their bytes.
std::string ReplaceExtraBlock(const std::string& extra, uint16_t id,
                              const std::optional<std::string>& data);

// A zero-terminated byte block of a record (name, extra field, comment); null when absent.
using TAbRecordBlock = std::unique_ptr<char[]>;

// Memory handed out in pieces and given back all at once, for what a catalogue holds per
// entry (the item and its name block): 200,000 entries would be 400,000 heap blocks, each
// with its own overhead and rounding. Pieces are never freed one by one.
class TAbBlockArena {
  public:
    TAbBlockArena() = default;
    TAbBlockArena(const TAbBlockArena&) = delete;
    TAbBlockArena& operator=(const TAbBlockArena&) = delete;
    // size bytes aligned to align (a power of two no greater than 16).
    void* Allocate(size_t size, size_t align);
    // Gives everything back; nothing handed out may be used after.
    void Clear();

  private:
    std::vector<std::unique_ptr<std::max_align_t[]>> chunks_;
    size_t used_ = 0;
    size_t capacity_ = 0;
};

// A header's blocks: its own allocation, or a piece of a catalogue's arena, marked in the
// lowest bit (which neither kind of piece uses) and never freed here.
class TAbHeaderBlocks {
  public:
    TAbHeaderBlocks() = default;
    TAbHeaderBlocks(TAbHeaderBlocks&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
    TAbHeaderBlocks& operator=(TAbHeaderBlocks&& other) noexcept {
        if (this != &other) {
            Release();
            bits_ = std::exchange(other.bits_, 0);
        }
        return *this;
    }
    ~TAbHeaderBlocks() { Release(); }

    char* get() const { return reinterpret_cast<char*>(bits_ & ~uintptr_t{1}); }
    explicit operator bool() const { return bits_ != 0; }
    // From new char[].
    void Own(char* blocks) {
        Release();
        bits_ = reinterpret_cast<uintptr_t>(blocks);
    }
    // From an arena, at an even address.
    void Borrow(char* blocks) {
        Release();
        bits_ = reinterpret_cast<uintptr_t>(blocks) | 1;
    }

  private:
    void Release() {
        if (bits_ != 0 && (bits_ & 1) == 0) delete[] reinterpret_cast<char*>(bits_);
        bits_ = 0;
    }
    uintptr_t bits_ = 0;
};

// A record's name, extra field and comment as a header and a catalogue item keep them:
// each followed by a zero byte, empty blocks at the end left out (most entries have a
// name alone). The bytes they take, and their writing at at.
size_t RecordBlocksSize(uint16_t nameLength, uint16_t extraLength, uint16_t commentLength);
void WriteRecordBlocks(char* at, const std::string& name, const std::string& extra,
                       const std::string& comment);
// The lengths blocks are stored with: at most 65,535 bytes each.
uint16_t RecordBlockLength(const std::string& block);

// The implode parameters of a record's method and flags; 0 for another method.
uint8_t ImplodeWindowCodeOf(uint16_t method, uint16_t flagBits);
uint8_t ImplodeTreeCountOf(uint16_t method, uint16_t flagBits);
// TZip64Field bits of the fields a central record puts into its Zip64 block: those read
// as escapes (readFields), and values from 0xFFFFFFFF up.
uint8_t CentralZip64Fields(uint8_t readFields, uint64_t unpacked, uint64_t packed, uint64_t offset);

// The fields shared by the local and the central file header, at their full width: the
// signature is checked as the record is read, and the name, extra field and comment share
// one allocation, which a central header read for a catalogue takes from the catalogue's
// arena (the catalogue's item keeps them; see ZipItem.h).
class TAbZipFileHeader {
    // First, so that the small fields below end the record and a central header's own
    // fields fill the room after them.
    TAbHeaderBlocks blocks_; // name, extra field, comment, each followed by a zero byte

  public:
    bool EncryptedFlag() const { return (FlagBits & kFlagEncrypted) != 0; }
    uint8_t ImplodeWindowCode() const;
    uint8_t ImplodeTreeCount() const;
    void AssignMethod(uint8_t value) { Method = value & 0x7F; }
    // Cut at the first zero byte.
    void AssignName(const std::string& text);
    void AssignExtra(const std::string& text);
    std::string NameText() const { return std::string(Name() ? Name() : "", NameLength); }
    std::string ExtraText() const { return std::string(Extra() ? Extra() : "", ExtraLength); }
    // The blocks as stored, each followed by a zero byte. The name is null only before one
    // is read or assigned; the extra field is null when empty.
    const char* Name() const { return blocks_.get(); }
    const char* Extra() const {
        return ExtraLength > 0 && blocks_ ? blocks_.get() + NameLength + 1 : nullptr;
    }

    // The sizes as the Zip64 block gives them where the 32-bit field is the escape.
    uint64_t PackedSize = 0;
    uint64_t UnpackedSize = 0;
    uint32_t Crc = 0;
    uint16_t NeededVersion = 0;
    uint16_t FlagBits = 0;
    uint16_t Method = 0;
    uint16_t DosTime = 0;
    uint16_t DosDate = 0;
    uint16_t CommentLength = 0; // central records only
    uint16_t NameLength = 0;
    uint16_t ExtraLength = 0;
    // TZip64Field bits of the fields the record held as escapes when read: written back
    // the same way, so that a rewrite keeps the record's form.
    uint8_t Zip64Fields = 0;
    // The TZip64Field bit of the first escaped field the Zip64 block fails: too short to
    // hold it, or (with kZip64OutOfRange) a value beyond what a stream position holds.
    // The field keeps its escape, or the largest position; RefuseZip64Fault names it.
    uint8_t Zip64Fault = 0;

    // The comment as it stands; empty when absent.
    std::string CommentText() const;
    // Replaces the blocks, taken from arena when given; the lengths follow them.
    void SetBlocks(const std::string& name, const std::string& extra, const std::string& comment,
                   TAbBlockArena* arena = nullptr);
    // Takes blocks laid out as SetBlocks lays them out (at an even address), which their
    // owner keeps for as long as this header is used: for a record written from them.
    void ShareBlocks(char* blocks, uint16_t nameLength, uint16_t extraLength,
                     uint16_t commentLength);

  protected:
    const char* CommentStart() const;
};

class TAbZipLocalFileHeader : public TAbZipFileHeader {
  public:
    void ReadRecord(TStream& stream);
    // Both sizes go to the Zip64 block when either needs it or the record had one.
    void WriteRecord(TStream& stream) const;
    // Whether the sizes stand in a Zip64 block (and a descriptor has 8-byte sizes).
    bool NeedsZip64() const;
    // Raises EAbZipBadZip64 naming the field of Zip64Fault, and its value, for the entry
    // of this name; nothing when the block was sound.
    void RefuseZip64Fault(const std::string& name) const;
};

class TAbZipDirectoryFileHeader : public TAbZipFileHeader {
  public:
    // The blocks go to arena when given.
    void ReadRecord(TStream& stream, TAbBlockArena* arena = nullptr);
    // Values from 0xFFFFFFFF up, and fields read as escapes, go to the Zip64 block.
    void WriteRecord(TStream& stream) const;
    // TZip64Field bits of the fields that WriteRecord puts into the Zip64 block.
    uint8_t Zip64FieldsToWrite() const;
    // Null when the entry has no comment.
    const char* Comment() const;
    void AssignComment(const std::string& text);
    // As for the local header.
    void RefuseZip64Fault(const std::string& name) const;

    uint16_t MadeByVersion = 0;
    uint16_t StartDisk = 0;
    uint16_t InternalAttributes = 0;
    uint32_t ExternalAttributes = 0;
    uint64_t LocalHeaderOffset = 0;

  private:
    void ReadZip64Block();
};

// The end of the central directory. Counts, size and offset are those of the Zip64 end
// record when the archive has one.
class TAbZipDirectoryFileFooter {
  public:
    bool SignatureMatches() const { return Signature == ExpectedSignature; }
    // The classic record at the stream's position.
    void ReadRecord(TStream& stream);
    // The values of a Zip64 end record at the stream's position (EAbZipInvalid when it is
    // not one).
    void ReadZip64Record(TStream& stream);
    // The Zip64 end record and its locator (when needed), then the classic record.
    // position: where the first byte goes, on the disk the record is on.
    void WriteRecord(TStream& stream, int64_t position = 0) const;
    // Whether a value does not fit the classic record.
    bool NeedsZip64() const;
    // Bytes WriteRecord writes.
    int64_t WrittenSize() const;

    const uint32_t ExpectedSignature = kEndOfCentralDirectorySignature;
    uint32_t Signature = 0;
    uint16_t ThisDisk = 0;
    uint16_t CatalogDisk = 0;
    uint64_t DiskEntryCount = 0;
    uint64_t TotalEntryCount = 0;
    uint64_t CatalogSize = 0;
    uint64_t CatalogOffset = 0;
    uint16_t CommentLength = 0;
    TAbRecordBlock Comment;
};

// Where the Zip64 end record is, from the locator right before the classic end record at
// endRecordPosition; -1 when there is no locator.
int64_t Zip64EndRecordPosition(TStream& stream, int64_t endRecordPosition);

class TAbZipDataDescriptor {
  public:
    // 4-byte sizes, or 8-byte ones with wide.
    void WriteRecord(TStream& stream, bool wide = false) const;

    uint32_t Crc = 0;
    uint64_t PackedSize = 0;
    uint64_t UnpackedSize = 0;
};

// A set marker: the 32-bit signature alone, little-endian as in every record.
void WriteSignature(TStream& stream, uint32_t signature);

// 0-based index of the first occurrence of pattern in buffer, or -1.
int32_t FindBytes(const uint8_t* buffer, int32_t length, const uint8_t* pattern,
                  int32_t patternLength);
// Position of the end record's signature, with the stream positioned there; or -1.
// checkedOnly: only a record whose directory checks out, never the fallback (volumes of a
// set, whose entry data may hold a stray signature).
int64_t FindEndOfDirectory(TStream& stream, bool checkedOnly = false);
