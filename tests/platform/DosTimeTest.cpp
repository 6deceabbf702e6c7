// DOS dates and times become the local time mktime gives, in zones with and without
// daylight saving time, on the days the clocks change too.
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
    const uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day);
    const uint32_t time = static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
    return date << 16 | time;
}

std::time_t ByMktime(uint32_t dos) {
    std::tm t{};
    t.tm_year = static_cast<int>(dos >> 25) + 80;
    t.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
    t.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
    t.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
    t.tm_min = static_cast<int>((dos >> 5) & 0x3F);
    t.tm_sec = static_cast<int>((dos & 0x1F) * 2);
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace

TEST(DosTime, IsTheLocalTimeOfMktime) {
    const uint32_t cases[] = {
        Dos(1980, 1, 1, 0, 0, 0),    Dos(2024, 5, 17, 10, 20, 30), Dos(2024, 5, 17, 10, 59, 58),
        Dos(2024, 3, 31, 1, 59, 58), Dos(2024, 3, 31, 3, 0, 0),    Dos(2024, 10, 27, 1, 30, 0),
        Dos(2024, 10, 27, 3, 15, 0), Dos(2107, 12, 31, 23, 59, 58), Dos(2024, 2, 29, 12, 0, 0),
        Dos(2024, 3, 10, 3, 30, 0),  Dos(2024, 11, 3, 0, 45, 10),
    };
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        // A thread of its own: conversions remembered for one zone are not another's.
        std::thread([&] {
            for (uint32_t dos : cases) {
                EXPECT_EQ(DosDateTimeToTime(dos), ByMktime(dos)) << std::hex << dos;
                EXPECT_EQ(DosDateTimeToTime(dos), ByMktime(dos)) << "again " << std::hex << dos;
            }
        }).join();
    }
    ::unsetenv("TZ");
    ::tzset();
}
