// A catalogue item keeps its sizes and offset in 32 bits until a value needs more: then
// all three move in front of its name block. Whatever the order of changes, every value
// and every block reads back as set, and the central record written from the item says
// the same.
#include "zip/ZipItem.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// In the ZIP format a 32-bit size or offset field that holds 0xFFFFFFFF says that the real value
// stands in a Zip64 block. The cases therefore try the value below this one, this one itself and
// the one above it.
constexpr uint64_t kLargest32 = UINT32_MAX;

struct TValues {
    uint64_t unpacked, packed, offset;
};

void ExpectValues(const TAbZipItem& item, const TValues& v) {
    EXPECT_EQ(item.GetUnpackedSize(), v.unpacked);
    EXPECT_EQ(item.GetPackedSize(), v.packed);
    EXPECT_EQ(item.LocalHeaderOffset(), v.offset);
}

void ExpectBlocks(const TAbZipItem& item, const std::string& name, const std::string& extra) {
    EXPECT_EQ(item.NameText(), name);
    EXPECT_EQ(item.ExtraField(), extra);
}

// The rewind is needed because writing leaves the stream behind the record. An exception from
// ReadRecord fails the calling test.
TAbZipDirectoryFileHeader WrittenAndReadBack(const TAbZipItem& item) {
    TMemoryStream stream;
    item.WriteCentralRecord(stream);
    stream.Seek(0, soBeginning);
    TAbZipDirectoryFileHeader header;
    header.ReadRecord(stream);
    return header;
}

} // namespace

TEST(ZipItem, ValuesOfAnyWidthAndTheBlocksReadBackInAnyOrderOfChanges) {
    // The explicit length 9 keeps the zero byte in the string. The bytes are the id 0x5455, low
    // byte first, the length 5, then five bytes of data.
    const std::string extra("\x55\x54\x05\x00\x01\x10\x20\x30\x40", 9); // a timestamp block
    const TValues cases[] = {
        {0, 0, 0},
        {kLargest32 - 1, kLargest32, 7},
        {kLargest32 + 1, 12, 34},
        {5, kLargest32 + 1, 6},
        {1, 2, uint64_t{5} << 40},
        {INT64_MAX, INT64_MAX - 1, INT64_MAX - 2},
    };
    for (const TValues& v : cases) {
        SCOPED_TRACE(std::to_string(v.unpacked) + " " + std::to_string(v.packed) + " " +
                     std::to_string(v.offset));
        // Values first, then the blocks.
        TAbZipItem item;
        item.SetUnpackedSize(v.unpacked);
        item.SetPackedSize(v.packed);
        item.SetLocalHeaderOffset(v.offset);
        item.SetStoredName("maps/frostmere.dat");
        item.SetExtraField(extra);
        ExpectValues(item, v);
        ExpectBlocks(item, "maps/frostmere.dat", extra);
        // The blocks first, then the values, then a smaller value again.
        TAbZipItem other;
        other.SetStoredName("a.txt");
        other.SetExtraField(extra);
        other.SetLocalHeaderOffset(v.offset);
        other.SetPackedSize(v.packed);
        other.SetUnpackedSize(v.unpacked);
        ExpectValues(other, v);
        ExpectBlocks(other, "a.txt", extra);
        // The new name is longer than the old one, 11 bytes after 5, so the blocks have to be laid
        // out again without disturbing the values set before.
        other.SetStoredName("renamed.txt");
        ExpectValues(other, v);
        // Going back to a small number must leave the other two values alone, also when one of
        // them still needs more than 32 bits.
        other.SetPackedSize(3);
        ExpectValues(other, {v.unpacked, 3, v.offset});
        ExpectBlocks(other, "renamed.txt", extra);

        const TAbZipDirectoryFileHeader record = WrittenAndReadBack(item);
        EXPECT_EQ(record.UnpackedSize, v.unpacked);
        EXPECT_EQ(record.PackedSize, v.packed);
        EXPECT_EQ(record.LocalHeaderOffset, v.offset);
        EXPECT_EQ(record.NameText(), "maps/frostmere.dat");
        // FindExtraBlock hands back the data without the block's id and length, hence substr(4).
        // It must find the block in records with Zip64 values too.
        EXPECT_EQ(FindExtraBlock(record.ExtraText(), 0x5455), extra.substr(4));
    }
}

TEST(ZipItem, EveryFieldOfACentralRecordIsKept) {
    TAbZipItem item;
    item.SetStoredName("maps/frostmere.dat");
    item.SetMadeByVersion(3 << 8 | 30);
    item.SetNeededVersion(20);
    item.SetFlagBits(0x0808);
    item.SetMethod(8);
    item.SetDosTime(0x6B2C);
    item.SetDosDate(0x5A91);
    item.SetCrc(0xDEADBEEF);
    // 0100644 is octal, the Unix mode of a plain file with rights rw-r--r--. It belongs in the
    // upper 16 bits.
    item.SetExternalAttributes(0100644u << 16);
    item.SetStartDisk(3);
    item.SetPackedSize(kLargest32 + 9);
    const TAbZipDirectoryFileHeader record = WrittenAndReadBack(item);
    EXPECT_EQ(record.MadeByVersion, 3 << 8 | 30);
    // The item was given 20. The packed size past 32 bits brings in a Zip64 block, and the written
    // version rises to 45.
    EXPECT_EQ(record.NeededVersion, 45) << "what a Zip64 block needs";
    EXPECT_EQ(record.FlagBits, 0x0808);
    EXPECT_EQ(record.Method, 8);
    EXPECT_EQ(record.DosTime, 0x6B2C);
    EXPECT_EQ(record.DosDate, 0x5A91);
    EXPECT_EQ(record.Crc, 0xDEADBEEF);
    EXPECT_EQ(record.ExternalAttributes, 0100644u << 16);
    EXPECT_EQ(record.StartDisk, 3);
    EXPECT_EQ(record.PackedSize, kLargest32 + 9);
    // The unpacked size and the offset were never set, so the packed size alone is named here.
    EXPECT_EQ(record.Zip64Fields, z64Packed);
}
