// The time an extraction gives an entry's file or folder, from the fields that hold it.
// The extra fields are archive data: a block too short for its time is no time.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

class TAbZipItem;

// Extra field blocks that carry times.
constexpr uint16_t kNtfsExtraId = 0x000A;              // FILETIMEs, UTC, 100 ns steps
constexpr uint16_t kExtendedTimestampExtraId = 0x5455; // Unix seconds, UTC
constexpr uint16_t kOldUnixExtraId = 0x5855;           // access, then modification time

struct TEntryTime {
    std::time_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const TEntryTime&) const = default;
};

// The modification time of the entry: from its NTFS block when it has one, else its
// extended timestamp, else the old Unix block, else the DOS date and time taken as local
// time. Nullopt when none of them gives a time.
std::optional<TEntryTime> EntryModificationTime(const TAbZipItem& item);
