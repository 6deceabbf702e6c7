#include "zip/ZipRecords.h"

#include "base/Exceptions.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kRecordBufferSize = 4096;

// Reads a record through a read-ahead buffer; on destruction the bytes read ahead but not
// used are given back, so the stream stands right after the record whatever happened.
class TRecordReader {
  public:
    explicit TRecordReader(TStream& stream) : stream_(stream) {}
    ~TRecordReader() {
        // With 4096 bytes buffered and a 56-byte record taken, this seeks back 4040. After a
        // failed Fill both counters are 0 and the stream is left alone.
        if (count_ > used_) stream_.Seek(-static_cast<int64_t>(count_ - used_), soCurrent);
    }

    void Take(void* target, int32_t n) {
        auto* out = static_cast<uint8_t*>(target);
        while (n > 0) {
            // Refilling waits until the buffer is used up, so the bytes to give back all lie in
            // the current buffer. A request for 0 bytes never gets here, so an empty name at the
            // very end of a file is no read error.
            if (used_ == count_) Fill();
            int32_t piece = std::min(n, count_ - used_);
            std::memcpy(out, buffer_ + used_, static_cast<size_t>(piece));
            used_ += piece;
            out += piece;
            n -= piece;
        }
    }
    uint16_t U16() {
        uint8_t b[2];
        Take(b, 2);
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    uint32_t U32() {
        uint8_t b[4];
        Take(b, 4);
        return Le32(b);
    }
    uint64_t U64() {
        uint8_t b[8];
        Take(b, 8);
        return Le64(b);
    }
    std::string Text(uint16_t n) {
        std::string text(n, '\0');
        Take(text.data(), n);
        return text;
    }
    // A zero-terminated block of n bytes.
    TAbRecordBlock Block(uint16_t n) {
        TAbRecordBlock block(new char[static_cast<size_t>(n) + 1]);
        Take(block.get(), n);
        // Even a block of 0 bytes is allocated and terminated, so the result is never null.
        block[n] = '\0';
        return block;
    }

  private:
    void Fill() {
        // A short read is accepted and Take comes back for the rest; a read that brings nothing is
        // an error.
        count_ = stream_.Read(buffer_, kRecordBufferSize);
        used_ = 0;
        if (count_ <= 0) {
            // Restores used_ == count_, the sign of an empty buffer, in case Read returned a
            // negative count.
            count_ = 0;
            throw EReadError();
        }
    }

    TStream& stream_;
    uint8_t buffer_[kRecordBufferSize];
    int32_t count_ = 0;
    int32_t used_ = 0;
};

// Collects a record and writes it to the stream in one piece.
class TRecordWriter {
  public:
    void U16(uint16_t v) { Bytes(&v, 2); }
    void U32(uint32_t v) { Bytes(&v, 4); }
    void U64(uint64_t v) { Bytes(&v, 8); }
    void Bytes(const void* data, size_t n) {
        // An absent name or comment comes as a null pointer with length 0 and must not reach the
        // pointer arithmetic below.
        if (n == 0) return;
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
    }
    void Flush(TStream& stream) {
        stream.WriteBuffer(bytes_.data(), static_cast<int32_t>(bytes_.size()));
    }
    std::string Text() const { return std::string(bytes_.begin(), bytes_.end()); }

  private:
    std::vector<uint8_t> bytes_;
};

// U16, U32 and U64 of TRecordWriter copy values straight from memory, which gives the format's
// byte order on a little-endian machine alone.
static_assert(std::endian::native == std::endian::little, "records are written as stored");

// These fields take 26 bytes: with the signature they make the 30 of a local header, and with the
// central header's own 16 bytes its 46. The packed size comes first here, whereas a Zip64 block
// starts with the unpacked one.
void ReadCommonFields(TRecordReader& r, TAbZipFileHeader& h) {
    h.NeededVersion = r.U16();
    h.FlagBits = r.U16();
    h.Method = r.U16();
    h.DosTime = r.U16();
    h.DosDate = r.U16();
    h.Crc = r.U32();
    h.PackedSize = r.U32();
    h.UnpackedSize = r.U32();
    h.NameLength = r.U16();
    h.ExtraLength = r.U16();
    // Cleared so that a header object read a second time keeps no bits of its former record; the
    // central header adds its offset and disk bits after this call.
    h.Zip64Fields = 0;
    if (h.UnpackedSize == kZip64Escape) h.Zip64Fields |= z64Unpacked;
    if (h.PackedSize == kZip64Escape) h.Zip64Fields |= z64Packed;
}

// The fields of a header up to the name and extra field lengths, with the sizes named by
// zip64 written as escapes.
void WriteCommonFields(TRecordWriter& w, const TAbZipFileHeader& h, uint8_t zip64,
                       uint16_t extraLength) {
    // The version is raised but never lowered: 20 becomes 45 with Zip64 fields, 63 stays 63.
    w.U16(zip64 != 0 ? std::max(h.NeededVersion, kZip64NeededVersion) : h.NeededVersion);
    w.U16(h.FlagBits);
    w.U16(h.Method);
    w.U16(h.DosTime);
    w.U16(h.DosDate);
    w.U32(h.Crc);
    // The cast loses nothing as long as zip64 names every size from 0xFFFFFFFF up, which both
    // WriteRecord methods see to.
    w.U32((zip64 & z64Packed) ? kZip64Escape : static_cast<uint32_t>(h.PackedSize));
    w.U32((zip64 & z64Unpacked) ? kZip64Escape : static_cast<uint32_t>(h.UnpackedSize));
    w.U16(h.NameLength);
    // The length is passed in because the extra field written may have gained a Zip64 block that
    // h.ExtraLength does not count.
    w.U16(extraLength);
}

// The values of a Zip64 block, taken in the block's order. The first escaped field
// (field non-zero) the block is too short for, or whose value is beyond what a stream
// position holds, is the block's fault: Go's reader rejects the first, libarchive names
// the field of the second, and neither guesses.
class TZip64BlockReader {
  public:
    explicit TZip64BlockReader(const std::string& block) : block_(block) {}
    // False when the block is too short for the value. A value out of range is taken as
    // the largest position, which no data lies at.
    bool Take(uint64_t& value, size_t width, uint8_t field) {
        if (at_ + width > block_.size()) {
            if (fault_ == 0) fault_ = field;
            return false;
        }
        const auto* p = reinterpret_cast<const uint8_t*>(block_.data() + at_);
        value = width == 8 ? Le64(p) : Le32(p);
        if (value > INT64_MAX) {
            if (fault_ == 0 && field != 0) fault_ = field | kZip64OutOfRange;
            value = INT64_MAX;
        }
        at_ += width;
        return true;
    }
    uint8_t Fault() const { return fault_; }

  private:
    const std::string& block_;
    size_t at_ = 0;
    uint8_t fault_ = 0;
};

// Raises EAbZipBadZip64 for the fault of a header whose Zip64 block is block, the faulty
// field's value standing at position in it.
void RaiseZip64Fault(uint8_t fault, const std::string& name, const std::string& block,
                     size_t position) {
    const uint8_t field = fault & ~kZip64OutOfRange;
    const char* fieldName = field == z64Unpacked ? "uncompressed size"
                            : field == z64Packed ? "compressed size"
                            : field == z64Offset ? "local header offset"
                                                 : "disk number";
    if ((fault & kZip64OutOfRange) == 0) throw EAbZipBadZip64(name, std::string(fieldName));
    throw EAbZipBadZip64(std::string(fieldName),
                         Le64(reinterpret_cast<const uint8_t*>(block.data() + position)));
}

// Where an escaped field's value stands in a block holding only the escaped fields, in
// their fixed order (8 bytes each before the disk number).
size_t EscapedFieldPosition(uint8_t escaped, uint8_t field) {
    return 8 *
           static_cast<size_t>(std::popcount(static_cast<unsigned>(escaped & (field - 1) & 0x07)));
}

// A Zip64 block holding the given fields, in the block's order.
std::string Zip64Block(uint8_t fields, uint64_t unpacked, uint64_t packed, uint64_t offset,
                       uint32_t disk) {
    // Both sizes give 16 bytes, an offset alone 8, all four fields 28. No field names are stored,
    // so a reader can tell the values apart only by the escapes in the header.
    TRecordWriter w;
    if (fields & z64Unpacked) w.U64(unpacked);
    if (fields & z64Packed) w.U64(packed);
    if (fields & z64Offset) w.U64(offset);
    if (fields & z64Disk) w.U32(disk);
    return w.Text();
}

// The extra field with its Zip64 block holding the fields named; as it is when none is.
std::string ExtraWithZip64(const std::string& extra, uint8_t fields, std::string block) {
    return fields == 0 ? extra : ReplaceExtraBlock(extra, kZip64ExtraId, block);
}

} // namespace

uint8_t ImplodeWindowCodeOf(uint16_t method, uint16_t flagBits) {
    if ((method & 0xFF) != kMethodImploded) return 0;
    return (flagBits & kFlagImplode8kDictionary) ? 2 : 1;
}

uint8_t ImplodeTreeCountOf(uint16_t method, uint16_t flagBits) {
    if ((method & 0xFF) != kMethodImploded) return 0;
    return (flagBits & kFlagImplodeLiteralTree) ? 3 : 2;
}

uint8_t TAbZipFileHeader::ImplodeWindowCode() const {
    return ImplodeWindowCodeOf(Method, FlagBits);
}

uint8_t TAbZipFileHeader::ImplodeTreeCount() const {
    return ImplodeTreeCountOf(Method, FlagBits);
}

void TAbZipFileHeader::AssignName(const std::string& text) {
    // The other two blocks are passed as copies, because SetBlocks frees the allocation they come
    // from. Without a zero byte, find gives npos and substr takes the whole text.
    SetBlocks(text.substr(0, text.find('\0')), ExtraText(), CommentText());
}

void TAbZipFileHeader::AssignExtra(const std::string& text) {
    SetBlocks(NameText(), text, CommentText());
}

const char* TAbZipFileHeader::CommentStart() const {
    // Skips the name, the extra field and their zero bytes: with a 5-byte name and a 4-byte extra
    // field the comment starts at 11.
    return CommentLength > 0 && blocks_ ? blocks_.get() + NameLength + 1 + ExtraLength + 1
                                        : nullptr;
}

namespace {

constexpr size_t kArenaChunk = 256 << 10;

} // namespace

void* TAbBlockArena::Allocate(size_t size, size_t align) {
    used_ = (used_ + align - 1) & ~(align - 1);
    if (chunks_.empty() || used_ + size > capacity_) {
        // A piece larger than a chunk gets a chunk of its own.
        const size_t bytes = std::max(size, kArenaChunk);
        const size_t units = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
        chunks_.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(units));
        capacity_ = units * sizeof(std::max_align_t);
        used_ = 0;
    }
    void* piece = reinterpret_cast<char*>(chunks_.back().get()) + used_;
    used_ += size;
    return piece;
}

void TAbBlockArena::Clear() {
    chunks_.clear();
    used_ = capacity_ = 0;
}

std::string TAbZipFileHeader::CommentText() const {
    return CommentStart() ? std::string(CommentStart(), CommentLength) : std::string();
}

uint16_t RecordBlockLength(const std::string& block) {
    return static_cast<uint16_t>(std::min<size_t>(block.size(), kLongestComment));
}

size_t RecordBlocksSize(uint16_t nameLength, uint16_t extraLength, uint16_t commentLength) {
    // Empty blocks at the end are never looked at: their lengths say so.
    return size_t{nameLength} + 1 +
           (extraLength > 0 || commentLength > 0 ? size_t{extraLength} + 1 : 0) +
           (commentLength > 0 ? size_t{commentLength} + 1 : 0);
}

void WriteRecordBlocks(char* at, const std::string& name, const std::string& extra,
                       const std::string& comment) {
    const uint16_t commentLength = RecordBlockLength(comment);
    const uint16_t extraLength = RecordBlockLength(extra);
    const int count = commentLength > 0 ? 3 : extraLength > 0 ? 2 : 1;
    const std::pair<const std::string*, uint16_t> parts[] = {
        {&name, RecordBlockLength(name)}, {&extra, extraLength}, {&comment, commentLength}};
    for (int i = 0; i < count; ++i) {
        std::memcpy(at, parts[i].first->data(), parts[i].second);
        at[parts[i].second] = '\0';
        at += parts[i].second + 1;
    }
}

void TAbZipFileHeader::SetBlocks(const std::string& name, const std::string& extra,
                                 const std::string& comment, TAbBlockArena* arena) {
    const uint16_t nameLength = RecordBlockLength(name), extraLength = RecordBlockLength(extra),
                   commentLength = RecordBlockLength(comment);
    const size_t size = RecordBlocksSize(nameLength, extraLength, commentLength);
    char* blocks = arena ? static_cast<char*>(arena->Allocate(size, 2)) : new char[size];
    WriteRecordBlocks(blocks, name, extra, comment);
    if (arena)
        blocks_.Borrow(blocks);
    else
        blocks_.Own(blocks);
    NameLength = nameLength;
    ExtraLength = extraLength;
    CommentLength = commentLength;
}

void TAbZipFileHeader::ShareBlocks(char* blocks, uint16_t nameLength, uint16_t extraLength,
                                   uint16_t commentLength) {
    blocks_.Borrow(blocks);
    NameLength = nameLength;
    ExtraLength = extraLength;
    CommentLength = commentLength;
}

void TAbZipLocalFileHeader::ReadRecord(TStream& stream) {
    uint32_t signature;
    {
        TRecordReader r(stream);
        signature = r.U32();
        ReadCommonFields(r, *this);
        std::string name = r.Text(NameLength);
        SetBlocks(name, r.Text(ExtraLength), "");
    }
    if (signature != kLocalFileHeaderSignature) throw EAbZipInvalid();
    if (Zip64Fields == 0) return;
    std::optional<std::string> block = FindExtraBlock(ExtraText(), kZip64ExtraId);
    if (!block) return;
    // A local block holds both sizes when either is escaped; some writers put only the
    // escaped ones.
    TZip64BlockReader r(*block);
    uint64_t unpacked = 0, packed = 0;
    const uint8_t escapedUnpacked = Zip64Fields & z64Unpacked,
                  escapedPacked = Zip64Fields & z64Packed;
    bool complete = true;
    if (block->size() >= 16) {
        r.Take(unpacked, 8, escapedUnpacked);
        r.Take(packed, 8, escapedPacked);
    } else {
        complete = (!escapedUnpacked || r.Take(unpacked, 8, escapedUnpacked)) &&
                   (!escapedPacked || r.Take(packed, 8, escapedPacked));
    }
    Zip64Fault = r.Fault();
    if (!complete) return;
    if (escapedUnpacked) UnpackedSize = unpacked;
    if (escapedPacked) PackedSize = packed;
}

void TAbZipLocalFileHeader::RefuseZip64Fault(const std::string& name) const {
    if (Zip64Fault == 0) return;
    const std::string block = FindExtraBlock(ExtraText(), kZip64ExtraId).value_or("");
    const uint8_t field = Zip64Fault & ~kZip64OutOfRange;
    const size_t position = block.size() >= 16 ? (field == z64Unpacked ? 0 : 8)
                                               : EscapedFieldPosition(Zip64Fields, field);
    RaiseZip64Fault(Zip64Fault, name, block, position);
}

bool TAbZipLocalFileHeader::NeedsZip64() const {
    // A size of exactly 0xFFFFFFFF counts too, as it would be read back as an escape.
    return Zip64Fields != 0 || PackedSize >= kZip64Escape || UnpackedSize >= kZip64Escape;
}

void TAbZipLocalFileHeader::WriteRecord(TStream& stream) const {
    const uint8_t fields = NeedsZip64() ? z64Unpacked | z64Packed : 0;
    // Built before the header fields, because its final length is written ahead of it. Offset and
    // disk are passed as 0, their bits never being set in a local header.
    const std::string extra =
        ExtraWithZip64(ExtraText(), fields, Zip64Block(fields, UnpackedSize, PackedSize, 0, 0));
    TRecordWriter w;
    w.U32(kLocalFileHeaderSignature);
    WriteCommonFields(w, *this, fields, static_cast<uint16_t>(extra.size()));
    w.Bytes(Name(), Name() ? NameLength : 0);
    w.Bytes(extra.data(), extra.size());
    w.Flush(stream);
}

void TAbZipDirectoryFileHeader::ReadRecord(TStream& stream, TAbBlockArena* arena) {
    uint32_t signature;
    {
        TRecordReader r(stream);
        signature = r.U32();
        MadeByVersion = r.U16();
        ReadCommonFields(r, *this);
        CommentLength = r.U16();
        StartDisk = r.U16();
        InternalAttributes = r.U16();
        ExternalAttributes = r.U32();
        LocalHeaderOffset = r.U32();
        std::string name = r.Text(NameLength);
        std::string extra = r.Text(ExtraLength);
        SetBlocks(name, extra, r.Text(CommentLength), arena);
    }
    if (signature != kCentralFileHeaderSignature) throw EAbZipInvalid();
    if (LocalHeaderOffset == kZip64Escape) Zip64Fields |= z64Offset;
    if (StartDisk == kZip64Escape16) Zip64Fields |= z64Disk;
    if (Zip64Fields != 0) ReadZip64Block();
}

// Only the escaped fields are in the block, in its fixed order; a field the block is too
// short for keeps its escape, which no data lies at, and is the header's fault.
void TAbZipDirectoryFileHeader::ReadZip64Block() {
    std::optional<std::string> block = FindExtraBlock(ExtraText(), kZip64ExtraId);
    if (!block) return;
    TZip64BlockReader r(*block);
    uint64_t value = 0;
    if ((Zip64Fields & z64Unpacked) && r.Take(value, 8, z64Unpacked)) UnpackedSize = value;
    if ((Zip64Fields & z64Packed) && r.Take(value, 8, z64Packed)) PackedSize = value;
    if ((Zip64Fields & z64Offset) && r.Take(value, 8, z64Offset)) LocalHeaderOffset = value;
    if ((Zip64Fields & z64Disk) && r.Take(value, 4, z64Disk) && value < kZip64Escape16)
        StartDisk = static_cast<uint16_t>(value);
    Zip64Fault = r.Fault();
}

void TAbZipDirectoryFileHeader::RefuseZip64Fault(const std::string& name) const {
    if (Zip64Fault == 0) return;
    const std::string block = FindExtraBlock(ExtraText(), kZip64ExtraId).value_or("");
    RaiseZip64Fault(Zip64Fault, name, block,
                    EscapedFieldPosition(Zip64Fields, Zip64Fault & ~kZip64OutOfRange));
}

uint8_t CentralZip64Fields(uint8_t readFields, uint64_t unpacked, uint64_t packed,
                           uint64_t offset) {
    uint8_t fields = readFields;
    if (unpacked >= kZip64Escape) fields |= z64Unpacked;
    if (packed >= kZip64Escape) fields |= z64Packed;
    if (offset >= kZip64Escape) fields |= z64Offset;
    return fields;
}

uint8_t TAbZipDirectoryFileHeader::Zip64FieldsToWrite() const {
    return CentralZip64Fields(Zip64Fields, UnpackedSize, PackedSize, LocalHeaderOffset);
}

void TAbZipDirectoryFileHeader::WriteRecord(TStream& stream) const {
    // One set of bits decides the block's contents, the needed version and the escapes. They have
    // to agree, or a reader would assign the block's values to the wrong fields.
    const uint8_t fields = Zip64FieldsToWrite();
    const std::string extra = ExtraWithZip64(
        ExtraText(), fields,
        Zip64Block(fields, UnpackedSize, PackedSize, LocalHeaderOffset, StartDisk));
    TRecordWriter w;
    w.U32(kCentralFileHeaderSignature);
    w.U16(MadeByVersion);
    WriteCommonFields(w, *this, fields, static_cast<uint16_t>(extra.size()));
    w.U16(CommentLength);
    w.U16((fields & z64Disk) ? kZip64Escape16 : StartDisk);
    w.U16(InternalAttributes);
    w.U32(ExternalAttributes);
    w.U32((fields & z64Offset) ? kZip64Escape : static_cast<uint32_t>(LocalHeaderOffset));
    w.Bytes(Name(), Name() ? NameLength : 0);
    w.Bytes(extra.data(), extra.size());
    w.Bytes(Comment(), Comment() ? CommentLength : 0);
    w.Flush(stream);
}

const char* TAbZipDirectoryFileHeader::Comment() const {
    return CommentStart();
}

void TAbZipDirectoryFileHeader::AssignComment(const std::string& text) {
    SetBlocks(NameText(), ExtraText(), text);
}

void TAbZipDirectoryFileFooter::ReadRecord(TStream& stream) {
    {
        TRecordReader r(stream);
        Signature = r.U32();
        ThisDisk = r.U16();
        CatalogDisk = r.U16();
        DiskEntryCount = r.U16();
        TotalEntryCount = r.U16();
        CatalogSize = r.U32();
        CatalogOffset = r.U32();
        CommentLength = r.U16();
        try {
            Comment = r.Block(CommentLength);
        } catch (const EReadError&) {
            // The record itself was there: what is missing is the end of the file.
            if (SignatureMatches()) throw EAbZipCommentTruncated();
            throw;
        }
    }
    if (!SignatureMatches()) throw EAbZipInvalid();
}

// Takes the 56 fixed bytes and stops before any extensible data. The values go into locals first,
// so a wrong signature or a short stream leaves those of the classic record untouched.
void TAbZipDirectoryFileFooter::ReadZip64Record(TStream& stream) {
    uint32_t signature;
    {
        TRecordReader r(stream);
        signature = r.U32();
        r.U64(); // size of the rest of the record
        r.U16(); // version made by
        r.U16(); // version needed
        const uint32_t thisDisk = r.U32();
        const uint32_t catalogDisk = r.U32();
        const uint64_t diskEntries = r.U64();
        const uint64_t totalEntries = r.U64();
        const uint64_t catalogSize = r.U64();
        const uint64_t catalogOffset = r.U64();
        if (signature == kZip64EndRecordSignature) {
            // Disk numbers beyond the classic range name no disk the engine can open.
            if (thisDisk < kZip64Escape16) ThisDisk = static_cast<uint16_t>(thisDisk);
            if (catalogDisk < kZip64Escape16) CatalogDisk = static_cast<uint16_t>(catalogDisk);
            DiskEntryCount = diskEntries;
            TotalEntryCount = totalEntries;
            // Size and offset are limited to what a signed stream position holds; the counts above
            // are kept in full.
            CatalogSize = std::min<uint64_t>(catalogSize, INT64_MAX);
            CatalogOffset = std::min<uint64_t>(catalogOffset, INT64_MAX);
        }
    }
    if (signature != kZip64EndRecordSignature) throw EAbZipInvalid();
}

bool TAbZipDirectoryFileFooter::NeedsZip64() const {
    // 65534 entries still fit the classic record; 65535 do not, as that count is the escape.
    return DiskEntryCount >= kZip64Escape16 || TotalEntryCount >= kZip64Escape16 ||
           CatalogSize >= kZip64Escape || CatalogOffset >= kZip64Escape;
}

int64_t TAbZipDirectoryFileFooter::WrittenSize() const {
    // Has to stay in step with WriteRecord: a 5-byte comment gives 27 bytes, or 103 with the Zip64
    // record and locator.
    return (NeedsZip64() ? kZip64EndRecordSize + kZip64LocatorSize : 0) + kEndRecordSize +
           CommentLength;
}

void TAbZipDirectoryFileFooter::WriteRecord(TStream& stream, int64_t position) const {
    const bool zip64 = NeedsZip64();
    TRecordWriter w;
    if (zip64) {
        w.U32(kZip64EndRecordSignature);
        // The stored size leaves out the signature and this field itself: 56 - 12 = 44.
        w.U64(kZip64EndRecordSize - 12);
        w.U16(kZip64NeededVersion);
        w.U16(kZip64NeededVersion);
        w.U32(ThisDisk);
        w.U32(CatalogDisk);
        w.U64(DiskEntryCount);
        w.U64(TotalEntryCount);
        w.U64(CatalogSize);
        w.U64(CatalogOffset);
        w.U32(kZip64LocatorSignature);
        w.U32(ThisDisk);
        // The Zip64 record is the first thing written, so the locator points at position itself; a
        // wrong position makes the record unfindable.
        w.U64(static_cast<uint64_t>(position));
        // The number of disks, which are counted from 0. Widened first, so that disk 65535 gives
        // 65536.
        w.U32(uint32_t{ThisDisk} + 1);
    }
    // Once the Zip64 record is written, all counts, the size and the offset become escapes here,
    // even those that would fit.
    auto count16 = [zip64](uint64_t count) {
        return zip64 ? kZip64Escape16 : static_cast<uint16_t>(count);
    };
    auto value32 = [zip64](uint64_t value) {
        return zip64 ? kZip64Escape : static_cast<uint32_t>(value);
    };
    w.U32(ExpectedSignature);
    w.U16(ThisDisk);
    w.U16(CatalogDisk);
    w.U16(count16(DiskEntryCount));
    w.U16(count16(TotalEntryCount));
    w.U32(value32(CatalogSize));
    w.U32(value32(CatalogOffset));
    w.U16(CommentLength);
    w.Bytes(Comment.get(), Comment ? CommentLength : 0);
    w.Flush(stream);
}

int64_t Zip64EndRecordPosition(TStream& stream, int64_t endRecordPosition) {
    // No room for a locator before the end record. Past this point the stream is moved, so a
    // caller has to seek before reading on.
    if (endRecordPosition < kZip64LocatorSize) return -1;
    uint8_t locator[kZip64LocatorSize];
    stream.Seek(endRecordPosition - kZip64LocatorSize, soBeginning);
    if (stream.Read(locator, kZip64LocatorSize) != kZip64LocatorSize ||
        Le32(locator) != kZip64LocatorSignature)
        return -1;
    // The position stands at byte 8, after the signature and a disk number that is not looked at.
    // Without the limit a stored value of all one bits would become -1 and pass for a missing
    // locator.
    return static_cast<int64_t>(std::min<uint64_t>(Le64(locator + 8), INT64_MAX));
}

namespace {

// The one walk over an extra field's blocks (id, length, data): where the block of this
// id starts, with its data's length; nullopt when no whole block has it. The walk stops
// at a block that runs past the field's end.
std::optional<std::pair<size_t, size_t>> LocateExtraBlock(const std::string& extra, uint16_t id) {
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(extra.data() + at);
        const size_t length = Le16(p + 2);
        if (at + 4 + length > extra.size()) return std::nullopt;
        if (Le16(p) == id) return std::pair{at, length};
        at += 4 + length;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> FindExtraBlock(const std::string& extra, uint16_t id) {
    const auto found = LocateExtraBlock(extra, id);
    if (!found) return std::nullopt;
    return extra.substr(found->first + 4, found->second);
}

std::string ReplaceExtraBlock(const std::string& extra, uint16_t id,
                              const std::optional<std::string>& data) {
    std::string block;
    if (data) {
        TRecordWriter w;
        w.U16(id);
        w.U16(static_cast<uint16_t>(data->size()));
        block = w.Text() + *data;
    }
    const auto found = LocateExtraBlock(extra, id);
    if (!found) return block + extra;
    const auto [at, length] = *found;
    return extra.substr(0, at) + block + extra.substr(at + 4 + length);
}

void WriteSignature(TStream& stream, uint32_t signature) {
    TRecordWriter w;
    w.U32(signature);
    w.Flush(stream);
}

void TAbZipDataDescriptor::WriteRecord(TStream& stream, bool wide) const {
    // Writes 12 bytes, or 20 when wide, without a signature in front.
    TRecordWriter w;
    w.U32(Crc);
    if (wide) {
        w.U64(PackedSize);
        w.U64(UnpackedSize);
    } else {
        w.U32(static_cast<uint32_t>(PackedSize));
        w.U32(static_cast<uint32_t>(UnpackedSize));
    }
    w.Flush(stream);
}

int32_t FindBytes(const uint8_t* buffer, int32_t length, const uint8_t* pattern,
                  int32_t patternLength) {
    // An empty pattern matches nowhere. For 10 bytes and a pattern of 4 the loop below tries
    // starts 0 to 6.
    if (patternLength == 0 || length < patternLength) return -1;
    for (int32_t i = 0; i + patternLength <= length; ++i)
        if (std::memcmp(buffer + i, pattern, static_cast<size_t>(patternLength)) == 0) return i;
    return -1;
}

namespace {

// Whether the end record in record (its fixed part, found at position) is whole and points
// at a central directory that is there: a central header where it says the directory
// starts, or no header at all where it says there are none. A directory on an earlier
// disk cannot be checked from here and is taken on trust.
bool DirectoryChecksOut(TStream& stream, const uint8_t* record, int64_t position, int64_t size) {
    const uint16_t thisDisk = Le16(record + 4);
    const uint16_t catalogDisk = Le16(record + 6);
    const uint16_t diskEntries = Le16(record + 8);
    const uint16_t totalEntries = Le16(record + 10);
    const uint32_t catalogSize = Le32(record + 12);
    const uint32_t catalogOffset = Le32(record + 16);
    const uint16_t commentLength = Le16(record + 20);
    // Bytes after the comment are allowed, a comment running past the end of the file is not.
    if (position + kEndRecordSize + commentLength > size) return false;
    if (thisDisk != catalogDisk) return catalogDisk < thisDisk;
    // Added in 64 bits, since two 32-bit values could wrap and seem to end before the record.
    if (int64_t{catalogOffset} + catalogSize > position) return false;
    if (diskEntries == 0 && totalEntries == 0) return catalogSize == 0;
    uint8_t signature[4];
    stream.Seek(catalogOffset, soBeginning);
    return stream.Read(signature, 4) == 4 && Le32(signature) == kCentralFileHeaderSignature;
}

} // namespace

// Every position that leaves room for a whole record, as far back as the longest comment
// reaches, is a candidate. Common readers take the one nearest the end whose directory is
// where it says (a comment may hold the signature, bytes may follow the record); when none
// checks out, the nearest one is still taken so that a damaged archive reports its damage,
// unless only a record that checks out will do.
int64_t FindEndOfDirectory(TStream& stream, bool checkedOnly) {
    const int64_t size = stream.Size();
    if (size < kEndRecordSize) return -1;
    // The longest comment puts the record 65557 bytes before the end: a file of 100000 bytes is
    // searched from 34443, a shorter one than that reach from 0.
    const int64_t low = std::max<int64_t>(0, size - kEndRecordSize - kLongestComment);
    std::vector<uint8_t> tail(static_cast<size_t>(size - low));
    stream.Seek(low, soBeginning);
    const int32_t got = stream.Read(tail.data(), static_cast<int32_t>(tail.size()));
    int64_t fallback = -1;
    // Starts 22 bytes before the end of what was read, so every candidate has its whole fixed part
    // in tail. If fewer than 22 bytes came, the loop does not run.
    for (int64_t at = got - kEndRecordSize; at >= 0; --at) {
        const uint8_t* record = tail.data() + at;
        if (Le32(record) != kEndOfCentralDirectorySignature) continue;
        // The walk goes from the end backwards, so the first signature met is the nearest one and
        // later ones do not replace it.
        if (fallback == -1 && !checkedOnly) fallback = low + at;
        // DirectoryChecksOut may have moved the stream to the directory, so it is set back to the
        // record here.
        if (DirectoryChecksOut(stream, record, low + at, size)) return stream.Seek(low + at, soBeginning);
    }
    if (fallback != -1) stream.Seek(fallback, soBeginning);
    return fallback;
}
