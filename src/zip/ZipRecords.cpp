#include "zip/ZipRecords.h"

#include "base/Exceptions.h"

#include <algorithm>
#include <bit>
#include <cstring>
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

void ReadNameAndExtra(TRecordReader& r, TAbZipFileHeader& h) {
    h.Name = r.Block(h.NameLength);
    h.Extra = h.ExtraLength > 0 ? r.Block(h.ExtraLength) : nullptr;
}

} // namespace

uint8_t TAbZipFileHeader::ImplodeWindowCode() const {
    if ((Method & 0xFF) != 6) return 0;
    return (FlagBits & 2) ? 2 : 1;
}

uint8_t TAbZipFileHeader::ImplodeTreeCount() const {
    if ((Method & 0xFF) != 6) return 0;
    return (FlagBits & 4) ? 3 : 2;
}

void TAbZipFileHeader::AssignName(const std::string& text) {
    std::string t = text.substr(0, text.find('\0'));
    NameLength = static_cast<uint16_t>(t.size());
    Name.reset(new char[static_cast<size_t>(NameLength) + 1]);
    std::memcpy(Name.get(), t.data(), NameLength);
    Name[NameLength] = '\0';
}

void TAbZipFileHeader::AssignExtra(const std::string& text) {
    Extra.reset();
    ExtraLength = static_cast<uint16_t>(text.size());
    if (ExtraLength == 0) return;
    Extra.reset(new char[static_cast<size_t>(ExtraLength) + 1]);
    std::memcpy(Extra.get(), text.data(), ExtraLength);
    Extra[ExtraLength] = '\0';
}

void TAbZipLocalFileHeader::ReadRecord(TStream& stream) {
    {
        TRecordReader r(stream);
        Signature = r.U32();
        ReadCommonFields(r, *this);
        ReadNameAndExtra(r, *this);
    }
    if (!SignatureMatches()) throw EAbZipInvalid();
}

void TAbZipLocalFileHeader::WriteRecord(TStream& stream) const {
    TRecordWriter w;
    w.U32(ExpectedSignature);
    WriteCommonFields(w, *this);
    w.Bytes(Name.get(), Name ? NameLength : 0);
    w.Bytes(Extra.get(), Extra ? ExtraLength : 0);
    w.Flush(stream);
}

void TAbZipDirectoryFileHeader::ReadRecord(TStream& stream) {
    {
        TRecordReader r(stream);
        Signature = r.U32();
        MadeByVersion = r.U16();
        ReadCommonFields(r, *this);
        CommentLength = r.U16();
        StartDisk = r.U16();
        InternalAttributes = r.U16();
        ExternalAttributes = r.U32();
        LocalHeaderOffset = r.U32();
        ReadNameAndExtra(r, *this);
        Comment = CommentLength > 0 ? r.Block(CommentLength) : nullptr;
    }
    if (!SignatureMatches()) throw EAbZipInvalid();
}

void TAbZipDirectoryFileHeader::WriteRecord(TStream& stream) const {
    TRecordWriter w;
    w.U32(ExpectedSignature);
    w.U16(MadeByVersion);
    WriteCommonFields(w, *this);
    w.U16(CommentLength);
    w.U16(StartDisk);
    w.U16(InternalAttributes);
    w.U32(ExternalAttributes);
    w.U32(LocalHeaderOffset);
    w.Bytes(Name.get(), Name ? NameLength : 0);
    w.Bytes(Extra.get(), Extra ? ExtraLength : 0);
    w.Bytes(Comment.get(), Comment ? CommentLength : 0);
    w.Flush(stream);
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

// The search walks back in windows of 28 bytes (then 32, each reaching 4 bytes into the
// one before it, so a signature on a boundary is seen whole): window k covers
// [Size - 28k, Size - 28k + 32), and stops before a window would start at or before 0.
// The first window holding the signature wins, and inside it the lowest offset. Windows
// are read many at a time, which gives the same answer with far fewer reads.
int64_t FindEndOfDirectory(TStream& stream) {
    static const uint8_t signature[4] = {'P', 'K', 5, 6};
    constexpr int64_t kWindowsPerRead = 2048;
    const int64_t size = stream.Size();
    std::vector<uint8_t> block;
    int64_t lastWindowEnd = -1;
    for (int64_t first = 1; 28 * first < size; first += kWindowsPerRead) {
        int64_t last = std::min(first + kWindowsPerRead - 1, (size - 1) / 28);
        int64_t low = size - 28 * last;
        int64_t high = std::min(size, size - 28 * first + 32);
        block.resize(static_cast<size_t>(high - low));
        stream.Seek(low, soBeginning);
        int32_t got = stream.Read(block.data(), static_cast<int32_t>(block.size()));
        for (int64_t k = first; k <= last; ++k) {
            int64_t start = size - 28 * k;
            int64_t length = std::min<int64_t>(k == 1 ? 28 : 32, low + got - start);
            lastWindowEnd = start + std::max<int64_t>(length, 0);
            int32_t i =
                FindBytes(block.data() + (start - low), static_cast<int32_t>(length), signature, 4);
            if (i != -1) return stream.Seek(start + i, soBeginning);
        }
    }
    if (lastWindowEnd >= 0) stream.Seek(lastWindowEnd, soBeginning);
    return -1;
}
