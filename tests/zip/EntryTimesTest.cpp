// Which field gives an entry's time: NTFS, else the extended timestamp, else the old Unix
// field, else the DOS time as local time; a block too short for its time is passed over.
#include "platform/Clock.h"
#include "zip/ZipItem.h"
#include "zip/ZipTimes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Little-endian, low byte first: Le(0x5455, 2) gives the bytes 55 54.
std::string Le(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// An extra field block is the id, the data's length and the data; the length excludes the four
// header bytes.
std::string Block(uint16_t id, const std::string& data) {
    return Le(id, 2) + Le(data.size(), 2) + data;
}

// 2021-03-04 05:06:07 UTC, and 0.25 s more in the NTFS field.
constexpr std::time_t kNtfsSeconds = 1614834367;
// Counted in units of 100 ns, so 2500000 is the quarter second expected below as 250000000
// nanoseconds.
constexpr uint64_t kNtfsFileTime = (kNtfsSeconds + 11644473600ULL) * 10000000ULL + 2500000;
constexpr std::time_t kExtendedSeconds = 1500000000;
constexpr std::time_t kOldUnixSeconds = 1400000000;

// Four reserved bytes, then tag 1 with 24 bytes: modification, access and creation time. The last
// two are zero.
const std::string kNtfs = Block(0x000A, Le(0, 4) + Le(1, 2) + Le(24, 2) + Le(kNtfsFileTime, 8) +
                                            Le(0, 8) + Le(0, 8));
const std::string kExtended = Block(0x5455, std::string(1, '\x01') + Le(kExtendedSeconds, 4));
// The access time comes first; 123 would show up if it were taken by mistake.
const std::string kOldUnix = Block(0x5855, Le(123, 4) + Le(kOldUnixSeconds, 4));

} // namespace

TEST(EntryTimes, EachFieldInItsOrderThenTheDosTime) {
    struct Case {
        const char* what;
        std::string extra;
        std::time_t seconds; // 0: the DOS time
        long nanoseconds;
    };
    // Blocks are joined with the preferred one last, so taking the first block found would fail.
    // The cut block keeps 7 of 9 bytes: its header announces 5 data bytes, but 3 follow.
    const Case cases[] = {
        {"NTFS first", kOldUnix + kExtended + kNtfs, kNtfsSeconds, 250000000},
        {"then the extended timestamp", kOldUnix + kExtended, kExtendedSeconds, 0},
        {"then the old Unix field", Block(0x7075, "x") + kOldUnix, kOldUnixSeconds, 0},
        {"an extended timestamp without its time bit", Block(0x5455, "\x02") + kOldUnix,
         kOldUnixSeconds, 0},
        {"NTFS without its times tag", Block(0x000A, Le(0, 4) + Le(2, 2) + Le(0, 2)) + kExtended,
         kExtendedSeconds, 0},
        {"NTFS time zero", Block(0x000A, Le(0, 4) + Le(1, 2) + Le(24, 2) + std::string(24, '\0')),
         0, 0},
        {"blocks too short", Block(0x5455, "\x01\x02") + Block(0x5855, "abc"), 0, 0},
        {"a block running past the field", kExtended.substr(0, 7), 0, 0},
        {"no extra field", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAbZipItem item;
        item.SetDosDate(0x5A91); // 2025-04-17
        item.SetDosTime(0x6B2C); // 13:25:24
        item.SetExtraField(c.extra);
        const std::optional<TEntryTime> time = EntryModificationTime(item);
        ASSERT_TRUE(time);
        // Date in the high 16 bits, time in the low. Converting here keeps the expectation right
        // in any time zone.
        const std::time_t expected = c.seconds ? c.seconds : DosDateTimeToTime(0x5A916B2C);
        EXPECT_EQ(time->seconds, expected);
        EXPECT_EQ(time->nanoseconds, c.nanoseconds);
    }
}
