#include "zip/ZipTimes.h"

#include "platform/Clock.h"
#include "zip/ZipItem.h"
#include "zip/ZipRecords.h"

#include <string_view>

namespace {

// FILETIME counts 100 ns steps from 1601-01-01; Unix time starts 11644473600 s later.
constexpr uint64_t kFileTimeSteps = 10000000;
constexpr uint64_t kFileTimeOfUnixEpoch = 11644473600ULL * kFileTimeSteps;
constexpr uint16_t kNtfsTimesTag = 0x0001;
constexpr uint16_t kNtfsTimesSize = 24; // modification, access, creation

// The data of the first block with this id, or null; size is its length. Walks the raw
// field so that every extracted entry is not charged a copy of it.
const uint8_t* FindBlock(std::string_view field, uint16_t id, size_t& size) {
    const auto* extra = reinterpret_cast<const uint8_t*>(field.data());
    const size_t length = field.size();
    for (size_t at = 0; at + 4 <= length;) {
        const size_t blockSize = Le16(extra + at + 2);
        if (at + 4 + blockSize > length) return nullptr;
        if (Le16(extra + at) == id) {
            size = blockSize;
            return extra + at + 4;
        }
        at += 4 + blockSize;
    }
    return nullptr;
}

// The NTFS block: four reserved bytes, then tagged attributes; tag 1 holds the times.
std::optional<TEntryTime> NtfsTime(std::string_view extra) {
    size_t size = 0;
    const uint8_t* block = FindBlock(extra, kNtfsExtraId, size);
    if (block == nullptr) return std::nullopt;
    for (size_t at = 4; at + 4 <= size;) {
        const uint16_t tag = Le16(block + at);
        const size_t tagSize = Le16(block + at + 2);
        if (at + 4 + tagSize > size) return std::nullopt;
        if (tag == kNtfsTimesTag && tagSize >= kNtfsTimesSize) {
            const uint64_t fileTime = Le64(block + at + 4);
            // Zero is no time; a value this side of 1970 is left to the other fields.
            if (fileTime < kFileTimeOfUnixEpoch) return std::nullopt;
            const uint64_t since = fileTime - kFileTimeOfUnixEpoch;
            return TEntryTime{static_cast<std::time_t>(since / kFileTimeSteps),
                              static_cast<long>(since % kFileTimeSteps * 100)};
        }
        at += 4 + tagSize;
    }
    return std::nullopt;
}

// Flags, then the modification time when flag bit 0 is set (the central copy holds no
// other time).
std::optional<TEntryTime> ExtendedTimestamp(std::string_view extra) {
    size_t size = 0;
    const uint8_t* block = FindBlock(extra, kExtendedTimestampExtraId, size);
    if (block == nullptr || size < 5 || (block[0] & 1) == 0) return std::nullopt;
    return TEntryTime{static_cast<int32_t>(Le32(block + 1)), 0};
}

std::optional<TEntryTime> OldUnixTime(std::string_view extra) {
    size_t size = 0;
    const uint8_t* block = FindBlock(extra, kOldUnixExtraId, size);
    if (block == nullptr || size < 8) return std::nullopt;
    return TEntryTime{static_cast<int32_t>(Le32(block + 4)), 0};
}

} // namespace

std::optional<TEntryTime> EntryModificationTime(const TAbZipItem& item) {
    if (const std::string_view extra = item.Extra(); !extra.empty()) {
        if (auto time = NtfsTime(extra)) return time;
        if (auto time = ExtendedTimestamp(extra)) return time;
        if (auto time = OldUnixTime(extra)) return time;
    }
    const std::time_t dos =
        DosDateTimeToTime(static_cast<uint32_t>(item.GetDosDate()) << 16 | item.GetDosTime());
    if (dos == static_cast<std::time_t>(-1)) return std::nullopt;
    return TEntryTime{dos, 0};
}
