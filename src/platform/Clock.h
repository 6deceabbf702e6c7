// Local date and time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The default text of a local date and time: short date, a blank, long time; the time
// part is left out at exactly midnight.
std::string DateTimeText(std::time_t when);
std::string NowText();
// A local time from an MS-DOS date (high 16 bits) and time (low 16 bits).
std::time_t DosDateTimeToTime(uint32_t dosDateTime);
