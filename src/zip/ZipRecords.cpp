#include "zip/ZipRecords.h"

#include "base/Exceptions.h"

#include <algorithm>
#include <bit>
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
        if (count_ > used_) stream_.Seek(-static_cast<int64_t>(count_ - used_), soCurrent);
    }

    void Take(void* target, int32_t n) {
        auto* out = static_cast<uint8_t*>(target);
        while (n > 0) {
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
        return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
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
        block[n] = '\0';
        return block;
    }

  private:
    void Fill() {
        count_ = stream_.Read(buffer_, kRecordBufferSize);
        used_ = 0;
        if (count_ <= 0) {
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
    void Bytes(const void* data, size_t n) {
        if (n == 0) return;
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
    }
    void Flush(TStream& stream) {
        stream.WriteBuffer(bytes_.data(), static_cast<int32_t>(bytes_.size()));
    }

  private:
    std::vector<uint8_t> bytes_;
};

static_assert(std::endian::native == std::endian::little, "records are written as stored");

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
}

void WriteCommonFields(TRecordWriter& w, const TAbZipFileHeader& h) {
    w.U16(h.NeededVersion);
    w.U16(h.FlagBits);
    w.U16(h.Method);
    w.U16(h.DosTime);
    w.U16(h.DosDate);
    w.U32(h.Crc);
    w.U32(h.PackedSize);
    w.U32(h.UnpackedSize);
    w.U16(h.NameLength);
    w.U16(h.ExtraLength);
}

} // namespace

uint8_t TAbZipFileHeader::ImplodeWindowCode() const {
    if ((Method & 0xFF) != kMethodImploded) return 0;
    return (FlagBits & kFlagImplode8kDictionary) ? 2 : 1;
}

uint8_t TAbZipFileHeader::ImplodeTreeCount() const {
    if ((Method & 0xFF) != kMethodImploded) return 0;
    return (FlagBits & kFlagImplodeLiteralTree) ? 3 : 2;
}

void TAbZipFileHeader::AssignName(const std::string& text) {
    SetBlocks(text.substr(0, text.find('\0')), ExtraText(), CommentText());
}

void TAbZipFileHeader::AssignExtra(const std::string& text) {
    SetBlocks(NameText(), text, CommentText());
}

const char* TAbZipFileHeader::CommentStart() const {
    return CommentLength > 0 && blocks_ ? blocks_.get() + NameLength + 1 + ExtraLength + 1
                                        : nullptr;
}

std::string TAbZipFileHeader::CommentText() const {
    return CommentStart() ? std::string(CommentStart(), CommentLength) : std::string();
}

void TAbZipFileHeader::SetBlocks(const std::string& name, const std::string& extra,
                                 const std::string& comment) {
    auto lengthOf = [](const std::string& block) {
        return static_cast<uint16_t>(std::min<size_t>(block.size(), kLongestComment));
    };
    const uint16_t nameLength = lengthOf(name), extraLength = lengthOf(extra),
                   commentLength = lengthOf(comment);
    TAbRecordBlock blocks(new char[size_t{nameLength} + extraLength + commentLength + 3]);
    char* at = blocks.get();
    for (auto [block, length] : {std::pair{&name, nameLength}, std::pair{&extra, extraLength},
                                 std::pair{&comment, commentLength}}) {
        std::memcpy(at, block->data(), length);
        at[length] = '\0';
        at += length + 1;
    }
    blocks_ = std::move(blocks);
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
}

void TAbZipLocalFileHeader::WriteRecord(TStream& stream) const {
    TRecordWriter w;
    w.U32(kLocalFileHeaderSignature);
    WriteCommonFields(w, *this);
    w.Bytes(Name(), Name() ? NameLength : 0);
    w.Bytes(Extra(), Extra() ? ExtraLength : 0);
    w.Flush(stream);
}

void TAbZipDirectoryFileHeader::ReadRecord(TStream& stream) {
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
        SetBlocks(name, extra, r.Text(CommentLength));
    }
    if (signature != kCentralFileHeaderSignature) throw EAbZipInvalid();
}

void TAbZipDirectoryFileHeader::WriteRecord(TStream& stream) const {
    TRecordWriter w;
    w.U32(kCentralFileHeaderSignature);
    w.U16(MadeByVersion);
    WriteCommonFields(w, *this);
    w.U16(CommentLength);
    w.U16(StartDisk);
    w.U16(InternalAttributes);
    w.U32(ExternalAttributes);
    w.U32(LocalHeaderOffset);
    w.Bytes(Name(), Name() ? NameLength : 0);
    w.Bytes(Extra(), Extra() ? ExtraLength : 0);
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
        Comment = r.Block(CommentLength);
    }
    if (!SignatureMatches()) throw EAbZipInvalid();
}

void TAbZipDirectoryFileFooter::WriteRecord(TStream& stream) const {
    TRecordWriter w;
    w.U32(ExpectedSignature);
    w.U16(ThisDisk);
    w.U16(CatalogDisk);
    w.U16(DiskEntryCount);
    w.U16(TotalEntryCount);
    w.U32(CatalogSize);
    w.U32(CatalogOffset);
    w.U16(CommentLength);
    w.Bytes(Comment.get(), Comment ? CommentLength : 0);
    w.Flush(stream);
}

void WriteSignature(TStream& stream, uint32_t signature) {
    TRecordWriter w;
    w.U32(signature);
    w.Flush(stream);
}

void TAbZipDataDescriptor::WriteRecord(TStream& stream) const {
    stream.WriteBuffer(&Crc, 4);
    stream.WriteBuffer(&PackedSize, 4);
    stream.WriteBuffer(&UnpackedSize, 4);
}

int32_t FindBytes(const uint8_t* buffer, int32_t length, const uint8_t* pattern,
                  int32_t patternLength) {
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
    if (position + kEndRecordSize + commentLength > size) return false;
    if (thisDisk != catalogDisk) return catalogDisk < thisDisk;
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
    const int64_t low = std::max<int64_t>(0, size - kEndRecordSize - kLongestComment);
    std::vector<uint8_t> tail(static_cast<size_t>(size - low));
    stream.Seek(low, soBeginning);
    const int32_t got = stream.Read(tail.data(), static_cast<int32_t>(tail.size()));
    int64_t fallback = -1;
    for (int64_t at = got - kEndRecordSize; at >= 0; --at) {
        const uint8_t* record = tail.data() + at;
        if (Le32(record) != kEndOfCentralDirectorySignature) continue;
        if (fallback == -1 && !checkedOnly) fallback = low + at;
        if (DirectoryChecksOut(stream, record, low + at, size)) return stream.Seek(low + at, soBeginning);
    }
    if (fallback != -1) stream.Seek(fallback, soBeginning);
    return fallback;
}
