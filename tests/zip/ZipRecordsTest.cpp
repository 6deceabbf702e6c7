/*
 * Checks how the ZIP local header, central header and end record are read and written, how the
 * data descriptor is written, and how the end record is searched for. Most tests build the bytes
 * by hand, load them into a memory stream, run a reader and compare the fields, the variable
 * blocks and the stream position, which has to be right behind the record so that the next read
 * can follow. The writing tests compare against the same hand-made bytes, so reader and writer
 * cannot share a mistake unnoticed. The last tests change blocks one at a time and feed random
 * bytes to the readers and the search.
 */
#include "zip/ZipRecords.h"
#include "base/Exceptions.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using testing_support::FixturePath;

namespace {

using ByteVector = std::vector<uint8_t>;

// Little-endian record bytes, laid out by hand so the tests do not lean on the writer.
struct Builder {
    ByteVector bytes;
    // Appends the low byte first: 0x0114 becomes 14 01. Returning the builder lets a whole record
    // be written as one chain in file order.
    Builder& U16(uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    // The low half goes first, and U16 then splits each half, so 0x01020304 becomes 04 03 02 01.
    Builder& U32(uint32_t v) {
        return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16));
    }
    // Copies by the string's size, not up to a zero byte, so names and extra fields with zeros
    // inside arrive complete.
    Builder& Text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
};

// Signatures as they stand in the file: the number 0x04034B50 stored low byte first gives the
// letters PK, then 3 and 4.
const std::string kLocalSig("PK\x03\x04", 4);
const std::string kCentralSig("PK\x01\x02", 4);
const std::string kEndSig("PK\x05\x06", 4);

// The fixed part is 30 bytes: 4 of signature, five 16-bit fields, three 32-bit fields and two
// lengths. The field values differ from one another, so a reader that swaps two of them is
// noticed. The signature is a parameter so that the same layout can also carry a wrong one.
ByteVector LocalBytes(const std::string& sig, const std::string& name, const std::string& extra) {
    Builder b;
    b.Text(sig).U16(0x0114).U16(0x0809).U16(0x0008).U16(0x6B2C).U16(0x5A91);
    b.U32(0xDEADBEEF).U32(0x01020304).U32(0x0A0B0C0D);
    b.U16(static_cast<uint16_t>(name.size())).U16(static_cast<uint16_t>(extra.size()));
    return b.Text(name).Text(extra).bytes;
}

// The fixed part is 46 bytes. The three lengths stand together at bytes 28 to 33, followed by the
// start disk, both attribute fields and the header offset; the name, the extra field and the
// comment come after that in this order.
ByteVector CentralBytes(const std::string& sig, const std::string& name, const std::string& extra,
                        const std::string& comment) {
    Builder b;
    b.Text(sig).U16(0x031E).U16(0x0014).U16(0x0002).U16(0x0006).U16(0x7A21).U16(0x4B3C);
    b.U32(0xCAFEBABE).U32(0x11223344).U32(0x55667788);
    b.U16(static_cast<uint16_t>(name.size())).U16(static_cast<uint16_t>(extra.size()));
    b.U16(static_cast<uint16_t>(comment.size())).U16(0x0102).U16(0x0001);
    b.U32(0x81A40000).U32(0x00ABCDEF);
    return b.Text(name).Text(extra).Text(comment).bytes;
}

// 22 fixed bytes, the last two of them the comment length, then the comment itself.
ByteVector EndBytes(const std::string& sig, const std::string& comment) {
    Builder b;
    b.Text(sig).U16(0x0001).U16(0x0002).U16(0x0304).U16(0x0506).U32(0x0708090A).U32(0x0B0C0D0E);
    return b.U16(static_cast<uint16_t>(comment.size())).Text(comment).bytes;
}

// A memory stream holding exactly these bytes, positioned at the start.
void Load(TMemoryStream& stream, const ByteVector& bytes) {
    stream.Data() = bytes;
    stream.Data().shrink_to_fit(); // so an over-read leaves the allocation
    stream.SetPosition(0);
}

ByteVector Concat(ByteVector a, const ByteVector& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Repeatable filler: 7, 20, 33 and so on, modulo 256. Neighbours differ by 13, so P is never
// followed by K and no signature can arise in it by chance.
ByteVector Junk(size_t n) {
    ByteVector v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + 7);
    return v;
}

// A null block becomes a visible text, so a comparison fails with a message instead of reading
// through a null pointer. Callers pass one more than the stored length when they want the closing
// zero checked as well.
std::string Block(const char* block, size_t length) {
    return block ? std::string(block, length) : std::string("<null>");
}
std::string Block(const TAbRecordBlock& block, size_t length) {
    return Block(block.get(), length);
}

// A stream that hands out at most a few bytes per read, as a pipe or a slow device may.
class TrickleStream : public TMemoryStream {
  public:
    // With at most 7 bytes a call, the 46 fixed bytes of a central header take at least seven
    // reads. A reader that trusts a single Read to fill its buffer fails here.
    int32_t Read(void* buffer, int32_t count) override {
        return TMemoryStream::Read(buffer, std::min<int32_t>(count, 7));
    }
};

// The three record readers behind one signature, for tests that cover them all.
struct RecordKind {
    // The tests look at the first letter, l, c or e, to choose the proper signature and to single
    // out the end record. A new kind needs a first letter of its own.
    const char* name;
    // Builds a whole record of this kind around the given signature, right or wrong.
    std::function<ByteVector(const std::string& sig)> bytes;
    // Reads into a temporary record that is then dropped. What remains to be checked is the
    // exception and the stream position.
    std::function<void(TStream&)> read;
};

std::vector<RecordKind> RecordKinds() {
    return {
        {"local header", [](const std::string& s) { return LocalBytes(s, "dir/name.txt", "XTRA"); },
         [](TStream& s) { TAbZipLocalFileHeader().ReadRecord(s); }},
        {"central header",
         [](const std::string& s) { return CentralBytes(s, "dir/name.txt", "XTRA", "note"); },
         [](TStream& s) { TAbZipDirectoryFileHeader().ReadRecord(s); }},
        {"end record", [](const std::string& s) { return EndBytes(s, "archive comment"); },
         [](TStream& s) { TAbZipDirectoryFileFooter().ReadRecord(s); }},
    };
}

} // namespace

// --- Reading ---

TEST(ZipRecords, LocalHeaderReadsEveryFieldInFileOrder) {
    TMemoryStream stream;
    // The 5000 bytes behind the record give a buffering reader plenty to read too far into.
    // Position 45 afterwards shows that the surplus was returned.
    Load(stream,
         Concat(LocalBytes(kLocalSig, "maps/a.txt", std::string("UT\x05\x00\x01", 5)), Junk(5000)));
    TAbZipLocalFileHeader h;
    h.ReadRecord(stream);
    EXPECT_EQ(stream.Position(), 30 + 10 + 5) << "read-ahead given back";
    EXPECT_EQ(h.NeededVersion, 0x0114);
    EXPECT_EQ(h.FlagBits, 0x0809);
    EXPECT_EQ(h.Method, 0x0008);
    EXPECT_EQ(h.DosTime, 0x6B2C);
    EXPECT_EQ(h.DosDate, 0x5A91);
    EXPECT_EQ(h.Crc, 0xDEADBEEFu);
    EXPECT_EQ(h.PackedSize, 0x01020304u);
    EXPECT_EQ(h.UnpackedSize, 0x0A0B0C0Du);
    EXPECT_EQ(h.NameLength, 10);
    EXPECT_EQ(h.ExtraLength, 5);
    // Eleven bytes are compared for a name of ten, so the zero that closes the block is checked
    // too.
    EXPECT_EQ(Block(h.Name(), 11), std::string("maps/a.txt\0", 11));
    EXPECT_EQ(Block(h.Extra(), 6), std::string("UT\x05\x00\x01\0", 6));
    // The flags are 0x0809, and their bit 0 marks an encrypted entry.
    EXPECT_TRUE(h.EncryptedFlag());
}

TEST(ZipRecords, CentralHeaderReadsEveryFieldInFileOrder) {
    TMemoryStream stream;
    Load(stream, Concat(CentralBytes(kCentralSig, "a", "EX", "hello"), Junk(100)));
    TAbZipDirectoryFileHeader h;
    h.ReadRecord(stream);
    EXPECT_EQ(stream.Position(), 46 + 1 + 2 + 5);
    EXPECT_EQ(h.MadeByVersion, 0x031E);
    EXPECT_EQ(h.NeededVersion, 0x0014);
    EXPECT_EQ(h.FlagBits, 0x0002);
    EXPECT_EQ(h.Method, 0x0006);
    EXPECT_EQ(h.DosTime, 0x7A21);
    EXPECT_EQ(h.DosDate, 0x4B3C);
    EXPECT_EQ(h.Crc, 0xCAFEBABEu);
    EXPECT_EQ(h.PackedSize, 0x11223344u);
    EXPECT_EQ(h.UnpackedSize, 0x55667788u);
    EXPECT_EQ(h.CommentLength, 5);
    EXPECT_EQ(h.StartDisk, 0x0102);
    EXPECT_EQ(h.InternalAttributes, 0x0001);
    EXPECT_EQ(h.ExternalAttributes, 0x81A40000u);
    EXPECT_EQ(h.LocalHeaderOffset, 0x00ABCDEFu);
    EXPECT_EQ(Block(h.Name(), 2), std::string("a\0", 2));
    EXPECT_EQ(Block(h.Extra(), 3), std::string("EX\0", 3));
    EXPECT_EQ(Block(h.Comment(), 6), std::string("hello\0", 6));
    // Method 6 with flags 0x0002: bit 1 is set, which gives window code 2, and bit 2 is clear,
    // which gives two trees.
    EXPECT_EQ(h.ImplodeWindowCode(), 2);
    EXPECT_EQ(h.ImplodeTreeCount(), 2);
}

TEST(ZipRecords, EndRecordReadsEveryField) {
    TMemoryStream stream;
    Load(stream, Concat(EndBytes(kEndSig, "hi"), Junk(10)));
    TAbZipDirectoryFileFooter f;
    f.ReadRecord(stream);
    // 22 fixed bytes and the two of the comment; the ten bytes behind them stay unread.
    EXPECT_EQ(stream.Position(), 24);
    EXPECT_EQ(f.ThisDisk, 1);
    EXPECT_EQ(f.CatalogDisk, 2);
    EXPECT_EQ(f.DiskEntryCount, 0x0304);
    EXPECT_EQ(f.TotalEntryCount, 0x0506);
    EXPECT_EQ(f.CatalogSize, 0x0708090Au);
    EXPECT_EQ(f.CatalogOffset, 0x0B0C0D0Eu);
    EXPECT_EQ(f.CommentLength, 2);
    EXPECT_EQ(Block(f.Comment, 3), std::string("hi\0", 3));
}

// Which blocks exist after a read: Name always, Extra and a file comment only when not
// empty, the archive comment always.
TEST(ZipRecords, VariablePartsAllocation) {
    struct Case {
        std::string name, extra, comment;
    };
    // Each part is tried alone and all are tried together, so a block that is missing cannot shift
    // the ones after it unnoticed.
    const Case cases[] = {
        {"", "", ""},
        {"a.txt", "", ""},
        {"", "EX", ""},
        {"", "", "c"},
        {std::string(5000, 'n'), std::string(3000, 'e'), std::string(4100, 'c')}, // spans buffers
        {std::string("a\0b", 3), "", ""}, // stored bytes as they are, zeros included
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name " + std::to_string(c.name.size()) + " extra " +
                     std::to_string(c.extra.size()) + " comment " +
                     std::to_string(c.comment.size()));
        TMemoryStream stream;
        Load(stream, Concat(LocalBytes(kLocalSig, c.name, c.extra), Junk(64)));
        TAbZipLocalFileHeader local;
        local.ReadRecord(stream);
        EXPECT_EQ(stream.Position(), static_cast<int64_t>(30 + c.name.size() + c.extra.size()));
        ASSERT_NE(local.Name(), nullptr);
        // The pointer is compared over the full length and the closing zero. For the name with a
        // zero inside, a plain C string comparison would stop after one byte.
        EXPECT_EQ(std::string(local.Name(), c.name.size() + 1), c.name + '\0');
        EXPECT_EQ(local.NameText(), c.name);
        if (c.extra.empty())
            EXPECT_EQ(local.Extra(), nullptr);
        else
            EXPECT_EQ(std::string(local.Extra(), c.extra.size() + 1), c.extra + '\0');

        // The same stream object is loaded again; Load replaces its bytes and puts the position
        // back to 0.
        Load(stream, Concat(CentralBytes(kCentralSig, c.name, c.extra, c.comment), Junk(64)));
        TAbZipDirectoryFileHeader central;
        central.ReadRecord(stream);
        EXPECT_EQ(stream.Position(),
                  static_cast<int64_t>(46 + c.name.size() + c.extra.size() + c.comment.size()));
        ASSERT_NE(central.Name(), nullptr);
        EXPECT_EQ(central.NameText(), c.name);
        EXPECT_EQ(central.Extra() == nullptr, c.extra.empty());
        if (c.comment.empty())
            EXPECT_EQ(central.Comment(), nullptr);
        else
            EXPECT_EQ(std::string(central.Comment(), c.comment.size() + 1), c.comment + '\0');

        Load(stream, Concat(EndBytes(kEndSig, c.comment), Junk(64)));
        TAbZipDirectoryFileFooter footer;
        footer.ReadRecord(stream);
        EXPECT_EQ(stream.Position(), static_cast<int64_t>(22 + c.comment.size()));
        ASSERT_NE(footer.Comment, nullptr) << "the archive comment is always allocated";
        EXPECT_EQ(std::string(footer.Comment.get(), c.comment.size() + 1), c.comment + '\0');
    }
}

// The signature is judged after the variable parts have been read, so even a refused record leaves
// the stream at a known place: right behind the length its own fields state.
TEST(ZipRecords, WrongSignatureIsInvalidAfterTheWholeRecord) {
    for (const auto& kind : RecordKinds()) {
        for (const std::string& sig : {std::string("PK\x07\x08", 4), std::string("MZ\0\0", 4),
                                       kLocalSig, kCentralSig, kEndSig}) {
            ByteVector record = kind.bytes(sig);
            // The list of signatures includes the right one for each kind. That combination would
            // read without an error, so it is recognised by its bytes and skipped.
            ByteVector proper = kind.bytes(kind.name[0] == 'l'   ? kLocalSig
                                           : kind.name[0] == 'c' ? kCentralSig
                                                                 : kEndSig);
            if (record == proper) continue;
            TMemoryStream stream;
            Load(stream, Concat(record, Junk(4200)));
            try {
                kind.read(stream);
                // Without this line a reader that accepts the record would pass, since the catch
                // block would simply not run. The position is checked in either case.
                ADD_FAILURE() << kind.name << ": no exception";
            } catch (const EAbZipInvalid& e) {
                EXPECT_EQ(e.ErrorCode, 28);
                EXPECT_STREQ(e.what(), "Invalid file - not a PKZip file");
            }
            EXPECT_EQ(stream.Position(), static_cast<int64_t>(record.size()))
                << kind.name << ": the stream stands right after the record";
        }
    }
}

// A central header read where an end record starts: the end record's bytes 28..33 are
// taken as the three lengths, all of it is consumed, then the signature fails.
TEST(ZipRecords, CentralHeaderAtAnEndRecord) {
    // Bytes 28 to 33 say 3, 2 and 1, so after the 46 fixed bytes the reader takes NNN, EE and C
    // and stops at 52. To an end record reader those six length bytes would be the second half of
    // its 12-byte comment.
    Builder b;
    b.Text(kEndSig).U16(0).U16(0).U16(1).U16(1).U32(50).U32(100).U16(12); // 22 bytes
    b.Text("abcdef");                                                     // comment up to 28
    b.U16(3).U16(2).U16(1);                                               // n, m, k
    b.Text("0123456789AB").Text("NNNEEC");                                // to 46, then parts
    ByteVector bytes = Concat(b.bytes, Junk(300));
    TMemoryStream stream;
    Load(stream, bytes);
    TAbZipDirectoryFileHeader h;
    EXPECT_THROW(h.ReadRecord(stream), EAbZipInvalid);
    EXPECT_EQ(stream.Position(), 46 + 3 + 2 + 1);

    // The same with lengths that run past the end of the stream.
    Builder far;
    // 4 and 24 bytes bring the lengths to byte 28 again. They ask for a name of 1000 bytes where
    // 20 are left.
    far.Text(kEndSig)
        .Text(std::string(24, '\0'))
        .U16(1000)
        .U16(0)
        .U16(0)
        .Text(std::string(12, 'x'));
    Load(stream, Concat(far.bytes, Junk(20)));
    // The missing bytes are met before the signature is judged, so this is a read error and not an
    // invalid record. The header object is the one that already failed once, so it must still be
    // usable.
    EXPECT_THROW(h.ReadRecord(stream), EReadError);
}

TEST(ZipRecords, StreamEndingInsideARecordIsAReadError) {
    for (const auto& kind : RecordKinds()) {
        // The empty string stands for the proper signature of the kind, and XXXX for a foreign
        // one.
        for (const std::string& sig : {std::string(), std::string("XXXX")}) {
            ByteVector whole =
                kind.bytes(sig.empty() ? std::string(kind.name[0] == 'l'   ? kLocalSig
                                                     : kind.name[0] == 'c' ? kCentralSig
                                                                           : kEndSig)
                                       : sig);
            // Cuts at each length from nothing to one byte short of the whole. The full length is
            // left out because it would not run out of data.
            for (size_t cut = 0; cut < whole.size(); ++cut) {
                TMemoryStream stream;
                Load(stream, ByteVector(whole.begin(), whole.begin() + static_cast<long>(cut)));
                // No record check takes place: a short foreign record is a read error too.
                // An end record cut in its comment is whole but for it, and says so.
                if (kind.name[0] == 'e' && sig.empty() && cut >= kEndRecordSize)
                    EXPECT_THROW(kind.read(stream), EAbZipCommentTruncated) << "cut at " << cut;
                else
                    EXPECT_THROW(kind.read(stream), EReadError) << kind.name << " cut at " << cut;
            }
        }
    }
}

TEST(ZipRecords, ShortReadsFromTheStreamAreCollected) {
    ByteVector bytes = Concat(CentralBytes(kCentralSig, "some/name.dat", "EXTRA", "comment"),
                              LocalBytes(kLocalSig, "next", ""));
    // The records are 71 and 34 bytes long, so both are put together from many pieces. The bytes
    // are set directly because a new stream already stands at its start.
    TrickleStream stream;
    stream.Data() = bytes;
    TAbZipDirectoryFileHeader central;
    central.ReadRecord(stream);
    EXPECT_EQ(central.NameText(), "some/name.dat");
    EXPECT_EQ(std::string(central.Comment()), "comment");
    EXPECT_EQ(central.LocalHeaderOffset, 0x00ABCDEFu);
    TAbZipLocalFileHeader local;
    // This succeeds if the first reader stopped exactly at its own end, although its pieces of 7
    // do not fit the 71 bytes evenly.
    local.ReadRecord(stream);
    EXPECT_EQ(local.NameText(), "next");
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(bytes.size()));
}

// A file stream has its own way of moving its position, so giving back what was read ahead is
// tried here too, with three different records in a row.
TEST(ZipRecords, ReadsFollowOneAnotherOnAFileStream) {
    testing_support::TempDir dir;
    const std::string path = dir.str() + "/records.bin";
    ByteVector bytes =
        Concat(Concat(LocalBytes(kLocalSig, "a.txt", ""), Junk(17)),
               Concat(CentralBytes(kCentralSig, "a.txt", "", ""), EndBytes(kEndSig, "")));
    testing_support::WriteFileBytes(path, bytes);
    TFileStream stream(path, fmOpenRead);
    TAbZipLocalFileHeader local;
    local.ReadRecord(stream);
    EXPECT_EQ(stream.Position(), 35);
    // Steps over the 17 filler bytes from 35 to 52, where the central header begins. This works if
    // the position after the first read is exact.
    stream.Seek(17, soCurrent);
    TAbZipDirectoryFileHeader central;
    central.ReadRecord(stream);
    TAbZipDirectoryFileFooter footer;
    footer.ReadRecord(stream);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(footer.TotalEntryCount, 0x0506);
}

// --- Writing ---

TEST(ZipRecords, WritingProducesTheLayoutAndReadsBack) {
    // The fields get the numbers that LocalBytes, CentralBytes and EndBytes write, so their output
    // can serve as the expected bytes. A value changed here must be changed there too.
    TAbZipLocalFileHeader local;
    local.NeededVersion = 0x0114;
    local.FlagBits = 0x0809;
    local.Method = 0x0008;
    local.DosTime = 0x6B2C;
    local.DosDate = 0x5A91;
    local.Crc = 0xDEADBEEF;
    local.PackedSize = 0x01020304;
    local.UnpackedSize = 0x0A0B0C0D;
    // AssignName and AssignExtra set the matching length fields as well, which is why no length is
    // assigned here.
    local.AssignName("maps/a.txt");
    local.AssignExtra(std::string("UT\x05\x00\x01", 5));

    TAbZipDirectoryFileHeader central;
    central.MadeByVersion = 0x031E;
    central.NeededVersion = 0x0014;
    central.FlagBits = 0x0002;
    central.Method = 0x0006;
    central.DosTime = 0x7A21;
    central.DosDate = 0x4B3C;
    central.Crc = 0xCAFEBABE;
    central.PackedSize = 0x11223344;
    central.UnpackedSize = 0x55667788;
    central.StartDisk = 0x0102;
    central.InternalAttributes = 0x0001;
    central.ExternalAttributes = 0x81A40000;
    central.LocalHeaderOffset = 0x00ABCDEF;
    central.AssignName("a");
    central.AssignExtra("EX");
    central.AssignComment("hello");

    TAbZipDirectoryFileFooter footer;
    footer.ThisDisk = 1;
    footer.CatalogDisk = 2;
    footer.DiskEntryCount = 0x0304;
    footer.TotalEntryCount = 0x0506;
    footer.CatalogSize = 0x0708090A;
    footer.CatalogOffset = 0x0B0C0D0E;
    // The footer's comment is a bare block, so its length is set by hand and must agree with it: 2
    // for the text, 3 allocated for the closing zero.
    footer.CommentLength = 2;
    footer.Comment.reset(new char[3]);
    std::memcpy(footer.Comment.get(), "hi", 3);

    TAbZipDataDescriptor descriptor;
    // Stored low byte first, the three values come out as the bytes 1 to 12, so a wrong byte order
    // or field order shows at once. The descriptor is written without a signature in front.
    descriptor.Crc = 0x04030201;
    descriptor.PackedSize = 0x08070605;
    descriptor.UnpackedSize = 0x0C0B0A09;

    TMemoryStream stream;
    local.WriteRecord(stream);
    central.WriteRecord(stream);
    footer.WriteRecord(stream);
    descriptor.WriteRecord(stream);

    ByteVector expected = LocalBytes(kLocalSig, "maps/a.txt", std::string("UT\x05\x00\x01", 5));
    expected = Concat(expected, CentralBytes(kCentralSig, "a", "EX", "hello"));
    expected = Concat(expected, EndBytes(kEndSig, "hi"));
    expected = Concat(expected, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(stream.Data(), expected);

    stream.SetPosition(0);
    TAbZipLocalFileHeader local2;
    TAbZipDirectoryFileHeader central2;
    TAbZipDirectoryFileFooter footer2;
    local2.ReadRecord(stream);
    central2.ReadRecord(stream);
    footer2.ReadRecord(stream);
    EXPECT_EQ(local2.Crc, local.Crc);
    EXPECT_EQ(local2.NameText(), "maps/a.txt");
    EXPECT_EQ(central2.ExternalAttributes, central.ExternalAttributes);
    EXPECT_EQ(footer2.CatalogOffset, footer.CatalogOffset);
    // The 12 bytes left over are the descriptor, which none of the three readers may touch.
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(expected.size()) - 12);
}

// A record without a name, extra field or comment must write nothing for them, not even a closing
// zero. The sizes add up because the three records go to the same stream.
TEST(ZipRecords, EmptyRecordsWriteOnlyTheirFixedPart) {
    TMemoryStream stream;
    TAbZipLocalFileHeader().WriteRecord(stream);
    EXPECT_EQ(stream.Size(), 30);
    TAbZipDirectoryFileHeader().WriteRecord(stream);
    EXPECT_EQ(stream.Size(), 30 + 46);
    TAbZipDirectoryFileFooter().WriteRecord(stream);
    EXPECT_EQ(stream.Size(), 30 + 46 + 22);
}

// A record read with a foreign signature is written with the signature of its kind.
TEST(ZipRecords, WritingAForeignRecordWritesTheProperSignature) {
    const std::string foreign("PK\x07\x08", 4);
    TMemoryStream in, out;

    Load(in, LocalBytes(foreign, "x", "y"));
    TAbZipLocalFileHeader local;
    // The read fails, yet the fields and blocks it filled in stay in the record. The write below
    // depends on that.
    EXPECT_THROW(local.ReadRecord(in), EAbZipInvalid);
    local.WriteRecord(out);
    EXPECT_EQ(out.Data(), LocalBytes(kLocalSig, "x", "y"));

    Load(in, CentralBytes(kEndSig, "x", "y", "z"));
    TAbZipDirectoryFileHeader central;
    EXPECT_THROW(central.ReadRecord(in), EAbZipInvalid);
    // Empties the output so that the next comparison sees one record and not the earlier one in
    // front of it.
    out.SetSize(0);
    central.WriteRecord(out);
    EXPECT_EQ(out.Data(), CentralBytes(kCentralSig, "x", "y", "z"));

    Load(in, EndBytes(kCentralSig, "c"));
    TAbZipDirectoryFileFooter footer;
    EXPECT_THROW(footer.ReadRecord(in), EAbZipInvalid);
    out.SetSize(0);
    footer.WriteRecord(out);
    EXPECT_EQ(out.Data(), EndBytes(kEndSig, "c"));
}

TEST(ZipRecords, AssignOperations) {
    TAbZipLocalFileHeader h;
    // An empty name still gets a block holding just the closing zero, unlike an empty extra field,
    // whose pointer becomes null.
    h.AssignName("");
    ASSERT_NE(h.Name(), nullptr);
    EXPECT_EQ(h.NameLength, 0);
    EXPECT_EQ(h.Name()[0], '\0');
    // The length 5 is needed to get the zero into the string at all. AssignName then keeps the two
    // bytes before it, and NameLength follows the shortened text, not the argument.
    h.AssignName(std::string("ab\0cd", 5));
    EXPECT_EQ(h.NameLength, 2) << "cut at the first zero byte";
    EXPECT_EQ(h.NameText(), "ab");
    // Grows the name from 2 to 15 bytes, so the block has to make room.
    h.AssignName("longer/name.txt");
    EXPECT_EQ(h.NameText(), "longer/name.txt");

    h.AssignExtra("EXTRA");
    EXPECT_EQ(h.ExtraLength, 5);
    EXPECT_EQ(std::string(h.Extra(), 6), std::string("EXTRA\0", 6));
    h.AssignExtra("");
    EXPECT_EQ(h.ExtraLength, 0);
    EXPECT_EQ(h.Extra(), nullptr);

    // 0x88 loses its 0x80 bit and becomes 8, while 6 passes unchanged.
    h.AssignMethod(0x88);
    EXPECT_EQ(h.Method, 0x08);
    h.AssignMethod(0x06);
    EXPECT_EQ(h.Method, 0x06);
}

TEST(ZipRecords, DerivedValues) {
    struct Case {
        uint16_t method, flags;
        uint8_t window, trees;
        bool encrypted;
    };
    // For method 6, flag bit 1 chooses the window code, 1 or 2, and bit 2 the number of trees, 2
    // or 3; 0x0007 therefore gives 2 and 3. For methods 8 and 0 both are 0 whatever the flags say.
    // Encryption is bit 0 and does not depend on the method.
    const Case cases[] = {
        {6, 0x0000, 1, 2, false}, {6, 0x0002, 2, 2, false},      {6, 0x0004, 1, 3, false},
        {6, 0x0007, 2, 3, true},  {0x0106, 0x0006, 2, 3, false}, // the method's low byte counts
        {8, 0x0006, 0, 0, false}, {0, 0x0001, 0, 0, true},
    };
    for (const auto& c : cases) {
        TAbZipDirectoryFileHeader h;
        h.Method = c.method;
        h.FlagBits = c.flags;
        EXPECT_EQ(h.ImplodeWindowCode(), c.window) << c.method << "/" << c.flags;
        EXPECT_EQ(h.ImplodeTreeCount(), c.trees) << c.method << "/" << c.flags;
        EXPECT_EQ(h.EncryptedFlag(), c.encrypted) << c.method << "/" << c.flags;
    }
}

// --- Searching ---

TEST(ZipRecords, FindBytesTable) {
    const uint8_t text[] = {'a', 'P', 'K', 5, 6, 'P', 'K', 5};
    const uint8_t sig[] = {'P', 'K', 5, 6};
    struct Case {
        int32_t length;
        const uint8_t* pattern;
        int32_t patternLength;
        int32_t result;
    };
    // The signature fills bytes 1 to 4 of the text, so a length of 5 just includes it and a length
    // of 4 does not. The pattern PK5 occurs at 1 and at 5, and the first place is returned. An
    // empty pattern is not found, rather than found at 0.
    const Case cases[] = {
        {8, sig, 4, 1},      {5, sig, 4, 1},  {4, sig, 4, -1}, // the pattern must lie inside Length
        {8, sig, 0, -1},     {3, sig, 4, -1}, {8, sig + 1, 2, 2},
        {8, text + 5, 3, 1}, {1, text, 1, 0}, {0, sig, 1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindBytes(text, c.length, c.pattern, c.patternLength), c.result)
            << c.length << "/" << c.patternLength;
}

TEST(ZipRecords, FindEndOfDirectoryNeedsRoomForAWholeRecord) {
    for (size_t size = 0; size < 22; ++size) {
        // For sizes below 4 the maximum still allows one pass, with as much of the signature as
        // fits. Writing at + 4 <= size instead of at <= size - 4 keeps the unsigned numbers from
        // wrapping below zero.
        for (size_t at = 0; at + 4 <= std::max<size_t>(size, 4); ++at) {
            ByteVector bytes(size, 0);
            for (size_t i = 0; i < 4 && at + i < size; ++i) bytes[at + i] = kEndSig[i];
            TMemoryStream stream;
            Load(stream, bytes);
            EXPECT_EQ(FindEndOfDirectory(stream), -1) << "size " << size << " at " << at;
        }
    }
    // The counterpart to the loop: exactly 22 bytes, the smallest file that can hold an end
    // record, is found at 0.
    TFileStream only(FixturePath("broken/empty_archive_22_bytes.zip").string(), fmOpenRead);
    EXPECT_EQ(FindEndOfDirectory(only), 0);
}

// Every position with room for a record behind it is examined, the first bytes included.
TEST(ZipRecords, FindEndOfDirectoryFindsALoneSignatureWhereverARecordFits) {
    for (int64_t size = 22; size <= 150; ++size) {
        for (int64_t at = 0; at + 4 <= size; ++at) {
            // The letter x also fills the rest of the record, so its comment length and directory
            // offset point far past the end. As the sole candidate it must be returned all the
            // same.
            ByteVector bytes(static_cast<size_t>(size), 'x');
            std::memcpy(bytes.data() + at, kEndSig.data(), 4);
            TMemoryStream stream;
            Load(stream, bytes);
            int64_t found = FindEndOfDirectory(stream);
            // The limit where a record still fits: in 22 bytes just position 0 qualifies, in 150
            // bytes the positions 0 to 128.
            if (at + 22 <= size) {
                ASSERT_EQ(found, at) << "size " << size;
                // The search leaves the stream at the record it found, so ReadRecord can follow
                // without a seek.
                EXPECT_EQ(stream.Position(), at);
            } else {
                ASSERT_EQ(found, -1) << "size " << size << " at " << at;
            }
        }
    }
}

TEST(ZipRecords, FindEndOfDirectoryCases) {
    struct Case {
        const char* why;
        size_t size;
        std::vector<size_t> signatures;
        int64_t result;
        // The offset of the record when one is found, otherwise the end of the stream.
        int64_t positionAfter;
    };
    // Records of zeros describe an empty directory at offset 0, which checks out.
    const Case cases[] = {
        {"29 bytes, record at 7", 29, {7}, 7, 7},
        {"29 bytes, record at 0", 29, {0}, 0, 0},
        {"record 22 bytes from the end", 200, {178}, 178, 178},
        {"a signature in the last 21 bytes is no record", 200, {179}, -1, 200},
        {"the record nearer the end wins", 200, {100, 170}, 170, 170},
        {"no signature", 100, {}, -1, 100},
    };
    for (const auto& c : cases) {
        ByteVector bytes(c.size, 0);
        for (size_t at : c.signatures) std::memcpy(bytes.data() + at, kEndSig.data(), 4);
        TMemoryStream stream;
        Load(stream, bytes);
        EXPECT_EQ(FindEndOfDirectory(stream), c.result) << c.why;
        EXPECT_EQ(stream.Position(), c.positionAfter) << c.why;
    }
}

TEST(ZipRecords, FindEndOfDirectoryOnPeerArchives) {
    {
        // Info-ZIP archive without comment: the record is the last 22 bytes.
        TFileStream stream(FixturePath("deflate/infozip_l6_default.zip").string(), fmOpenRead);
        int64_t at = FindEndOfDirectory(stream);
        EXPECT_EQ(at, stream.Size() - 22);
        TAbZipDirectoryFileFooter footer;
        // Needs no seek, because the search already put the stream at the record.
        footer.ReadRecord(stream);
        EXPECT_EQ(footer.TotalEntryCount, 18);
        EXPECT_EQ(footer.CommentLength, 0);
        EXPECT_EQ(stream.Position(), stream.Size());
    }
    {
        // The comment holds the signature nearer the end than the real record at 2743,
        // which is the one whose directory is there.
        TFileStream stream(
            FixturePath("deflate/python_comment_contains_eocd_signature.zip").string(), fmOpenRead);
        EXPECT_EQ(FindEndOfDirectory(stream), 2743);
    }
}

// --- Hostile input ---

// Truncated, mutated and random headers fed to every reader and to the search: each ends
// in EAbZipInvalid, EReadError or a normal return with the stream right after the record.
TEST(ZipRecords, RandomAndTruncatedHeadersNeverCrash) {
    // The fixed seed makes each run produce the same bytes, so a failure can be repeated.
    std::mt19937 random(20261215);
    // Gives 0 to n - 1. n must not be 0, as it is the divisor; the calls that pass a size check
    // for an empty vector first.
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    auto randomText = [&](uint32_t maxLength) {
        std::string s(pick(maxLength + 1), '\0');
        for (char& ch : s) ch = static_cast<char>(random());
        return s;
    };
    // The last one belongs to none of the three kinds but begins like the others.
    const std::string signatures[] = {kLocalSig, kCentralSig, kEndSig, "PK00"};
    int normal = 0, invalid = 0, readErrors = 0;

    for (int round = 0; round < 6000; ++round) {
        ByteVector bytes;
        switch (pick(4)) {
        case 0: bytes = LocalBytes(signatures[pick(4)], randomText(40), randomText(40)); break;
        case 1:
            bytes =
                CentralBytes(signatures[pick(4)], randomText(40), randomText(40), randomText(40));
            break;
        case 2: bytes = EndBytes(signatures[pick(4)], randomText(60)); break;
        default: {
            std::string s = randomText(120);
            bytes.assign(s.begin(), s.end());
            // Pure noise would almost never begin with a signature, so half of the longer pieces
            // get one and reach the code behind the signature check.
            if (bytes.size() >= 4 && pick(2))
                std::memcpy(bytes.data(), signatures[pick(4)].data(), 4);
        }
        }
        // Cuts about half of the inputs. The new size is below the old one, so at least one byte
        // is lost, and it may be all of them.
        if (!bytes.empty() && pick(2)) bytes.resize(pick(static_cast<uint32_t>(bytes.size())));
        for (uint32_t flips = pick(4); flips > 0 && !bytes.empty(); --flips)
            bytes[pick(static_cast<uint32_t>(bytes.size()))] = static_cast<uint8_t>(random());

        // All three readers get the same bytes from a stream of their own, so most records meet
        // readers they were not made for.
        for (int reader = 0; reader < 3; ++reader) {
            TMemoryStream stream;
            Load(stream, bytes);
            try {
                switch (reader) {
                case 0: {
                    TAbZipLocalFileHeader h;
                    h.ReadRecord(stream);
                    // The lengths come from the random bytes themselves, so the expected position
                    // is worked out from what the reader stored.
                    EXPECT_EQ(stream.Position(), 30 + h.NameLength + h.ExtraLength);
                    break;
                }
                case 1: {
                    TAbZipDirectoryFileHeader h;
                    h.ReadRecord(stream);
                    EXPECT_EQ(stream.Position(),
                              46 + h.NameLength + h.ExtraLength + h.CommentLength);
                    break;
                }
                default: {
                    TAbZipDirectoryFileFooter f;
                    f.ReadRecord(stream);
                    EXPECT_EQ(stream.Position(), 22 + f.CommentLength);
                    break;
                }
                }
                ++normal;
            } catch (const EAbZipInvalid&) {
                ++invalid;
                EXPECT_LE(stream.Position(), stream.Size());
            } catch (const EReadError&) { ++readErrors; }
        }

        TMemoryStream stream;
        Load(stream, bytes);
        int64_t at = FindEndOfDirectory(stream);
        // Not finding a record is a valid result for noise. A position that is returned must have
        // 22 bytes of room and really carry the signature.
        if (at != -1) {
            ASSERT_GE(at, 0);
            ASSERT_LE(at + 22, static_cast<int64_t>(bytes.size()));
            EXPECT_EQ(std::memcmp(bytes.data() + at, kEndSig.data(), 4), 0);
        }
    }
    // The generator must reach all three outcomes, or the test proves little.
    EXPECT_GT(normal, 100);
    EXPECT_GT(invalid, 100);
    EXPECT_GT(readErrors, 100);
}

// Name, extra field and comment share one allocation: replacing one keeps the others,
// whatever their lengths become.
TEST(ZipRecords, AssigningOneBlockKeepsTheOthers) {
    TAbZipDirectoryFileHeader h;
    // The comment, last of the three in the file, is set first, while the name and the extra field
    // are still empty. Each later call changes the length of something in front of it.
    h.AssignComment("a comment");
    h.AssignExtra(std::string("X\0Y", 3));
    h.AssignName("maps/first.txt");
    // Removes the block between the name and the comment. The next line then shrinks the name from
    // 14 bytes to 1, and the comment has to survive both.
    h.AssignExtra("");
    h.AssignName("a");
    // Unlike a name, an extra field is not cut at a zero byte: all 11 bytes count.
    h.AssignExtra(std::string("EXTRA\0FIELD", 11));
    EXPECT_EQ(h.NameText(), "a");
    EXPECT_EQ(std::string(h.Extra(), 12), std::string("EXTRA\0FIELD\0", 12));
    EXPECT_EQ(std::string(h.Comment(), 10), std::string("a comment\0", 10));
    // An empty comment gives a null pointer and length 0, and must not take the name or the extra
    // field with it.
    h.AssignComment("");
    EXPECT_EQ(h.Comment(), nullptr);
    EXPECT_EQ(h.CommentLength, 0);
    EXPECT_EQ(h.NameText(), "a");
    EXPECT_EQ(h.ExtraLength, 11);

    TMemoryStream stream;
    h.WriteRecord(stream);
    // The round trip shows that the lengths written agree with the blocks after all these changes;
    // a stale one would shift what is read back.
    stream.Seek(0, soBeginning);
    TAbZipDirectoryFileHeader back;
    back.ReadRecord(stream);
    EXPECT_EQ(back.NameText(), "a");
    EXPECT_EQ(std::string(back.Extra(), 11), std::string("EXTRA\0FIELD", 11));
    EXPECT_EQ(back.Comment(), nullptr);
}
