// The end-record search: every position of the last 22 + 65535 bytes is a candidate, the
// one nearest the end whose central directory checks out wins, and without one the
// nearest candidate. Checked against a plain model on random data and on the layouts
// common tools read.
#include "zip/ZipRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Low byte first, as zip stores its numbers: 0x1234 becomes 34 12. The caller makes sure that at +
// 1 is still inside the vector.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Copying the bytes allows an offset that is not a multiple of four. There is no bounds check, so
// four bytes must exist from at on.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The rule, written out plainly.
int64_t Model(const std::vector<uint8_t>& bytes) {
    const int64_t size = static_cast<int64_t>(bytes.size());
    int64_t fallback = -1;
    // Runs from the last place a 22-byte record fits back to the one followed by 65535 bytes, the
    // longest comment a 16-bit length can give. For 100 bytes it starts at 78; below 22 bytes the
    // start is negative and the loop does not run.
    for (int64_t at = size - 22; at >= 0 && at >= size - 22 - 65535; --at) {
        size_t p = static_cast<size_t>(at);
        if (Get32(bytes, p) != kEndOfCentralDirectorySignature) continue;
        // Set once, at the first signature met from the end, and before the fields are looked at,
        // so a bare signature counts as a candidate too.
        if (fallback == -1) fallback = at;
        uint16_t thisDisk = static_cast<uint16_t>(bytes[p + 4] | bytes[p + 5] << 8);
        uint16_t catalogDisk = static_cast<uint16_t>(bytes[p + 6] | bytes[p + 7] << 8);
        uint16_t entries = static_cast<uint16_t>(bytes[p + 8] | bytes[p + 9] << 8);
        uint16_t total = static_cast<uint16_t>(bytes[p + 10] | bytes[p + 11] << 8);
        uint32_t catalogSize = Get32(bytes, p + 12);
        uint32_t offset = Get32(bytes, p + 16);
        uint16_t comment = static_cast<uint16_t>(bytes[p + 20] | bytes[p + 21] << 8);
        // The comment must fit, but bytes may follow it. In the layouts below a record at 78
        // claims 10 comment bytes in 103 bytes of data: 78 + 22 + 10 is 110, so it is passed over
        // and the one at 56 wins.
        if (at + 22 + comment > size) continue;
        // With the directory starting on an earlier disk there is nothing here to check it
        // against, so the record is accepted; a directory on a later disk than its end record
        // makes no sense and is refused.
        if (thisDisk != catalogDisk) {
            if (catalogDisk < thisDisk) return at;
            continue;
        }
        // The directory must end at or before its record. Widening to 64 bits first matters: in 32
        // bits an offset of 0xffffffff plus a size of 1 would wrap to 0 and pass.
        if (int64_t{offset} + catalogSize > at) continue;
        // An empty archive has no header to look up, so a directory size of zero is what confirms
        // it.
        if (entries == 0 && total == 0) {
            if (catalogSize == 0) return at;
            continue;
        }
        // The first header's signature settles it; the number of entries is not compared with the
        // directory's size.
        if (offset + 4 <= bytes.size() && Get32(bytes, offset) == kCentralFileHeaderSignature)
            return at;
    }
    // Still -1 if no signature was met at all.
    return fallback;
}

// Besides the answer, this checks for its callers that the search leaves the stream standing at
// the record it found. Nothing is asked of the position when the answer is -1.
int64_t Search(const std::vector<uint8_t>& bytes) {
    TMemoryStream stream;
    stream.Data() = bytes;
    int64_t found = FindEndOfDirectory(stream);
    if (found >= 0) {
        EXPECT_EQ(stream.Position(), found);
    }
    return found;
}

// An end record at the start of bytes with the given fields.
std::vector<uint8_t> EndRecord(uint16_t entries, uint32_t catalogSize, uint32_t offset,
                               uint16_t thisDisk = 0, uint16_t catalogDisk = 0) {
    std::vector<uint8_t> record(22, 0);
    Put32(record, 0, kEndOfCentralDirectorySignature);
    Put16(record, 4, thisDisk);
    Put16(record, 6, catalogDisk);
    Put16(record, 8, entries);
    // The count for this disk and the total are given the same value; the comment length at 20
    // stays zero.
    Put16(record, 10, entries);
    Put32(record, 12, catalogSize);
    Put32(record, 16, offset);
    return record;
}

// Changes the length field alone and appends nothing, so a record can claim more comment than the
// data holds.
std::vector<uint8_t> Commented(std::vector<uint8_t> record, uint16_t commentLength) {
    Put16(record, 20, commentLength);
    return record;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> Text(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

} // namespace

TEST(EndRecordSearch, LayoutsThatCommonToolsRead) {
    // A directory of one central header (46 bytes of a header with an empty name) at 10.
    std::vector<uint8_t> directory(46, 0);
    Put32(directory, 0, kCentralFileHeaderSignature);
    const std::vector<uint8_t> lead(10, 'x');
    // The directory takes 10 to 56, so the record stands at 56, exactly where 10 + 46 says the
    // directory ends.
    const std::vector<uint8_t> archive = lead + directory + EndRecord(1, 46, 10);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // For the last two rows: 22 + 65536 bytes make 1 the lowest position searched, so the
        // record at 0 is missed; with one byte less, 0 is still reached.
        int64_t expected;
    } cases[] = {
        {"nothing but an empty end record", EndRecord(0, 0, 0), 0},
        {"empty end record and a comment", EndRecord(0, 0, 0) + Text("a comment"), 0},
        {"shorter than a record", Text("PK\x05\x06 short"), -1},
        {"no signature", std::vector<uint8_t>(100, 'P'), -1},
        {"plain archive", archive, 56},
        {"zeros after the record", archive + std::vector<uint8_t>(5000, 0), 56},
        // A comment holding a record whose directory is not there: the real one wins.
        {"comment holding a false record", archive + EndRecord(3, 46, 9000), 56},
        {"comment holding a bare signature", archive + Text("PK\x05\x06") + Text(std::string(30, 'c')),
         56},
        {"record whose comment runs past the end", archive + Commented(EndRecord(0, 0, 0), 10) + Text("abc"), 56},
        // Nothing checks out: the nearest candidate, so that its damage is reported.
        {"damaged directory", lead + EndRecord(1, 46, 2) + EndRecord(1, 46, 4), 32},
        {"directory on another disk", lead + EndRecord(1, 46, 0, 3, 2), 10},
        {"record beyond the longest comment", EndRecord(0, 0, 0) + std::vector<uint8_t>(65536, 0),
         -1},
        {"record at the longest comment", EndRecord(0, 0, 0) + std::vector<uint8_t>(65535, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Search(c.bytes), c.expected);
        // The model is held to the same table, so that it can serve as the yardstick on random
        // data below.
        EXPECT_EQ(Model(c.bytes), c.expected);
    }
}

TEST(EndRecordSearch, AnswersAsThePlainRuleOnRandomData) {
    // A fixed seed gives the same data on each run, so a failing round can be repeated.
    std::mt19937 random(20261215);
    for (int round = 0; round < 300; ++round) {
        // The first 200 rounds stay below 400 bytes, zero included; the others go up to 149999,
        // well past the reach of the search.
        size_t size = random() % (round < 200 ? 400 : 150000);
        std::vector<uint8_t> bytes(size);
        // At least a quarter of the bytes are P, the first byte of both signatures, so false
        // starts are frequent.
        for (auto& b : bytes) b = static_cast<uint8_t>(random() % 4 == 0 ? 'P' : random());
        int plants = static_cast<int>(random() % 4);
        // Below 22 bytes no record fits, and size - 21 would be zero or wrap around as a divisor.
        for (int i = 0; i < plants && size >= 22; ++i) {
            size_t at = random() % (size - 21);
            // Never beyond the record itself, so with a directory size of 0 a planted record
            // passes the range check and the choice falls to the entry count and the header
            // signature.
            uint32_t offset = static_cast<uint32_t>(random() % (at + 1));
            std::vector<uint8_t> record = EndRecord(static_cast<uint16_t>(random() % 3), 0, offset);
            std::copy(record.begin(), record.end(), bytes.begin() + static_cast<long>(at));
            // About half the records may get a header to point to. It must end before the record
            // starts, or it would overwrite the record just planted.
            if (random() % 2 && offset + 4 <= at)
                Put32(bytes, offset, kCentralFileHeaderSignature);
        }
        ASSERT_EQ(Search(bytes), Model(bytes)) << "size " << size << " round " << round;
    }
}
