#include "platform/Clock.h"

#include <cstdint>

std::string DateTimeText(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[64];
    bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
    std::strftime(buffer, sizeof buffer, midnight ? "%Y-%m-%d" : "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

std::string NowText() {
    return DateTimeText(std::time(nullptr));
}

std::time_t DosDateTimeToTime(uint32_t dosDateTime) {
    // mktime looks the time zone up on every call (a stat of /etc/localtime). The entries
    // of an archive share few hours, and zones change their offset on whole hours: each
    // thread converts the start of an hour once and adds the minutes and seconds.
    thread_local uint32_t cachedHour = UINT32_MAX;
    thread_local std::time_t cachedStart = -1;
    const uint32_t hour = dosDateTime >> 11;
    if (hour != cachedHour) {
        std::tm t{};
        uint32_t date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
        t.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
        t.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
        t.tm_mday = static_cast<int>(date & 0x1F);
        t.tm_hour = static_cast<int>((time >> 11) & 0x1F);
        t.tm_isdst = -1;
        cachedStart = std::mktime(&t);
        cachedHour = hour;
    }
    if (cachedStart == static_cast<std::time_t>(-1)) return -1;
    const uint32_t time = dosDateTime & 0xFFFF;
    return cachedStart + static_cast<std::time_t>(((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2);
}
